// station_bench: runs a station (the Station of `flashwright-cli station
// PACKAGE --recovery -p LINK...`, in this process) with 1, 8 and 16 simulated
// devices, each pacing its line at 115200
// baud with a 1 ms turnaround, plugged in one after the other (the link to each
// device's port is made 0.2 s after the one before, as flashwright-devsim
// --link makes it). For each number it prints each download's time against a
// lone download's (the first run's; median and worst), the host's CPU time
// per device, and the delay from a port's link appearing to the device's first
// byte from the host (median and worst; the device writes that moment,
// --first-byte). Last, the port watch alone: from a link made to
// WaitForChange returning, with the system's notices (udev, inotify) and by
// its looks every 250 ms only.
//
// The devices are processes of their own: the CPU time of this process is the
// station's.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "BenchSupport.h"
#include "cli/lib/Station.h"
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
// Far beyond a run of the reference package: a device the station never
// flashes ends the run as not completed.
constexpr std::chrono::minutes kRunLimit{20};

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

// Counts the downloads that ended and keeps their times.
class EndedDownloads : public IStationSink {
public:
    void Tell(const StationEvent& event) override
    {
        if (event.kind != StationEventKind::Done && event.kind != StationEventKind::Failed)
            return;
        const std::lock_guard lock(m_mutex);
        m_completed += event.kind == StationEventKind::Done ? 1 : 0;
        m_seconds.push_back(static_cast<Nanos>(event.record->value("seconds", 0.0) * 1e9));
        m_ended.notify_all();
    }
    // Waits until count downloads have ended, or the limit has passed; how
    // many completed, and each one's time.
    std::pair<unsigned, std::vector<Nanos>> WaitFor(unsigned count, std::chrono::minutes limit)
    {
        std::unique_lock lock(m_mutex);
        m_ended.wait_for(lock, limit, [&] { return m_seconds.size() >= count; });
        return {m_completed, m_seconds};
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ended;
    unsigned m_completed = 0;
    std::vector<Nanos> m_seconds;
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

Run RunStation(unsigned count, const std::string& package, const fs::path& folder)
{
    Run run{count, 0, {}, {}, 0};
    const fs::path ports = folder / ("ports-" + std::to_string(count));
    fs::create_directory(ports);
    std::vector<std::unique_ptr<bench::DeviceProcess>> devices;
    StationOptions options;
    options.package = package;
    options.recovery = true; // every part is sent
    options.recordFile = (folder / ("records-" + std::to_string(count) + ".jsonl")).string();
    for (unsigned i = 0; i < count; ++i) {
        const std::string name = "port" + std::to_string(i);
        devices.push_back(std::make_unique<bench::DeviceProcess>(
            std::vector<std::string>{"--paced", "--turnaround", std::to_string(bench::kTurnaroundMs), "--first-byte",
                                     (ports / (name + ".first")).string()}));
        if (devices.back()->PortPath().empty())
            return run;
        options.ports.push_back((ports / name).string());
    }

    EndedDownloads ended;
    Station station(options, ended);
    if (const std::string problem = station.Start(); !problem.empty()) {
        std::fprintf(stderr, "station_bench: %s\n", problem.c_str());
        return run;
    }
    const double cpuStart = bench::CpuSeconds();
    std::thread running([&] { station.Run(); });
    std::vector<Nanos> appeared(count, 0);
    const auto start = std::chrono::steady_clock::now();
    for (unsigned i = 0; i < count; ++i) {
        std::this_thread::sleep_until(start + i * kStagger);
        appeared[i] = SteadyNanos();
        fs::create_symlink(devices[i]->PortPath(), options.ports[i]);
    }
    std::tie(run.completed, run.downloads) = ended.WaitFor(count, kRunLimit);
    station.StopTaking();
    running.join();
    run.cpu = bench::CpuSeconds() - cpuStart;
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
    bench::DeviceRuns options{{1, 8, 16}};
    if (!bench::ParseDeviceRuns(argc, argv, &options)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const bench::TempFolder folder("fw-station-bench");
    const bench::ReferenceFile reference = bench::WriteReferencePackage("station_bench", options.shrink, folder);
    if (reference.path.empty())
        return 1;
    const std::string& package = reference.path;

    const std::string shrunk = options.shrink == 1 ? "" : " / " + std::to_string(options.shrink);
    std::printf(
        "package: %zu bytes (the reference package%s), paced at %u baud, %u ms turnaround; "
        "devices plugged %lld ms apart\n",
        reference.size, shrunk.c_str(), bench::kBaud, bench::kTurnaroundMs, static_cast<long long>(kStagger.count()));
    std::printf("goals: each download <= %.2f x a lone one; a port appearing to its first byte < %.0f s\n\n",
                kRatioGoal, kFirstByteGoalSeconds);
    std::printf("                 download   ratio to lone    host CPU (s)    appear -> 1st byte (s)\n");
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
