// flashwright-devsim: the simulated device as a program. Prints the port path
// on the first line of its output and serves until SIGINT or SIGTERM (or, with
// --stdin-exit, until its input ends).
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "FlashwrightVersion.h"
#include "devsim/lib/CommandLine.h"
#include "devsim/lib/ReceivedParts.h"
#include "devsim/lib/SimDevice.h"

namespace {

// The defaults quoted here are plain text that repeats the initial values in Config, so a change
// to one has to be made in both. As an example of the fault syntax, "--refuse DUI:block:4:x2"
// answers block 4 with NAK twice and lets the third attempt through.
constexpr const char* kUsage =
    "Usage: flashwright-devsim [options]\n"
    "Runs a simulated device on a pseudo-terminal and prints the port path to use.\n"
    "\n"
    "  --model N          model code (3 KZT5, 1 KZT3; default 3)\n"
    "  --ui V --rd V --gps V   firmware versions the device reports (default 5, 6, 7)\n"
    "  --sound V          sound version (default 3)\n"
    "  --db-date YYYYMMDD GPS database date (default 20190522)\n"
    "  --versions-from PACKAGE.bin\n"
    "                     a completed download of the UI, RD or GPS part installs\n"
    "                     that part's version from this package's trailers\n"
    "  --ui-after V --rd-after V --gps-after V --sound-after V\n"
    "                     versions a completed download of that part installs\n"
    "                     (default: keep, or from --versions-from, which these\n"
    "                     override; sound: read from the received data)\n"
    "  --paced            pace the line at its baud rate\n"
    "  --turnaround MS    delay before each reply when paced (default 0)\n"
    "  --late PERCENT     a slow device: answer each step that share of the host's\n"
    "                     time limit for it after the host's bytes (90: late, yet\n"
    "                     inside every limit; default 0, at once)\n"
    "  --adapter-latency MS\n"
    "                     model a USB-serial adapter: the device's bytes reach the\n"
    "                     host only every MS ms, or at once when 62 are waiting\n"
    "                     (default 0: no adapter)\n"
    "  --adapter-event-char HEX\n"
    "                     the adapter's event character: a byte equal to it,\n"
    "                     other than the first one held, sends what the adapter\n"
    "                     holds at once (FTDI's rule; default: none)\n"
    "  --link PATH        put the port's link at PATH\n"
    "  --received DIR     at the end, write the parts received into DIR: ui.bin,\n"
    "                     rd.bin, gps.bin, sound.bin, database.bin, each as the\n"
    "                     device took it\n"
    "  --first-byte FILE  at the end, write into FILE when the host's first byte\n"
    "                     came: nanoseconds of the monotonic clock (0: none)\n"
    "  --stdin-exit       also stop when standard input ends\n"
    "  --help             show this text\n"
    "  --version          show the version\n"
    "\n"
    "Faults: each option below takes CMD:STEP[:INDEX][:xN|:always] and may be given\n"
    "more than once. CMD is the exchange (DUI, RMU, FSW, UMV, DBW, UIV, RDV, VSF,\n"
    "VBD, VVR; * any). STEP: handshake (whatever CMD), answer, data, echo, ready,\n"
    "announce, announce-ack, block-number, block, erase, end-ready, end. INDEX picks\n"
    "one block or packet (from 0), or database announcement (0 key, 1 date,\n"
    "2 count). xN fires it N times, always every time; default once.\n"
    "  --silent F         say nothing at that step\n"
    "  --wrong-word F     another reply word: its last byte's lowest bit flipped\n"
    "  --refuse F         NAK in place of the reply\n"
    "  --short-reply F    only the first byte of the reply\n"
    "  --stray-byte F     a 0x00 before the reply\n"
    "  --double-ack F     the reply sent twice: an ACK as 06 06, the item taken\n"
    "  --stray-ack F      an ACK, then NAK in place of the reply: the item refused\n"
    "  --version-zero F   version 0 in the version word (STEP data)\n"
    "  --bad-date F       the failing date 20131231 (VBD:data)\n"
    "  --unplug F         the port disappears at that step (the cable is pulled)\n"
    "  --unplug-after F   the reply goes out whole, then the port disappears\n"
    "  --too-late F       the reply just after the host's time limit for that step\n"
    "                     (default: always)\n"
    "  --replug-after MS  a port a fault pulled comes back MS ms later (default:\n"
    "                     it stays away)\n";

// Waits for SIGINT or SIGTERM, or for the end of standard input.
void WaitForTheEnd(bool watchStdin)
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // A signalfd reports only signals that are blocked from normal delivery, so this relies on
    // main having blocked both before the call.
    const int signalFd = signalfd(-1, &signals, SFD_CLOEXEC);
    // When standard input is not watched, poll gets only the first entry; the second keeps the
    // zero revents set here, so the input branch below stays idle.
    pollfd fds[2] = {{signalFd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    for (;;) {
        // An interrupted poll is no reason to stop. Any other failure returns as a signal would,
        // so main still shuts the device down and writes its files.
        if (poll(fds, watchStdin ? 2 : 1, -1) < 0 && errno != EINTR)
            return;
        // The signal is left unread and both stay blocked until the process exits, so a second
        // Ctrl-C cannot cut short the writing of the results.
        if (fds[0].revents & POLLIN)
            return;
        // A closed pipe can report POLLHUP without POLLIN, so both lead to the read, which then
        // tells data from the end.
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buffer[256];
            // Input is read only to be thrown away: left in place, it would make every later poll
            // return at once. A result of 0 is the end of input, and an error counts as the end
            // too.
            if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
                return;
        }
    }
}

} // namespace

