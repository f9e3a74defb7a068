// download_bench: downloads a reference package (UI 256 KiB, RD and GPS
// 128 KiB each, sound 512 KiB, database 1 MiB) to the simulated device, once
// unpaced over the pseudo-terminal and once with the device pacing the line
// at 115200 baud with a 1 ms turnaround, and prints the bytes on the wire each
// way, the turnarounds, wall and host CPU time and the host's context
// switches (its wake-ups) per turnaround. For a paced run it also prints
// the ideal time (line time and turnarounds) and the efficiency ideal /
// actual; the host's reaction time at the turnarounds (from a reply reaching
// the host to its next byte: median, 99th percentile, maximum, sum); the
// device's own lateness (from each reply's moment to its write being done); a
// second efficiency against an ideal that adds the pause each device search
// makes by design (100 ms before it listens), counted from the searches the
// host made; and what of the wall time these account for. Then an adapter
// table: paced downloads through a modelled USB-serial adapter at 16 ms
// (without and with ACK as its event character) and at 1 ms latency, with a
// smaller package (the reference one at 16 ms would
// take about six minutes). Then the cost of a trace of every byte on a paced
// line: untraced and traced runs of a package cut further, in alternation,
// and their medians. Last, the machine's floor: the same paced runs beside
// the bare exchange (two plain loops over a pseudo-terminal, see
// BareExchange.h) with as many turnarounds, in alternation. --adapter-only,
// --trace-only and --floor-only run one of the last three alone.
//
// The device runs in a child process so that the host's CPU time is the
// parent's alone. The two talk over a pair of pipes, one line per request.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "BareExchange.h"
#include "BenchSupport.h"
#include "devsim/lib/SimDevice.h"
#include "pack/lib/PackageBuilder.h"
#include "serial/TracingLine.h"
#include "ui/TesselDlg.h"
#include "ui/services/MemoryWindow.h"

