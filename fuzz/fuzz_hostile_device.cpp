// A hostile device: after a regular discovery it answers every step of the
// version query, or of one download phase, with bytes the fuzzer chooses.
// Each input costs real time (the device search pauses 100 ms, and silence
// waits out the time limits), so the program runs for a fixed number of
// inputs or seconds.
//
// Invariants: no crash and no access outside a buffer (the sanitizers), every
// call returns within a bound made of its time limits, the dialog's state is
// sound afterwards, and success is reported only when the device gave it:
// "Connected!" only after an acknowledged UI query, "Download completed!" only
// when the phase was given, its payload went out and the device answered its
// last "END" with ACK.
//
// The device answers bursts of host bytes, so its replies line up with the
// host's steps only while the host's bytes of a step arrive together. On a
// loaded machine they sometimes do not, and the judgement of the transcript
// is then off by a reply: a broken invariant is a finding only when the same
// input breaks one again on each of kAttempts runs.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/DownloadFlow.h"
#include "package/DeviceModels.h"
#include "package/PackageLayout.h"
#include "protocol/Download.h"
#include "support/FixedSink.h"
#include "support/HostileScenario.h"
#include "support/MessageView.h"
#include "support/ScratchFolder.h"
#include "support/ScriptedDevice.h"
#include "ui/TesselDlg.h"
#include "ui/services/MemoryWindow.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint8_t kAckByte = 0x06;
// The host's retry rules bound how many reads a query or a phase makes, and
// each read its time; these bounds leave ample room for a loaded machine.
constexpr auto kQueryBound = std::chrono::seconds(20);
constexpr auto kDownloadBound = std::chrono::seconds(60);
constexpr int kAttempts = 3;

// What an invariant check returns: the broken invariant, or nothing.
using Broken = const char*;
#define REQUIRE(condition, what)                                                                                       \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            return what;                                                                                               \
    } while (0)

bool StartsWith(const std::vector<uint8_t>& bytes, const std::string& text)
{
    return bytes.size() >= text.size() && std::equal(text.begin(), text.end(), bytes.begin());
}

// A session that began with "SYN" and the command, in which the host sent
// `payload` (if any) and the device answered the session's last "END" with ACK.
bool AcknowledgedSession(const Transcript& t, const std::string& command, const std::vector<uint8_t>& payload)
{
    static const std::string kEnd = "END";
    for (std::size_t i = 0; i < t.sessions.size(); ++i) {
        const std::vector<uint8_t> session = t.Session(i);
        if (!StartsWith(session, "SYN" + command))
            continue;
        if (!payload.empty() &&
            std::search(session.begin(), session.end(), payload.begin(), payload.end()) == session.end())
            continue;
        const auto end = std::find_end(session.begin(), session.end(), kEnd.begin(), kEnd.end());
        if (end == session.end())
            continue;
        const std::size_t endAt = t.sessions[i] + static_cast<std::size_t>(end - session.begin());
        if (t.FirstReplyByteAfter(endAt) == kAckByte)
            return true;
    }
    return false;
}