// Exit status: 0 after a normal run, the help or the version; 1 when the port cannot be set up or
// a result file cannot be written; 2 for a bad command line. The device works on its own thread,
// so after starting it this thread only waits for the end and then collects the results.
int main(int argc, char** argv)
{
    devsim::Options options;
    std::string error;
    const devsim::Parsed parsed = devsim::ParseCommandLine({argv + 1, argv + argc}, &options, &error);
    if (parsed == devsim::Parsed::Help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (parsed == devsim::Parsed::Version) {
        std::printf("flashwright-devsim %s\n%s\n", kFlashwrightVersion, kFlashwrightLicence);
        return 0;
    }
    if (parsed == devsim::Parsed::Bad) {
        std::fprintf(stderr, "flashwright-devsim: %s (try --help)\n", error.c_str());
        return 2;
    }
    // Blocked before the device's thread starts, so only signalfd sees them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Threads inherit the mask of the thread that creates them. Were the signals open in the
    // device's thread, their default action would end the whole process there, before the received
    // parts are written.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    devsim::SimDevice device(options.config);
    // Faults go in before Start, so that one aimed at the handshake is already armed when the
    // first session opens.
    for (const devsim::Fault& fault : options.faults)
        device.AddFault(fault);
    const bool started = options.link.empty() ? device.Start() : device.Start(options.link);
    if (!started) {
        std::fprintf(stderr, "flashwright-devsim: cannot create the pseudo-terminal or its link\n");
        return 1;
    }
    std::printf("%s\n", device.PortPath().c_str());
    // Output to a pipe is fully buffered, and the program now blocks until it is told to end;
    // without the flush, a script waiting for the port path would not get it.
    std::fflush(stdout);
    WaitForTheEnd(options.stdinExit);
    // The device is stopped before the snapshot is taken, so the files describe the finished run
    // and not a transfer still moving.
    device.Stop();
    const devsim::Received received = device.GetReceived();
    // Each file is written only if its option was given. The parts go first, and if they fail the
    // first-byte file is not attempted, so error holds the message of the step that failed.
    if ((!options.receivedFolder.empty() && !devsim::WriteReceivedParts(received, options.receivedFolder, &error)) ||
        (!options.firstByteFile.empty() && !devsim::WriteFirstByteMoment(received, options.firstByteFile, &error))) {
        std::fprintf(stderr, "flashwright-devsim: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
