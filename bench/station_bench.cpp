// station_bench: runs `flashwright-cli station PACKAGE --recovery -p LINK...
// --json` with 1, 8 and 16 simulated devices, each pacing its line at 115200
// baud with a 1 ms turnaround, plugged in one after the other (the link to each
// device's port is made 0.2 s after the one before, as flashwright-devsim
// --link makes it). For each number it prints each download's time against a
// lone download's (the first run's; median and worst), the station's CPU time
// per device, and the delay from a port's link appearing to the device's first
// byte from the host (median and worst; the device writes that moment,
// --first-byte). Last, the port watch alone: from a link made to
// WaitForChange returning, with the system's notices (udev, inotify) and by
// its looks every 250 ms only.
//
// The station and the devices are processes of their own: the CPU time is the
// station's alone (its rusage when it ends).
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "devsim/lib/SimDevice.h"
#include "serial/PortWatch.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage =
    "usage: station_bench [--devices N,N,...] [--shrink D]\n"
    "Runs a station with each number of simulated devices plugged in 0.2 s apart, paced at 115200\n"
    "baud with a 1 ms turnaround, and prints each download's time against a lone one's, the\n"
    "station's CPU per device and the delay from a port appearing to its first byte; then the\n"
    "port watch's own delay with and without the system's notices.\n"
    "\n"
    "  --devices LIST  the numbers of devices, in order (default 1,8,16); ratios are to the first\n"
    "  --shrink D      divide every part of the reference package by D (default 1), for a quick run\n";

constexpr double kRatioGoal = 1.05;         // each download against a lone one
constexpr double kFirstByteGoalSeconds = 1; // a port appearing to its first byte
constexpr auto kStagger = std::chrono::milliseconds(200);
constexpr int kWatchSamples = 20;

using Nanos = int64_t;

Nanos SteadyNanos()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double Seconds(Nanos nanos)
{
    return static_cast<double>(nanos) / 1e9;
}

struct Options {
    std::vector<unsigned> devices{1, 8, 16};
    unsigned shrink = 1;
};

bool ParsePositive(const std::string& text, unsigned* value)
{
    char* end = nullptr;
    const unsigned long parsed = std::strtoul(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || parsed == 0 || parsed > 256)
        return false;
    *value = static_cast<unsigned>(parsed);
    return true;
}

bool Parse(int argc, char** argv, Options* options)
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

// The station as a process of its own, its JSON events read line by line.
class StationProcess {
public:
    explicit StationProcess(std::vector<std::string> args)
    {
        int fromStation[2];
        if (pipe2(fromStation, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fromStation[1], STDOUT_FILENO);
        args.insert(args.begin(), FW_CLI_PROGRAM);
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, FW_CLI_PROGRAM, &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fromStation[1]);
        m_events = fdopen(fromStation[0], "r");
    }
    ~StationProcess()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_events)
            std::fclose(m_events);
    }
    StationProcess(const StationProcess&) = delete;
    StationProcess& operator=(const StationProcess&) = delete;

    // The next event; a null value when the station's output has ended.
    nlohmann::json NextEvent()
    {
        char* line = nullptr;
        size_t size = 0;
        nlohmann::json event;
        while (m_events && getline(&line, &size, m_events) > 0) {
            event = nlohmann::json::parse(line, nullptr, false);
            if (event.is_object())
                break;
        }
        std::free(line);
        return event.is_object() ? event : nlohmann::json();
    }
    // The first Ctrl-C: no new devices, the downloads under way end.
    void StopTaking() const { kill(m_pid, SIGINT); }
    // Waits for the end; the station's user and system CPU seconds.
    double Wait()
    {
        while (!NextEvent().is_null()) {
        }
        rusage usage{};
        if (m_pid <= 0 || wait4(m_pid, nullptr, 0, &usage) != m_pid)
            return 0;
        m_pid = -1;
        const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
        return seconds(usage.ru_utime) + seconds(usage.ru_stime);
    }

private:
    pid_t m_pid = -1;
    FILE* m_events = nullptr;
};

