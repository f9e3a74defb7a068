// The check before Qt starts, against displays that answer: an X server of
// its own and a listening Wayland socket. (Displays that do not answer are in
// the start-up table.)
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/DisplayCheck.h"
#include "support/TempFiles.h"

namespace {

// Sets environment variables for the test's time, putting the old values back.
class ScopedEnvironment {
public:
    void Set(const char* name, const char* value)
    {
        const char* old = std::getenv(name);
        m_saved.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnvironment()
    {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// An Xvfb of its own, on the display number it picks; none when Xvfb is missing.
class OwnXServer {
public:
    OwnXServer()
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) // only the copy on fd 3 goes to Xvfb
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        char* argv[] = {const_cast<char*>("Xvfb"),      const_cast<char*>("-displayfd"), const_cast<char*>("3"),
                        const_cast<char*>("-nolisten"), const_cast<char*>("tcp"),        nullptr};
        if (posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, argv, environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        // Xvfb writes its number once it accepts clients; end of file when
        // it failed. One that says nothing for a long while counts as failed.
        std::string number;
        char c;
        pollfd answer{fds[0], POLLIN, 0};
        while (m_pid > 0 && poll(&answer, 1, 30000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (!number.empty())
            m_display = ":" + number;
    }
    ~OwnXServer()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    const std::string& Display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

TEST(DisplayCheck, AnXServerThatAnswers)
{
    const OwnXServer server;
    if (server.Display().empty())
        GTEST_SKIP() << "Xvfb could not be started";
    ScopedEnvironment environment;
    environment.Set("DISPLAY", server.Display().c_str());
    environment.Set("WAYLAND_DISPLAY", nullptr);
    EXPECT_EQ(WhyNoDisplayAnswers(), "");
    // The same display named next to a Wayland socket that does not answer.
    environment.Set("WAYLAND_DISPLAY", "/nonexistent/wayland-0");
    EXPECT_EQ(WhyNoDisplayAnswers(), "");
}

TEST(DisplayCheck, AWaylandSocketThatListens)
{
    const TempFolder dir("fw-wayland-");
    const std::string name = "wayland-test";
    const std::string path = dir.Path(name);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(fd, 1), 0);

    ScopedEnvironment environment;
    environment.Set("DISPLAY", nullptr);
    environment.Set("XDG_RUNTIME_DIR", dir.Folder().c_str());
    for (const std::string& display : {name, path}) {
        SCOPED_TRACE(display);
        environment.Set("WAYLAND_DISPLAY", display.c_str());
        EXPECT_EQ(WhyNoDisplayAnswers(), "");
    }
    close(fd);
    environment.Set("WAYLAND_DISPLAY", name.c_str());
    EXPECT_EQ(WhyNoDisplayAnswers(), "cannot connect to WAYLAND_DISPLAY " + name) << "the socket no longer listens";
}

} // namespace