namespace {

using bench::ContextSwitches;
using bench::CpuSeconds;
using bench::kBaud;
using bench::kTurnaroundMs;
using bench::ReferencePackage;

// The pause of each device search before it listens.
constexpr double kSearchPauseSeconds = 0.1;
// The adapter rows use the reference package cut by this much.
constexpr int kAdapterPackageDivisor = 8;
// Each adapter row: its latency timer, and its event character (-1: none;
// the tool sets ACK on Windows).
struct AdapterRow {
    uint32_t latencyMs;
    int eventChar;
};
constexpr AdapterRow kAdapterRows[] = {{16, -1}, {16, 0x06}, {1, -1}};

// How a run's device is set up.
struct Setup {
    bool paced = false;
    uint32_t adapterLatencyMs = 0;
    int divisor = 1;     // of the reference package
    bool traced = false; // every byte traced to a file, as --trace does
    int adapterEventChar = -1; // the adapter's event character; -1: none
};

// What the device must hold after the download: the padded images, the whole
// sound packets and the whole database packets, in the device's form.
bool ArrivedByteForByte(const devsim::Received& got, const pack::PackageSpec& spec)
{
    return got.ui == pack::PaddedImage(*spec.ui) && got.rd == pack::PaddedImage(*spec.rd) &&
           got.gps == pack::PaddedImage(*spec.gps) && got.sound == pack::SentSound(*spec.sound) &&
           got.database == pack::SentDatabase(*spec.db);
}

// ---------------------------------------------------------------------------
// The device's process.

long long Sum(const std::vector<int64_t>& values)
{
    long long sum = 0;
    for (const int64_t value : values)
        sum += value;
    return sum;
}

// Plays the device's side of the bare exchange: prints the line's path,
// then, when the host is done, the reactions' median, mean, 99th percentile
// and maximum in nanoseconds.
void ServeBareExchange(FILE* out, int rounds, size_t answerSize, int64_t cycleNanos)
{
    bench::BareDevice bare;
    std::fprintf(out, "%s\n", bare.SlavePath().c_str());
    std::fflush(out);
    const std::vector<int64_t> reactions = bare.Run(rounds, answerSize, cycleNanos);
    const long long count = static_cast<long long>(reactions.size());
    std::fprintf(out, "%lld %lld %lld %lld\n", static_cast<long long>(devsim::Percentile(reactions, 50)),
                 count ? Sum(reactions) / count : 0LL, static_cast<long long>(devsim::Percentile(reactions, 99)),
                 static_cast<long long>(devsim::Percentile(reactions, 100)));
}

[[noreturn]] void ServeDevice(int requests, int replies)
{
    devsim::SimDevice device;
    if (!device.Start())
        std::_Exit(1);
    FILE* in = fdopen(requests, "r");
    FILE* out = fdopen(replies, "w");
    std::fprintf(out, "%s\n", device.PortPath().c_str());
    std::fflush(out);
    pack::PackageSpec spec;
    char line[64];
    while (std::fgets(line, sizeof line, in)) {
        Setup setup;
        int paced = 0;
        if (std::sscanf(line, "reset %d %u %d %d", &paced, &setup.adapterLatencyMs, &setup.divisor,
                        &setup.adapterEventChar) == 4) {
            spec = ReferencePackage(setup.divisor);
            devsim::Config config = device.GetConfig();
            config.paced = paced != 0;
            config.turnaroundMs = paced ? kTurnaroundMs : 0;
            config.adapterLatencyMs = setup.adapterLatencyMs;
            config.adapterEventChar = setup.adapterEventChar;
            device.SetConfig(config);
            device.ClearReceived();
            std::fprintf(out, "ok\n");
        } else if (std::string(line) == "stats\n") {
            const devsim::Received got = device.GetReceived();
            const std::vector<int64_t>& reactions = got.reactionNanos;
            const std::vector<int64_t>& late = got.replyLateNanos;
            std::fprintf(out, "%llu %llu %llu %d %zu %lld %lld %lld %lld %lld %lld %lld %lld\n",
                         static_cast<unsigned long long>(got.bytesIn), static_cast<unsigned long long>(got.bytesOut),
                         static_cast<unsigned long long>(got.turnarounds), ArrivedByteForByte(got, spec) ? 1 : 0,
                         reactions.size(), static_cast<long long>(devsim::Percentile(reactions, 50)),
                         static_cast<long long>(devsim::Percentile(reactions, 99)),
                         static_cast<long long>(devsim::Percentile(reactions, 100)), Sum(reactions),
                         static_cast<long long>(devsim::Percentile(late, 50)),
                         static_cast<long long>(devsim::Percentile(late, 99)),
                         static_cast<long long>(devsim::Percentile(late, 100)), Sum(late));
        } else if (int rounds = 0, size = 0, cycleUs = 0;
                   std::sscanf(line, "bare %d %d %d", &rounds, &size, &cycleUs) == 3) {
            ServeBareExchange(out, rounds, static_cast<size_t>(size), cycleUs * 1000LL);
        } else {
            break;
        }
        std::fflush(out);
    }
    device.Stop();
    std::_Exit(0);
}

// ---------------------------------------------------------------------------
// The host.

struct DeviceLink {
    FILE* requests;
    FILE* replies;
    std::string Ask(const char* request)
    {
        std::fputs(request, requests);
        std::fflush(requests);
        return NextReply();
    }
    std::string NextReply()
    {
        char line[256] = {};
        if (!std::fgets(line, sizeof line, replies))
            return {};
        std::string reply = line;
        if (!reply.empty() && reply.back() == '\n')
            reply.pop_back();
        return reply;
    }
};


// What one download gave.
struct Figures {
    bool ok = false; // completed, and everything arrived byte for byte
    std::string result;
    bool arrived = false;
    unsigned long long in = 0, out = 0, turnarounds = 0;
    unsigned long long reactions = 0; // turnarounds the host answered
    long long reactionMedian = 0, reaction99 = 0, reactionMax = 0, reactionSum = 0; // ns
    long long lateMedian = 0, late99 = 0, lateMax = 0, lateSum = 0;                 // ns, the device's
    int searches = 0;
    double wall = 0, cpu = 0;
    long switches = 0; // the host's context switches