struct Run {
    unsigned devices = 0;
    unsigned completed = 0;
    std::vector<Nanos> downloads;  // each download's time, from its record
    std::vector<Nanos> firstBytes; // each port's link made to the device's first byte
    double cpu = 0;                // the station's, in all
};

Nanos ReadNanos(const fs::path& file)
{
    Nanos value = 0;
    std::ifstream(file) >> value;
    return value;
}

// False when the station ended before it was ready.
bool WaitForReady(StationProcess& station)
{
    for (;;) {
        const nlohmann::json event = station.NextEvent();
        if (event.is_null())
            return false;
        if (event.value("event", "") == "ready")
            return true;
    }
}

Run RunStation(unsigned count, const std::string& package, const fs::path& folder)
{
    Run run{count, 0, {}, {}, 0};
    const fs::path ports = folder / ("ports-" + std::to_string(count));
    fs::create_directory(ports);
    std::vector<std::unique_ptr<bench::DeviceProcess>> devices;
    std::vector<std::string> args{"station",    package,
                                  "--recovery", "--json",
                                  "--record",   (folder / ("records-" + std::to_string(count) + ".jsonl")).string()};
    for (unsigned i = 0; i < count; ++i) {
        const std::string name = "port" + std::to_string(i);
        devices.push_back(std::make_unique<bench::DeviceProcess>(
            std::vector<std::string>{"--paced", "--turnaround", std::to_string(bench::kTurnaroundMs), "--first-byte",
                                     (ports / (name + ".first")).string()}));
        if (devices.back()->PortPath().empty())
            return run;
        args.insert(args.end(), {"-p", (ports / name).string()});
    }

    StationProcess station(args);
    if (!WaitForReady(station))
        return run;
    std::vector<Nanos> appeared(count, 0);
    std::thread plugger([&] {
        const auto start = std::chrono::steady_clock::now();
        for (unsigned i = 0; i < count; ++i) {
            std::this_thread::sleep_until(start + i * kStagger);
            appeared[i] = SteadyNanos();
            fs::create_symlink(devices[i]->PortPath(), ports / ("port" + std::to_string(i)));
        }
    });
    for (unsigned ended = 0; ended < count;) {
        const nlohmann::json event = station.NextEvent();
        if (event.is_null())
            break;
        const std::string kind = event.value("event", "");
        if (kind != "done" && kind != "failed")
            continue;
        ++ended;
        const nlohmann::json& record = event["record"];
        run.completed += record.value("result", "") == "completed" ? 1 : 0;
        run.downloads.push_back(static_cast<Nanos>(record.value("seconds", 0.0) * 1e9));
    }
    plugger.join();
    station.StopTaking();
    run.cpu = station.Wait();
    devices.clear(); // each writes its first byte's moment as it ends
    for (unsigned i = 0; i < count; ++i)
        if (const Nanos first = ReadNanos(ports / ("port" + std::to_string(i) + ".first")); first > 0)
            run.firstBytes.push_back(first - appeared[i]);
    return run;
}

void PrintRun(const Run& run, Nanos lone)
{
    const auto ratio = [&](double p) {
        return lone > 0 ? static_cast<double>(devsim::Percentile(run.downloads, p)) / static_cast<double>(lone) : 0;
    };
    std::printf("%4u  %9u  %10.3f  %6.3f  %6.3f  %10.3f  %11.3f  %9.3f  %9.3f\n", run.devices, run.completed,
                Seconds(devsim::Percentile(run.downloads, 50)), ratio(50), ratio(100), run.cpu, run.cpu / run.devices,
                Seconds(devsim::Percentile(run.firstBytes, 50)), Seconds(devsim::Percentile(run.firstBytes, 100)));
    std::fflush(stdout);
}

