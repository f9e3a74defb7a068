// flashwright-devsim: the simulated device as a program. Prints the port path
// on the first line of its output and serves until SIGINT or SIGTERM (or, with
// --stdin-exit, until its input ends).
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FlashwrightVersion.h"
#include "devsim/lib/SimDevice.h"

namespace {

constexpr const char* kUsage =
    "Usage: flashwright-devsim [options]\n"
    "Runs a simulated device on a pseudo-terminal and prints the port path to use.\n"
    "\n"
    "  --model N          model code (3 KZT5, 1 KZT3; default 3)\n"
    "  --ui V --rd V --gps V   firmware versions the device reports (default 5, 6, 7)\n"
    "  --sound V          sound version (default 3)\n"
    "  --db-date YYYYMMDD GPS database date (default 20190522)\n"
    "  --ui-after V --rd-after V --gps-after V --sound-after V\n"
    "                     versions a completed download of that part installs\n"
    "                     (default: keep; sound: read from the received data)\n"
    "  --paced            pace the line at its baud rate\n"
    "  --turnaround MS    delay before each reply when paced (default 0)\n"
    "  --late PERCENT     a slow device: answer each step that share of the host's\n"
    "                     time limit for it after the host's bytes (90: late, yet\n"
    "                     inside every limit; default 0, at once)\n"
    "  --too-late CMD:STEP[:INDEX]\n"
    "                     answer that step of the exchange CMD (DUI, RMU, FSW, UMV,\n"
    "                     DBW, UIV, RDV, VSF, VBD, VVR; * any) each time just after\n"
    "                     the host's time limit for it; INDEX picks one block or\n"
    "                     packet (from 0). STEP: handshake, answer, data, echo,\n"
    "                     ready, announce, announce-ack, block-number, block,\n"
    "                     erase, end-ready, end. May be given more than once.\n"
    "  --adapter-latency MS\n"
    "                     model a USB-serial adapter: the device's bytes reach the\n"
    "                     host only every MS ms, or at once when 62 are waiting\n"
    "                     (default 0: no adapter)\n"
    "  --link PATH        put the port's link at PATH\n"
    "  --stdin-exit       also stop when standard input ends\n"
    "  --help             show this text\n"
    "  --version          show the version\n";

struct Options {
    devsim::Config config;
    std::vector<devsim::Fault> faults;
    std::string link;
    bool stdinExit = false;
};

bool ParseNumber(const char* text, unsigned long max, unsigned long* value) {
    char* end = nullptr;
    errno = 0;
    const unsigned long parsed = std::strtoul(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || parsed > max) return false;
    *value = parsed;
    return true;
}

// "CMD:STEP[:INDEX]" as a Late fault that fires every time.
bool ParseTooLate(const std::string& text, devsim::Fault* fault) {
    using devsim::Step;
    static const std::pair<const char*, Step> kSteps[] = {
        {"handshake", Step::Handshake}, {"answer", Step::Answer},         {"data", Step::Data},
        {"echo", Step::Echo},           {"ready", Step::Ready},           {"announce", Step::Announce},
        {"announce-ack", Step::AnnounceAck}, {"block-number", Step::BlockNumber}, {"block", Step::Block},
        {"erase", Step::Erase},         {"end-ready", Step::EndReady},    {"end", Step::End},
    };
    const size_t first = text.find(':');
    if (first == std::string::npos || first == 0) return false;
    const size_t second = text.find(':', first + 1);
    const std::string step = text.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    *fault = devsim::Fault{text.substr(0, first), Step::Answer, devsim::FaultKind::Late, -1, -1};
    if (second != std::string::npos) {
        unsigned long index = 0;
        if (!ParseNumber(text.substr(second + 1).c_str(), 65535, &index)) return false;
        fault->index = static_cast<int>(index);
    }
    for (const auto& [name, value] : kSteps) {
        if (step == name) {
            fault->step = value;
            return true;
        }
    }
    return false;
}

enum class Parsed { Run, Help, Version, Bad };

Parsed Parse(int argc, char** argv, Options* options) {
    devsim::Config& config = options->config;
    struct NumberOption {
        const char* name;
        unsigned long max;
        void (*store)(devsim::Config&, unsigned long);
    };
    static const NumberOption kNumbers[] = {
        {"--model", 63, [](devsim::Config& c, unsigned long v) { c.model = static_cast<uint8_t>(v); }},
        {"--ui", 1023, [](devsim::Config& c, unsigned long v) { c.uiVersion = static_cast<uint16_t>(v); }},
        {"--rd", 1023, [](devsim::Config& c, unsigned long v) { c.rdVersion = static_cast<uint16_t>(v); }},
        {"--gps", 1023, [](devsim::Config& c, unsigned long v) { c.gpsVersion = static_cast<uint16_t>(v); }},
        {"--sound", 65535, [](devsim::Config& c, unsigned long v) { c.soundVersion = static_cast<uint16_t>(v); }},
        {"--db-date", 0xFFFFFFFF, [](devsim::Config& c, unsigned long v) { c.dbDate = static_cast<uint32_t>(v); }},
        {"--ui-after", 1023, [](devsim::Config& c, unsigned long v) { c.uiAfterDownload = static_cast<uint16_t>(v); }},
        {"--rd-after", 1023, [](devsim::Config& c, unsigned long v) { c.rdAfterDownload = static_cast<uint16_t>(v); }},
        {"--gps-after", 1023,
         [](devsim::Config& c, unsigned long v) { c.gpsAfterDownload = static_cast<uint16_t>(v); }},
        {"--sound-after", 65535,
         [](devsim::Config& c, unsigned long v) { c.soundAfterDownload = static_cast<uint16_t>(v); }},
        {"--turnaround", 60000, [](devsim::Config& c, unsigned long v) { c.turnaroundMs = static_cast<uint32_t>(v); }},
        {"--late", 1000, [](devsim::Config& c, unsigned long v) { c.latePercent = static_cast<uint32_t>(v); }},
        {"--adapter-latency", 1000,
         [](devsim::Config& c, unsigned long v) { c.adapterLatencyMs = static_cast<uint32_t>(v); }},
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") return Parsed::Help;
        if (arg == "--version") return Parsed::Version;
        if (arg == "--paced") {
            config.paced = true;
            continue;
        }
        if (arg == "--stdin-exit") {
            options->stdinExit = true;
            continue;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "flashwright-devsim: unknown option or missing value: %s\n", arg.c_str());
            return Parsed::Bad;
        }
        const char* value = argv[i + 1];
        if (arg == "--link") {
            options->link = value;
            ++i;
            continue;
        }
        if (arg == "--too-late") {
            devsim::Fault fault;
            if (!ParseTooLate(value, &fault)) {
                std::fprintf(stderr, "flashwright-devsim: bad value for --too-late: %s\n", value);
                return Parsed::Bad;
            }
            options->faults.push_back(fault);
            ++i;
            continue;
        }
        bool known = false;
        for (const NumberOption& option : kNumbers) {
            if (arg != option.name) continue;
            unsigned long number = 0;
            if (!ParseNumber(value, option.max, &number)) {
                std::fprintf(stderr, "flashwright-devsim: bad value for %s: %s\n", option.name, value);
                return Parsed::Bad;
            }
            option.store(config, number);
            known = true;
        }
        if (!known) {
            std::fprintf(stderr, "flashwright-devsim: unknown option: %s\n", arg.c_str());
            return Parsed::Bad;
        }
        ++i;
    }
    return Parsed::Run;
}

