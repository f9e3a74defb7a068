/*
 * Runs a firmware download through the dialog against a simulated device and reports what that run
 * did. Choose must come before Download, since it stores the package and has the dialog parse it.
 * Download then starts the run, pumps the window until it ends, and cuts this run's events out of
 * the window's growing record for DownloadOutcome to interpret.
 */
#include "DownloadHarness.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "support/ProgramRun.h"

namespace fs = std::filesystem;

bool DownloadOutcome::ErrorIcon() const
{
    // Searched from the newest event, so the last message box decides.
    for (auto it = events.rbegin(); it != events.rend(); ++it)
        if (it->op == "message")
            return it->value != 0;
    return false;
}

std::vector<std::pair<std::string, std::vector<int>>> DownloadOutcome::PositionsByPhase() const
{
    // The unnamed first entry keeps back() valid for positions set before any phase text.
    // Positions 5, then text "A", then 10 and 20 give {"", {5}}, {"A", {10, 20}}; a repeated text
    // opens a new entry.
    std::vector<std::pair<std::string, std::vector<int>>> phases{{"", {}}};
    for (const auto& e : events) {
        if (e.op == "text" && e.id == IDC_PHASE_TEXT)
            phases.push_back({e.text, {}});
        else if (e.op == "pos")
            phases.back().second.push_back(e.value);
    }
    return phases;
}

DownloadHarness::DownloadHarness(const devsim::Config& config, const std::vector<devsim::Fault>& faults)
    : DeviceFixture<CTesselDlg>(config, faults)
{
}

void DownloadHarness::Choose(const std::vector<uint8_t>& bytes, const std::string& name)
{
    const std::string path = (fs::path(cwd.Path()) / name).string();
    std::string error;
    // A failed write returns from here, leaving the dialog's path and parsed package as they were.
    ASSERT_TRUE(pack::WritePackageFile(path, bytes, &error)) << error;
    dlg.SetFilePath(path);
    dlg.ParsePackage();
}

DownloadOutcome DownloadHarness::Download(bool recoveryMode)
{
    wnd.checks[IDC_RECOVERY_MODE] = recoveryMode;
    const std::size_t firstEvent = wnd.events.size();
    const std::size_t firstMessage = wnd.messages.size();
    const auto start = std::chrono::steady_clock::now();

    dlg.OnBnClickedStartDownload();
    DownloadOutcome outcome;
    std::optional<std::chrono::steady_clock::time_point> vanished;
    // Every way out of a download shows a message and clears the busy flag.
    outcome.finished = wnd.PumpUntil(
        [&] {
            // The error_code overload keeps a failed lookup from throwing. Only the first
            // disappearance is timed, even if the port returns.
            std::error_code error;
            if (!vanished && !fs::exists(device.PortPath(), error))
                vanished = std::chrono::steady_clock::now();
            // Counting from firstMessage keeps an earlier run's message from ending this wait.
            return wnd.messages.size() > firstMessage && dlg.Busy() == 0;
        },
        std::chrono::minutes(3));
    const auto end = std::chrono::steady_clock::now();
    outcome.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(end - start);
    if (vanished)
        outcome.sincePortVanished = std::chrono::duration_cast<std::chrono::milliseconds>(end - *vanished);
    if (outcome.finished)
        dlg.WaitForWorkers();
    outcome.events.assign(wnd.events.begin() + static_cast<std::ptrdiff_t>(firstEvent), wnd.events.end());
    outcome.messages.assign(wnd.messages.begin() + static_cast<std::ptrdiff_t>(firstMessage), wnd.messages.end());
    return outcome;
}

std::vector<std::string> DownloadHarness::PhaseCommands() const
{
    return CommandsAmong(device.GetReceived(), kPhaseCommands);
}

devsim::Config DeviceUpdatingTo(const pack::PackageSpec& spec, devsim::Config config)
{
    // A part missing from the spec is set to 0.
    config.uiAfterDownload = static_cast<uint16_t>(spec.ui ? spec.ui->version : 0);
    config.rdAfterDownload = static_cast<uint16_t>(spec.rd ? spec.rd->version : 0);
    config.gpsAfterDownload = static_cast<uint16_t>(spec.gps ? spec.gps->version : 0);
    return config;
}
