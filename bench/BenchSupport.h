#pragma once
// What the benchmarks share: the reference package, the process's CPU time, a
// temporary working folder, and simulated devices run as separate processes
// (flashwright-devsim) so that their CPU time is not the benchmark's.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "pack/lib/PackageBuilder.h"

extern char** environ;

namespace bench {

constexpr uint32_t kBaud = 115200;
constexpr uint32_t kTurnaroundMs = 1;

// UI 256 KiB, RD and GPS 128 KiB each, sound 512 KiB, database 1 MiB; every
// part divided by `shrink` for a quicker run.
inline pack::PackageSpec ReferencePackage(unsigned shrink = 1)
{
    const auto kib = [shrink](std::size_t n) { return n * 1024 / shrink; };
    pack::PackageSpec spec;
    spec.ui = pack::Image{pack::RandomBytes(kib(256), 1), 21};
    spec.rd = pack::Image{pack::RandomBytes(kib(128), 2), 22};
    spec.gps = pack::Image{pack::RandomBytes(kib(128), 3), 23};
    spec.sound = pack::Sound{pack::RandomBytes(kib(512) - kSoundVersionRecordSize, 4), 24};
    spec.db = pack::Database{pack::RandomBytes(kib(1024), 5), 0x5A5A, 20210315};
    return spec;
}

// The numbers of devices a benchmark runs with, in order, and the divisor of
// the reference package: --devices N,N,... and --shrink D.
struct DeviceRuns {
    std::vector<unsigned> devices;
    unsigned shrink = 1;
};

inline bool ParsePositive(const std::string& text, unsigned* value)
{
    char* end = nullptr;
    const unsigned long parsed = std::strtoul(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || parsed == 0 || parsed > 256)
        return false;
    *value = static_cast<unsigned>(parsed);
    return true;
}

// False when the command line is not one of those options.
inline bool ParseDeviceRuns(int argc, char** argv, DeviceRuns* options)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--shrink") {
            if (!ParsePositive(value, &options->shrink))
                return false;
        } else if (name == "--devices") {
            options->devices.clear();
            std::istringstream list(value);
            std::string item;
            while (std::getline(list, item, ',')) {
                unsigned n = 0;
                if (!ParsePositive(item, &n))
                    return false;
                options->devices.push_back(n);
            }
            if (options->devices.empty())
                return false;
        } else {
            return false;
        }
    }
    return argc % 2 == 1;
}

// User plus system CPU time of this process, all its threads, in seconds.
inline double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Times the threads of this process have gone to sleep or been put aside so
// far: each is a wake-up later.
inline long ContextSwitches()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw + usage.ru_nivcsw;
}

// A fresh folder under the temporary directory, made the current folder, and
// removed (after going back) with the object.
class TempFolder {
public:
    explicit TempFolder(const char* prefix)
    {
        std::string name = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        if (!mkdtemp(name.data()))
            return;
        m_path = name;
        m_previous = std::filesystem::current_path();
        std::filesystem::current_path(m_path);
    }
    ~TempFolder()
    {
        if (m_path.empty())
            return;
        std::error_code error;
        std::filesystem::current_path(m_previous, error);
        std::filesystem::remove_all(m_path, error);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    bool Made() const { return !m_path.empty(); }
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
    std::filesystem::path m_previous;
};

// The reference package, each part divided by shrink, written as
// reference.bin into folder. Returns its path and size; an empty path when it
// could not be built or written, with why on stderr after the program's name.
struct ReferenceFile {
    std::string path;
    std::size_t size = 0;
};
inline ReferenceFile WriteReferencePackage(const char* program, unsigned shrink, const TempFolder& folder)
{
    const pack::Built built = pack::BuildFirmwarePackage(ReferencePackage(shrink));
    std::string error = built.error;
    if (!folder.Made())
        error = "cannot make a temporary folder";
    const std::string path = (folder.Path() / "reference.bin").string();
    if (error.empty() && pack::WritePackageFile(path, built.bytes, &error))
        return {path, built.bytes.size()};
    std::fprintf(stderr, "%s: %s\n", program, error.c_str());
    return {};
}

// flashwright-devsim in its own process with the given options. It ends when
// the object goes, through the end of its standard input.
class DeviceProcess {
public:
    explicit DeviceProcess(const std::vector<std::string>& options)
    {
        // Close-on-exec, so that a device started later does not hold this
        // one's input open.
        int toDevice[2], fromDevice[2];
        if (pipe2(toDevice, O_CLOEXEC) != 0)
            return;
        if (pipe2(fromDevice, O_CLOEXEC) != 0) {
            close(toDevice[0]);
            close(toDevice[1]);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toDevice[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fromDevice[1], STDOUT_FILENO);
        std::vector<std::string> args{FW_DEVSIM_PROGRAM, "--stdin-exit"};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, FW_DEVSIM_PROGRAM, &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(toDevice[0]);
        close(fromDevice[1]);
        m_input = toDevice[1];
        ReadPortPath(fromDevice[0]);
        close(fromDevice[0]);
    }
    ~DeviceProcess()
    {
        if (m_input >= 0)
            close(m_input);
        if (m_pid > 0)
            waitpid(m_pid, nullptr, 0);
    }
    DeviceProcess(const DeviceProcess&) = delete;
    DeviceProcess& operator=(const DeviceProcess&) = delete;

    // Empty when the device did not start.
    const std::string& PortPath() const { return m_port; }

private:
    void ReadPortPath(int fd)
    {
        char c = 0;
        while (m_pid > 0 && read(fd, &c, 1) == 1 && c != '\n')
            m_port += c;
        if (c != '\n')
            m_port.clear();
    }

    pid_t m_pid = -1;
    int m_input = -1;
    std::string m_port;
};

} // namespace bench