// From a link made to a waiting watch's WaitForChange returning with the link
// present; the link is made at a random moment of the watch's looks.
std::vector<Nanos> WatchDelays(const std::string& target, const fs::path& folder, const PortWatchOptions& options)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> pause(0, 300);
    const fs::path link = folder / "watched";
    std::vector<Nanos> delays;
    for (int i = 0; i < kWatchSamples; ++i) {
        PortWatch watch({link.string()}, options);
        std::atomic<Nanos> seen{0};
        std::thread waiter([&] {
            while (watch.Present().empty())
                watch.WaitForChange(std::chrono::hours(1));
            seen = SteadyNanos();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
        const Nanos made = SteadyNanos();
        fs::create_symlink(target, link);
        waiter.join();
        delays.push_back(seen - made);
        fs::remove(link);
    }
    return delays;
}

void PrintWatchDelays(const char* name, const std::vector<Nanos>& delays)
{
    std::printf("  %-32s %9.3f  %9.3f\n", name, Seconds(devsim::Percentile(delays, 50)) * 1e3,
                Seconds(devsim::Percentile(delays, 100)) * 1e3);
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!Parse(argc, argv, &options)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const pack::Built built = pack::BuildFirmwarePackage(bench::ReferencePackage(options.shrink));
    if (!built) {
        std::fprintf(stderr, "station_bench: %s\n", built.error.c_str());
        return 1;
    }
    const bench::TempFolder folder("fw-station-bench");
    if (!folder.Made()) {
        std::fprintf(stderr, "station_bench: cannot make a temporary folder\n");
        return 1;
    }
    const std::string package = (folder.Path() / "reference.bin").string();
    std::string error;
    if (!pack::WritePackageFile(package, built.bytes, &error)) {
        std::fprintf(stderr, "station_bench: %s\n", error.c_str());
        return 1;
    }

    const std::string shrunk = options.shrink == 1 ? "" : " / " + std::to_string(options.shrink);
    std::printf(
        "package: %zu bytes (the reference package%s), paced at %u baud, %u ms turnaround; "
        "devices plugged %lld ms apart\n",
        built.bytes.size(), shrunk.c_str(), bench::kBaud, bench::kTurnaroundMs,
        static_cast<long long>(kStagger.count()));
    std::printf("goals: each download <= %.2f x a lone one; a port appearing to its first byte < %.0f s\n\n",
                kRatioGoal, kFirstByteGoalSeconds);
    std::printf("                 download   ratio to lone  station CPU (s)    appear -> 1st byte (s)\n");
    std::printf("   N  completed  median (s)  median   worst    in all   per device     median      worst\n");
    std::vector<Run> runs;
    bool allCompleted = true, ratioMet = true, firstByteMet = true;
    for (unsigned devices : options.devices) {
        runs.push_back(RunStation(devices, package, folder.Path()));
        const Run& run = runs.back();
        const Nanos lone = devsim::Percentile(runs.front().downloads, 50);
        allCompleted = allCompleted && run.completed == devices && run.firstBytes.size() == devices;
        ratioMet =
            ratioMet && lone > 0 && devsim::Percentile(run.downloads, 100) <= kRatioGoal * static_cast<double>(lone);
        firstByteMet = firstByteMet && !run.firstBytes.empty() &&
                       Seconds(devsim::Percentile(run.firstBytes, 100)) < kFirstByteGoalSeconds;
        PrintRun(run, lone);
    }
    std::printf("\ngoal: each download <= %.2f x a lone one: %s\n", kRatioGoal, ratioMet ? "met" : "NOT met");
    std::printf("goal: a port appearing to its first byte < %.0f s: %s\n", kFirstByteGoalSeconds,
                firstByteMet ? "met" : "NOT met");

    const bench::DeviceProcess device({});
    std::printf("\nthe port watch alone, a link made to WaitForChange returning (%d links, ms):\n", kWatchSamples);
    std::printf("  %-32s %9s  %9s\n", "", "median", "worst");
    PrintWatchDelays("udev and inotify notices", WatchDelays(device.PortPath(), folder.Path(), {}));
    PrintWatchDelays("looks every 250 ms only", WatchDelays(device.PortPath(), folder.Path(), {false}));
    return allCompleted ? 0 : 1;
}
