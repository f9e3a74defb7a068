// scale_bench: downloads the reference package to N simulated devices at once,
// the way `flashwright-cli download --each-device` does (one search and one
// session per port, each on its own thread), with every device pacing its line
// at 115200 baud with a 1 ms turnaround. For each N it prints the wall time,
// its ratio to the first N's, and the host CPU time per device as a share of
// the wall time.
//
// The devices are flashwright-devsim processes, so the CPU time measured is
// the host's alone.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "cli/lib/Commands.h"

namespace {

constexpr const char* kUsage =
    "usage: scale_bench [--devices N,N,...] [--shrink D]\n"
    "Downloads the reference package to each number of simulated devices at once, paced at\n"
    "115200 baud with a 1 ms turnaround, and prints wall time, ratio and host CPU per device.\n"
    "\n"
    "  --devices LIST  the numbers of devices, in order (default 1,4,8,16); ratios are to the first\n"
    "  --shrink D      divide every part of the reference package by D (default 1), for a quick run\n";

constexpr double kWallRatioGoal = 1.05; // wall(8) against wall(1)
constexpr double kCpuPercentGoal = 1.0; // host CPU per device, % of wall

struct Run {
    unsigned devices = 0;
    double wall = 0;
    double cpu = 0;
    unsigned completed = 0;
};

Run DownloadToDevices(unsigned count, const std::string& package)
{
    std::vector<std::unique_ptr<bench::DeviceProcess>> devices;
    DownloadOptions options;
    options.package = package;
    options.recovery = true; // every part is sent
    for (unsigned i = 0; i < count; ++i) {
        devices.push_back(std::make_unique<bench::DeviceProcess>(
            std::vector<std::string>{"--paced", "--turnaround", std::to_string(bench::kTurnaroundMs)}));
        if (devices.back()->PortPath().empty())
            return {count, 0, 0, 0};
        options.ports.push_back(devices.back()->PortPath());
    }

    const double cpuStart = bench::CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    const std::vector<DeviceDownload> results = DownloadToEachDevice(options);
    Run run{count, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            bench::CpuSeconds() - cpuStart, 0};
    for (const DeviceDownload& result : results)
        run.completed += result.report.result == DownloadVerdict::Completed ? 1 : 0;
    return run;
}

void PrintRun(const Run& run, const Run& first)
{
    // run.cpu covers all the devices together, hence the division by their number: 0.8 s of CPU
    // for 8 devices in 20 s of wall time is 0.5 %.
    const double cpuPerDevice = 100.0 * run.cpu / run.devices / run.wall;
    std::printf("%4u  %9u  %10.3f  %6.3f  %10.3f  %12.3f %s\n", run.devices, run.completed, run.wall,
                run.wall / first.wall, run.cpu, cpuPerDevice, cpuPerDevice <= kCpuPercentGoal ? "ok" : "OVER");
    std::fflush(stdout);
}

// Gives the first run with that N, or null when N was not in the list. The pointer goes into the
// vector itself, so it holds only while no run is added.
const Run* Find(const std::vector<Run>& runs, unsigned devices)
{
    for (const Run& run : runs)
        if (run.devices == devices)
            return &run;
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    bench::DeviceRuns options{{1, 4, 8, 16}};
    if (!bench::ParseDeviceRuns(argc, argv, &options)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const bench::TempFolder folder("fw-scale-bench");
    const bench::ReferenceFile reference = bench::WriteReferencePackage("scale_bench", options.shrink, folder);
    if (reference.path.empty())
        return 1;
    const std::string& package = reference.path;

    const std::string shrunk = options.shrink == 1 ? "" : " / " + std::to_string(options.shrink);
    std::printf("package: %zu bytes (the reference package%s), paced at %u baud, %u ms turnaround\n", reference.size,
                shrunk.c_str(), bench::kBaud, bench::kTurnaroundMs);
    std::printf("goal: host CPU per device <= %.0f %% of wall\n\n", kCpuPercentGoal);
    std::printf("   N  completed    wall (s)   ratio  host CPU (s)  CPU/device (%% of wall)\n");
    std::vector<Run> runs;
    bool allCompleted = true;
    for (unsigned devices : options.devices) {
        runs.push_back(DownloadToDevices(devices, package));
        allCompleted = allCompleted && runs.back().completed == devices;
        PrintRun(runs.back(), runs.front());
    }

    const Run* one = Find(runs, 1);
    const Run* eight = Find(runs, 8);
    if (one && eight)
        std::printf("\ngoal: wall(8) <= %.2f x wall(1): %.3f x, %s\n", kWallRatioGoal, eight->wall / one->wall,
                    eight->wall <= kWallRatioGoal * one->wall ? "met" : "NOT met");
    else
        std::printf("\ngoal: wall(8) <= %.2f x wall(1): not measured (needs N = 1 and N = 8)\n", kWallRatioGoal);
    return allCompleted ? 0 : 1;
}
