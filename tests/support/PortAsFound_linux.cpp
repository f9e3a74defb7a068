/*
 * Puts a port into known terminal settings before a program uses it, and afterwards checks line
 * flags, output speed and exclusive hold against them.
 */
#include "support/PortAsFound.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

int OpenPort(const std::string& path)
{
    // O_NOCTTY keeps the port from becoming the test's controlling terminal.
    return open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

} // namespace

termios SetLikeATerminal(const std::string& path)
{
    termios settings{};
    const int port = OpenPort(path);
    EXPECT_GE(port, 0) << std::strerror(errno);
    EXPECT_EQ(tcgetattr(port, &settings), 0);
    settings.c_lflag |= ICANON | ECHO;
    cfsetispeed(&settings, B9600);
    cfsetospeed(&settings, B9600);
    EXPECT_EQ(tcsetattr(port, TCSANOW, &settings), 0);
    // Read back, because tcsetattr reports success even when it applied just some of the changes.
    tcgetattr(port, &settings);
    close(port);
    return settings;
}

void ExpectPortAsFound(const std::string& path, const termios& found)
{
    const int port = OpenPort(path);
    ASSERT_GE(port, 0) << std::strerror(errno);
    // Starts at -1 so that a failed query cannot pass as "no hold".
    int exclusive = -1;
    EXPECT_EQ(ioctl(port, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0) << "the exclusive hold outlived the program";
    termios now{};
    tcgetattr(port, &now);
    EXPECT_EQ(now.c_lflag, found.c_lflag);
    EXPECT_EQ(cfgetospeed(&now), cfgetospeed(&found));
    close(port);
}
