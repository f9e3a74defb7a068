// download_bench: downloads a reference package (UI 256 KiB, RD and GPS
// 128 KiB each, sound 512 KiB, database 1 MiB) to the simulated device, once
// unpaced over the pseudo-terminal and once with the device pacing the line
// at 115200 baud with a 1 ms turnaround, and prints the bytes on the wire each
// way, the turnarounds, wall and host CPU time, and for the paced run the
// ideal time and the efficiency ideal / actual.
//
// The device runs in a child process so that the host's CPU time is the
// parent's alone. The two talk over a pair of pipes, one line per request.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "devsim/lib/SimDevice.h"
#include "pack/lib/PackageBuilder.h"
#include "ui/TesselDlg.h"
#include "ui/services/MemoryWindow.h"

namespace {

constexpr uint32_t kBaud = 115200;
constexpr uint32_t kTurnaroundMs = 1;

pack::PackageSpec ReferencePackage()
{
    pack::PackageSpec spec;
    spec.ui = pack::Image{pack::RandomBytes(256 * 1024, 1), 21};
    spec.rd = pack::Image{pack::RandomBytes(128 * 1024, 2), 22};
    spec.gps = pack::Image{pack::RandomBytes(128 * 1024, 3), 23};
    spec.sound = pack::Sound{pack::RandomBytes(512 * 1024 - kSoundVersionRecordSize, 4), 24};
    spec.db = pack::Database{pack::RandomBytes(1024 * 1024, 5), 0x5A5A, 20210315};
    return spec;
}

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

[[noreturn]] void ServeDevice(int requests, int replies)
{
    const pack::PackageSpec spec = ReferencePackage();
    devsim::SimDevice device;
    if (!device.Start())
        std::_Exit(1);
    FILE* in = fdopen(requests, "r");
    FILE* out = fdopen(replies, "w");
    std::fprintf(out, "%s\n", device.PortPath().c_str());
    std::fflush(out);
    char line[64];
    while (std::fgets(line, sizeof line, in)) {
        int paced = 0;
        if (std::sscanf(line, "reset %d", &paced) == 1) {
            devsim::Config config = device.GetConfig();
            config.paced = paced != 0;
            config.turnaroundMs = paced ? kTurnaroundMs : 0;
            device.SetConfig(config);
            device.ClearReceived();
            std::fprintf(out, "ok\n");
        } else if (std::string(line) == "stats\n") {
            const devsim::Received got = device.GetReceived();
            std::fprintf(out, "%llu %llu %llu %d\n", static_cast<unsigned long long>(got.bytesIn),
                         static_cast<unsigned long long>(got.bytesOut),
                         static_cast<unsigned long long>(got.turnarounds), ArrivedByteForByte(got, spec) ? 1 : 0);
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
        char line[256] = {};
        if (!std::fgets(line, sizeof line, replies))
            return {};
        std::string reply = line;
        if (!reply.empty() && reply.back() == '\n')
            reply.pop_back();
        return reply;
    }
};

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

bool RunOnce(const char* title, bool paced, DeviceLink& device, const std::string& port, const std::string& package)
{
    device.Ask(paced ? "reset 1\n" : "reset 0\n");
    CMemoryWindow wnd;
    wnd.checks[IDC_RECOVERY_MODE] = true; // every part is sent
    CTesselDlg dlg(wnd);
    dlg.m_port.SetPortListSource([port] { return std::vector<std::string>{port}; });
    dlg.m_strFilePath = package;
    dlg.ParsePackage();

    const double cpuStart = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    dlg.OnBnClickedStartDownload();
    const bool ended = wnd.PumpUntil([&] { return !wnd.messages.empty() && dlg.m_bBusy == 0; },
                                     std::chrono::minutes(30));
    dlg.WaitForWorkers();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = CpuSeconds() - cpuStart;

    unsigned long long in = 0, out = 0, turnarounds = 0;
    int arrived = 0;
    std::sscanf(device.Ask("stats\n").c_str(), "%llu %llu %llu %d", &in, &out, &turnarounds, &arrived);
    const std::string result = wnd.messages.empty() ? "(none)" : wnd.messages.front();
    std::printf("%s\n", title);
    std::printf("  result              %s; arrived byte for byte: %s\n", ended ? result.c_str() : "(no end)",
                arrived ? "yes" : "no");
    std::printf("  wire bytes          host->device %llu, device->host %llu\n", in, out);
    std::printf("  turnarounds         %llu\n", turnarounds);
    std::printf("  wall time           %.3f s\n", wall);
    std::printf("  host CPU time       %.3f s (%.2f %% of wall)\n", cpu, 100.0 * cpu / wall);
    if (paced) {
        const double ideal = static_cast<double>(in + out) * 10.0 / kBaud + turnarounds * kTurnaroundMs / 1000.0;
        std::printf("  ideal time          %.3f s\n", ideal);
        std::printf("  efficiency          %.4f\n", ideal / wall);
    }
    std::fflush(stdout);
    return ended && arrived && result == "Download completed!";
}

} // namespace

int main()
{
    const pack::PackageSpec spec = ReferencePackage();
    const pack::Built built = pack::BuildFirmwarePackage(spec);
    if (!built) {
        std::fprintf(stderr, "download_bench: %s\n", built.error.c_str());
        return 1;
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
    const std::string package = (folder / "reference.bin").string();
    std::string error;
    if (!pack::WritePackageFile(package, built.bytes, &error)) {
        std::fprintf(stderr, "download_bench: %s\n", error.c_str());
        return 1;
    }

    std::printf("reference package: %zu bytes (UI 256 KiB, RD 128 KiB, GPS 128 KiB, sound 512 KiB, database 1 MiB)\n",
                built.bytes.size());
    bool ok = RunOnce("(a) unpaced pseudo-terminal", false, device, port, package);
    ok = RunOnce("(b) paced at 115200 baud, 1 ms turnaround", true, device, port, package) && ok;

    std::fputs("quit\n", device.requests);
    std::fclose(device.requests);
    waitpid(child, nullptr, 0);
    std::filesystem::remove_all(folder);
    return ok ? 0 : 1;
}