bool IsDigits(const std::string& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "0" for a failed query, else 1 to 1023 without leading zeros.
bool IsDeviceVersion(const std::string& text)
{
    if (text == "0")
        return true;
    return IsDigits(text) && text.size() <= 4 && text[0] != '0' && std::stoi(text) <= 1023;
}

Broken CheckVersionQuery(const CTesselDlg& dlg, const CMemoryWindow& wnd, const Transcript& t, bool connected)
{
    REQUIRE(wnd.Text(IDC_STATUS) == (connected ? "Connected!" : "Disconnected!"), "status text and result differ");
    REQUIRE(!connected || AcknowledgedSession(t, "UIV", {}), "connected without an acknowledged UI query");
    REQUIRE(dlg.Device().model == 0 || FindDeviceModel(dlg.Device().model), "an unknown device model");
    for (const std::string* text : {&dlg.Device().ui, &dlg.Device().rd, &dlg.Device().gps})
        REQUIRE(text->empty() || IsDeviceVersion(*text), "a device version text outside 0-1023");
    const std::string date = wnd.Text(IDC_DEV_DB_DATE);
    REQUIRE(date == ",---" || date == ",000" ||
                (date.size() == 11 && IsValidDateText(date.substr(1, 4) + date.substr(6, 2) + date.substr(9, 2))),
            "a database date text that is no checked date");
    return nullptr;
}

Broken CheckDownload(const CSerialPort& port, const std::vector<std::string>& messages, const Transcript& t,
                     const ScenarioPackage& pkg)
{
    REQUIRE(messages.size() == 1, "a download ends with exactly one message box");
    const std::string& outcome = messages.back();
    REQUIRE(outcome == "Download completed!" || outcome == kDownloadFailedText, "an unexpected download message");
    REQUIRE(outcome != "Download completed!" || AcknowledgedSession(t, pkg.command, pkg.payload),
            "a download reported complete that the device did not acknowledge");
    REQUIRE(!port.IsOpen(), "the port stayed open");
    return nullptr;
}

// With FUZZ_TRACE set in the environment, each input's outcome and what went
// over the line are printed: for looking into a finding.
void Trace(const std::string& outcome, const Transcript& t)
{
    if (!std::getenv("FUZZ_TRACE"))
        return;
    std::fprintf(stderr, "outcome: %s\n", outcome.c_str());
    const auto hex = [](const std::vector<uint8_t>& bytes) {
        std::string text;
        for (uint8_t b : bytes) {
            char cell[4];
            std::snprintf(cell, sizeof cell, b >= 'A' && b <= 'Z' ? " %c" : " %02x", b);
            text += cell;
        }
        return text;
    };
    std::size_t reply = 0;
    for (std::size_t i = 0; i < t.sessions.size(); ++i) {
        const std::size_t end = i + 1 < t.sessions.size() ? t.sessions[i + 1] : t.host.size();
        std::fprintf(stderr, "session %zu\n", i);
        for (std::size_t from = t.sessions[i]; from < end;) {
            std::size_t to = end;
            while (reply < t.sent.size() && t.sent[reply].hostCount <= from)
                ++reply;
            if (reply < t.sent.size())
                to = std::min(end, t.sent[reply].hostCount);
            std::fprintf(stderr, "  host:%s\n", hex({t.host.begin() + from, t.host.begin() + to}).c_str());
            if (reply < t.sent.size() && t.sent[reply].hostCount == to)
                std::fprintf(stderr, "  device:%s\n", hex(t.sent[reply].bytes).c_str());
            from = to;
        }
    }
}

const ScenarioPackage& PackageOf(Scenario scenario)
{
    static ScenarioPackage packages[kScenarioCount];
    static bool built[kScenarioCount] = {};
    const auto i = static_cast<std::size_t>(scenario);
    if (!built[i]) {
        packages[i] = BuildScenarioPackage(scenario);
        built[i] = true;
    }
    return packages[i];
}

// One run of the input's scenario against a new device: the broken
// invariant, or nothing.
Broken RunOnce(const HostileSetup& setup, const uint8_t* script, size_t size)
{
    static const ScratchFolder scratch;
    const std::string port = scratch.Path("port");

    CMemoryWindow wnd;
    CTesselDlg dlg(wnd);
    dlg.Search().SetPortListSource([port] { return std::vector<std::string>{port}; });
    ScriptedDevice device(DecodeScript(script, size));
    if (!device.Start(port)) {
        std::fprintf(stderr, "cannot make the device's terminal\n");
        std::abort();
    }

    const auto start = Clock::now();
    if (setup.scenario == Scenario::VersionQuery) {
        const bool connected = dlg.ReadDeviceVersions();
        const auto elapsed = Clock::now() - start;
        device.Stop();
        Trace(connected ? "connected" : "disconnected", device.GetTranscript());
        REQUIRE(elapsed < kQueryBound, "the version query outlasted its time limits");
        return CheckVersionQuery(dlg, wnd, device.GetTranscript(), connected);
    }

    const ScenarioPackage& pkg = PackageOf(setup.scenario);
    dlg.SetFilePath(scratch.Write("package.bin", pkg.file.data(), pkg.file.size()));
    dlg.ParsePackage();
    DeviceValues deviceValues;
    deviceValues.model = 3;
    FixedSink sink(setup.recoveryMode);
    MessageView view;
    RunAndShowDownload(dlg.Port(), dlg.Search(),
                       MakeDownloadRequest(dlg.FilePath(), dlg.Package(), deviceValues, {}, false), sink, view);
    const std::vector<std::string>& messages = view.messages;
    const auto elapsed = Clock::now() - start;
    device.Stop();
    Trace(messages.back(), device.GetTranscript());
    REQUIRE(elapsed < kDownloadBound, "the download outlasted its time limits");
    return CheckDownload(dlg.Port(), messages, device.GetTranscript(), pkg);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const HostileSetup setup = HostileSetup::Decode(data[0]);
    Broken broken = nullptr;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        broken = RunOnce(setup, data + 1, size - 1);
        if (!broken)
            return 0;
    }
    std::fprintf(stderr, "invariant broken on each of %d runs: %s\n", kAttempts, broken);
    std::abort();
}