// Waits for SIGINT or SIGTERM, or for the end of standard input.
void WaitForTheEnd(bool watchStdin) {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    const int signalFd = signalfd(-1, &signals, SFD_CLOEXEC);
    pollfd fds[2] = {{signalFd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    for (;;) {
        if (poll(fds, watchStdin ? 2 : 1, -1) < 0 && errno != EINTR) return;
        if (fds[0].revents & POLLIN) return;
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buffer[256];
            if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) return;
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    const Parsed parsed = Parse(argc, argv, &options);
    if (parsed == Parsed::Help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (parsed == Parsed::Version) {
        std::printf("flashwright-devsim %s\n", kFlashwrightVersion);
        return 0;
    }
    if (parsed == Parsed::Bad) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // Blocked before the device's thread starts, so only signalfd sees them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    devsim::SimDevice device(options.config);
    for (const devsim::Fault& fault : options.faults) device.AddFault(fault);
    const bool started = options.link.empty() ? device.Start() : device.Start(options.link);
    if (!started) {
        std::fprintf(stderr, "flashwright-devsim: cannot create the pseudo-terminal or its link\n");
        return 1;
    }
    std::printf("%s\n", device.PortPath().c_str());
    std::fflush(stdout);
    WaitForTheEnd(options.stdinExit);
    device.Stop();
    return 0;
}