    double Ideal() const
    {
        return static_cast<double>(in + out) * 10.0 / kBaud + turnarounds * kTurnaroundMs / 1000.0;
    }
    double IdealWithPauses() const { return Ideal() + searches * kSearchPauseSeconds; }
};

Figures Download(const Setup& setup, DeviceLink& device, const std::string& port, const std::string& package)
{
    char reset[64];
    std::snprintf(reset, sizeof reset, "reset %d %u %d %d\n", setup.paced ? 1 : 0, setup.adapterLatencyMs,
                  setup.divisor, setup.adapterEventChar);
    device.Ask(reset);
    CMemoryWindow wnd;
    wnd.checks[IDC_RECOVERY_MODE] = true; // every part is sent
    CTesselDlg dlg(wnd);
    Figures f;
    // Each search asks for the port list once.
    dlg.Search().SetPortListSource([port, &f] {
        ++f.searches;
        return std::vector<std::string>{port};
    });
    dlg.SetFilePath(package);
    dlg.ParsePackage();
    std::optional<TraceSink> traceSink;
    std::optional<TracingLine> tracer;
    if (setup.traced) {
        traceSink.emplace("trace.txt");
        tracer.emplace(dlg.Port(), dlg.Search(), *traceSink);
        dlg.Ports().SetLine(*tracer, *tracer);
    }

    const double cpuStart = CpuSeconds();
    const long switchesStart = ContextSwitches();
    const auto start = std::chrono::steady_clock::now();
    dlg.OnBnClickedStartDownload();
    // Waits on the window's queue: the run's requests and its end wake it.
    dlg.WaitForWorkers();
    const bool ended = !wnd.messages.empty() && dlg.Busy() == 0;
    if (traceSink)
        traceSink->Flush();
    f.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    f.cpu = CpuSeconds() - cpuStart;
    f.switches = ContextSwitches() - switchesStart;

    int arrived = 0;
    std::sscanf(device.Ask("stats\n").c_str(), "%llu %llu %llu %d %llu %lld %lld %lld %lld %lld %lld %lld %lld",
                &f.in, &f.out, &f.turnarounds, &arrived, &f.reactions, &f.reactionMedian, &f.reaction99,
                &f.reactionMax, &f.reactionSum, &f.lateMedian, &f.late99, &f.lateMax, &f.lateSum);
    f.arrived = arrived != 0;
    f.result = !ended ? "(no end)" : wnd.messages.empty() ? "(none)" : wnd.messages.front();
    f.ok = f.arrived && f.result == "Download completed!";
    return f;
}

void Print(const char* title, const Setup& setup, const Figures& f)
{
    std::printf("%s\n", title);
    std::printf("  result              %s; arrived byte for byte: %s\n", f.result.c_str(), f.arrived ? "yes" : "no");
    std::printf("  wire bytes          host->device %llu, device->host %llu\n", f.in, f.out);
    std::printf("  turnarounds         %llu\n", f.turnarounds);
    std::printf("  wall time           %.3f s\n", f.wall);
    std::printf("  host CPU time       %.3f s (%.2f %% of wall)\n", f.cpu, 100.0 * f.cpu / f.wall);
    std::printf("  host wake-ups       %ld context switches, %.2f per turnaround\n", f.switches,
                f.turnarounds ? static_cast<double>(f.switches) / static_cast<double>(f.turnarounds) : 0.0);
    if (setup.traced)
        std::printf("  trace file          %ju bytes\n", static_cast<uintmax_t>(std::filesystem::file_size("trace.txt")));
    if (setup.paced) {
        std::printf("  ideal time          %.3f s\n", f.Ideal());
        std::printf("  efficiency          %.4f\n", f.Ideal() / f.wall);
        std::printf("  host reaction       median %.1f us, 99th percentile %.1f us, max %.1f us; %.3f s in all\n",
                    f.reactionMedian / 1e3, f.reaction99 / 1e3, f.reactionMax / 1e3, f.reactionSum / 1e9);
        std::printf("  device lateness     median %.1f us, 99th percentile %.1f us, max %.1f us; %.3f s in all\n",
                    f.lateMedian / 1e3, f.late99 / 1e3, f.lateMax / 1e3, f.lateSum / 1e9);
        std::printf("  device searches     %d (%.0f ms pause each by design)\n", f.searches, kSearchPauseSeconds * 1e3);
        std::printf("  ideal with pauses   %.3f s\n", f.IdealWithPauses());
        std::printf("  efficiency (pauses) %.4f\n", f.IdealWithPauses() / f.wall);
        std::printf("  host-free ceiling   %.4f (the efficiency (pauses) had the host answered every reply at once)\n",
                    f.IdealWithPauses() / (f.wall - f.reactionSum / 1e9));
        const double accounted = f.IdealWithPauses() + (f.reactionSum + f.lateSum) / 1e9;
        std::printf("  accounted for       %.3f s of the wall time (ideal with pauses, host reactions, device\n"
                    "                      lateness); the rest, %.3f s: the searches beyond their pauses, the\n"
                    "                      device's erase waits, the host's work outside the turnarounds\n",
                    accounted, f.wall - accounted);
    }
    std::fflush(stdout);
}

// The adapter table: the smaller package through an adapter at each latency.
bool PrintAdapterTable(DeviceLink& device, const std::string& port, const std::string& package)
{
    std::printf("(c) USB-serial adapter, paced at 115200 baud, 1 ms turnaround; the device's bytes reach the host\n"
                "    only at the adapter's timer ticks or when 62 wait. Package: the reference cut to 1/%d\n"
                "    (the whole one at 16 ms would take about six minutes).\n",
                kAdapterPackageDivisor);
    std::printf("    latency  event char  result     wall      ideal+pauses  efficiency  reaction median / p99 / max\n");
    bool ok = true;
    for (const AdapterRow& row : kAdapterRows) {
        const Setup setup{true, row.latencyMs, kAdapterPackageDivisor, false, row.eventChar};
        const Figures f = Download(setup, device, port, package);
        char eventChar[12] = "none";
        if (row.eventChar >= 0)
            std::snprintf(eventChar, sizeof eventChar, "0x%02X", row.eventChar);
        std::printf("    %4u ms  %-10s  %-9s  %7.3f s  %9.3f s   %.4f      %.1f / %.1f / %.1f us\n", row.latencyMs,
                    eventChar, f.ok ? "completed" : "FAILED", f.wall, f.IdealWithPauses(), f.IdealWithPauses() / f.wall,
                    f.reactionMedian / 1e3, f.reaction99 / 1e3, f.reactionMax / 1e3);
        if (!f.ok)
            std::printf("             result: %s; arrived byte for byte: %s\n", f.result.substr(0, 40).c_str(),
                        f.arrived ? "yes" : "no");
        std::fflush(stdout);
        ok = ok && f.ok;
    }
    return ok;
}

// The trace rows use the reference package cut by this much, and each runs
// this many times. Two runs of the same paced download differ by a few per
// cent on an idle machine, more than a trace costs, and the machine's slow
// spells last seconds: many short runs in alternation, compared by their
// medians, show the trace's cost better than a few long ones.
constexpr int kTracePackageDivisor = 32;
constexpr int kTraceCostRounds = 7;

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The package paced, without and with a trace of every byte, in alternation:
// a trace must not slow a download on a real line.
bool PrintTraceCost(DeviceLink& device, const std::string& port, const std::string& package)
{
    std::printf("(d) trace cost, paced at 115200 baud, 1 ms turnaround, the reference cut to 1/%d;\n"
                "    untraced and traced runs alternate, %d of each\n",
                kTracePackageDivisor, kTraceCostRounds);
    bool ok = true;
    std::vector<double> wall[2], cpu[2], efficiency[2];
    for (int round = 0; round < kTraceCostRounds; ++round) {
        for (const bool traced : {false, true}) {
            const Setup setup{true, 0, kTracePackageDivisor, traced};
            const Figures f = Download(setup, device, port, package);
            std::printf("    %-9s %-9s  wall %7.3f s  host CPU %.3f s  efficiency (pauses) %.4f  "
                        "reaction %.1f / %.1f / %.1f us (%.3f s)  device lateness %.3f s\n",
                        traced ? "traced" : "untraced", f.ok ? "completed" : "FAILED", f.wall, f.cpu,
                        f.IdealWithPauses() / f.wall, f.reactionMedian / 1e3, f.reaction99 / 1e3,
                        f.reactionMax / 1e3, f.reactionSum / 1e9, f.lateSum / 1e9);
            std::fflush(stdout);
            ok = ok && f.ok;
            wall[traced].push_back(f.wall);
            cpu[traced].push_back(f.cpu);
            efficiency[traced].push_back(f.IdealWithPauses() / f.wall);
        }
    }
    for (const bool traced : {false, true})
        std::printf("    median %-8s wall %7.3f s  host CPU %.3f s  efficiency (pauses) %.4f\n",
                    traced ? "traced" : "untraced", Median(wall[traced]), Median(cpu[traced]),
                    Median(efficiency[traced]));
    const auto [fastest, slowest] = std::minmax_element(wall[0].begin(), wall[0].end());
    std::printf("    traced minus untraced: wall %+.3f s (%+.2f %%); untraced runs spread over %.3f s\n",
                Median(wall[1]) - Median(wall[0]), 100.0 * (Median(wall[1]) / Median(wall[0]) - 1.0),
                *slowest - *fastest);
    // The machine's slow spells only ever add time: the fastest runs show
    // what the trace itself costs.
    const double fastestTraced = *std::min_element(wall[1].begin(), wall[1].end());
    std::printf("    fastest runs: untraced %.3f s, traced %.3f s (%+.2f %%)\n", *fastest, fastestTraced,
                100.0 * (fastestTraced / *fastest - 1.0));
    return ok;
}

// The floor rows: the database packet's turnaround (a 129-byte answer, its
// line time and the turnaround between replies) in the bare exchange.
constexpr int kFloorRounds = 5;
constexpr size_t kFloorAnswerSize = 129;
constexpr int kFloorCycleUs = static_cast<int>(kFloorAnswerSize * 10 * 1'000'000 / kBaud) + kTurnaroundMs * 1000;

// One bare exchange of that many turnarounds; false when it failed.
struct BareFigures {
    bool ok = false;
    long long median = 0, mean = 0, p99 = 0, max = 0; // ns
    double wall = 0, cpu = 0;
};

BareFigures RunBareExchange(DeviceLink& device, int rounds)
{
    char request[64];
    std::snprintf(request, sizeof request, "bare %d %zu %d\n", rounds, kFloorAnswerSize, kFloorCycleUs);
    const std::string path = device.Ask(request);
    BareFigures b;
    const double cpuStart = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    b.ok = !path.empty() && bench::RunBareHost(path, rounds, kFloorAnswerSize);
    b.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    b.cpu = CpuSeconds() - cpuStart;
    b.ok = std::sscanf(device.NextReply().c_str(), "%lld %lld %lld %lld", &b.median, &b.mean, &b.p99, &b.max) == 4 &&
           b.ok;
    return b;
}

// The tool's paced runs beside the bare exchange with as many turnarounds,
// in alternation: the host's reaction against the least this machine allows
// at that moment.
bool PrintFloor(DeviceLink& device, const std::string& port, const std::string& package)
{
    std::printf("(e) the machine's floor: the tool paced (the reference cut to 1/%d) beside the bare exchange (two\n"
                "    plain loops over a pseudo-terminal: a 1-byte reply, a %zu-byte answer, a %.1f ms cycle) with as\n"
                "    many turnarounds, in alternation, %d of each; reactions median / mean / p99 in us\n",
                kTracePackageDivisor, kFloorAnswerSize, kFloorCycleUs / 1e3, kFloorRounds);
    bool ok = true;
    std::vector<double> toolMean, bareMean, bound;
    for (int round = 0; round < kFloorRounds; ++round) {
        const Figures f = Download(Setup{true, 0, kTracePackageDivisor}, device, port, package);
        const BareFigures b = RunBareExchange(device, static_cast<int>(f.turnarounds));
        const double reactions = static_cast<double>(std::max(f.reactions, 1ULL));
        toolMean.push_back(f.reactionSum / reactions);
        bareMean.push_back(static_cast<double>(b.mean));
        // What the tool's efficiency would be with the bare exchange's reactions instead of its own.
        bound.push_back(f.IdealWithPauses() / (f.wall - (f.reactionSum - b.mean * reactions) / 1e9));
        std::printf("    tool %-9s %6.1f / %6.1f / %7.1f  host CPU %.2f %%  efficiency (pauses) %.4f\n",
                    f.ok ? "completed" : "FAILED", f.reactionMedian / 1e3, toolMean.back() / 1e3, f.reaction99 / 1e3,
                    100.0 * f.cpu / f.wall, f.IdealWithPauses() / f.wall);
        std::printf("    bare %-9s %6.1f / %6.1f / %7.1f  host CPU %.2f %%  the tool with these reactions %.4f\n",
                    b.ok ? "done" : "FAILED", b.median / 1e3, b.mean / 1e3, b.p99 / 1e3, 100.0 * b.cpu / b.wall,
                    bound.back());
        std::fflush(stdout);
        ok = ok && f.ok && b.ok;
    }
    std::printf("    medians: reaction mean tool %.1f us, bare %.1f us; efficiency (pauses) with the bare reactions "
                "%.4f\n",
                Median(toolMean) / 1e3, Median(bareMean) / 1e3, Median(bound));
    return ok;
}

// Writes the reference package cut to 1 / divisor into folder; empty on failure.
std::string WritePackage(const std::filesystem::path& folder, int divisor)
{
    const pack::Built built = pack::BuildFirmwarePackage(ReferencePackage(divisor));
    const std::string path = (folder / ("reference-" + std::to_string(divisor) + ".bin")).string();
    std::string error;
    if (!built || !pack::WritePackageFile(path, built.bytes, &error)) {
        std::fprintf(stderr, "download_bench: %s\n", built ? error.c_str() : built.error.c_str());
        return {};
    }
    return path;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string only = argc == 2 ? argv[1] : "";
    const bool adapterOnly = only == "--adapter-only", traceOnly = only == "--trace-only",
               floorOnly = only == "--floor-only";
    if (argc > 2 || (argc == 2 && !adapterOnly && !traceOnly && !floorOnly)) {
        std::fprintf(stderr, "usage: download_bench [--adapter-only | --trace-only | --floor-only]\n");
        return 2;
    }
    // Fork before any thread exists.
    int toDevice[2], fromDevice[2];
    if (pipe(toDevice) != 0 || pipe(fromDevice) != 0)
        return 1;
    const pid_t child = fork();
    if (child < 0)
        return 1;
    if (child == 0) {
        close(toDevice[1]);
        close(fromDevice[0]);
        ServeDevice(toDevice[0], fromDevice[1]);
    }
    close(toDevice[0]);
    close(fromDevice[1]);
    DeviceLink device{fdopen(toDevice[1], "w"), fdopen(fromDevice[0], "r")};
    char line[256] = {};
    if (!std::fgets(line, sizeof line, device.replies)) {
        std::fprintf(stderr, "download_bench: the simulated device did not start\n");
        return 1;
    }
    std::string port = line;
    port.pop_back();

    std::string folderName = (std::filesystem::temp_directory_path() / "fw-download-bench-XXXXXX").string();
    if (!mkdtemp(folderName.data())) {
        std::fprintf(stderr, "download_bench: cannot make a temporary folder\n");
        return 1;
    }
    const std::filesystem::path folder = folderName;
    std::filesystem::current_path(folder);
    const std::string package = WritePackage(folder, 1);
    const std::string smaller = WritePackage(folder, kAdapterPackageDivisor);
    const std::string smallest = WritePackage(folder, kTracePackageDivisor);
    if (package.empty() || smaller.empty() || smallest.empty())
        return 1;

    std::printf("reference package: %ju bytes (UI 256 KiB, RD 128 KiB, GPS 128 KiB, sound 512 KiB, database 1 MiB)\n",
                static_cast<uintmax_t>(std::filesystem::file_size(package)));
    bool ok = true;
    if (only.empty()) {
        const Setup unpaced{false, 0, 1}, paced{true, 0, 1};
        Figures f = Download(unpaced, device, port, package);
        Print("(a) unpaced pseudo-terminal", unpaced, f);
        ok = f.ok;
        const Setup traced{false, 0, 1, true};
        f = Download(traced, device, port, package);
        Print("(a') the same, every byte traced to a file (--trace)", traced, f);
        ok = f.ok && ok;
        f = Download(paced, device, port, package);
        Print("(b) paced at 115200 baud, 1 ms turnaround", paced, f);
        ok = f.ok && ok;
    }
    if (only.empty() || adapterOnly)
        ok = PrintAdapterTable(device, port, smaller) && ok;
    if (only.empty() || traceOnly)
        ok = PrintTraceCost(device, port, smallest) && ok;
    if (only.empty() || floorOnly)
        ok = PrintFloor(device, port, smallest) && ok;

    std::fputs("quit\n", device.requests);
    std::fclose(device.requests);
    waitpid(child, nullptr, 0);
    std::filesystem::remove_all(folder);
    return ok ? 0 : 1;
}
