#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "TestPackages.h"
#include "support/DeviceFixture.h"
#include "support/TempFiles.h"
#include "ui/TesselDlg.h"

// What one Start Download left behind.
struct DownloadOutcome {
    bool finished = false;                      // the thread ended within the test's generous bound
    std::vector<RecordingWindow::Event> events; // window operations from the command on
    std::vector<std::string> messages;          // message boxes, in order
    std::chrono::milliseconds elapsed{};
    // From the moment the device's port was seen gone to the end of the run.
    std::optional<std::chrono::milliseconds> sincePortVanished;
    std::string Message() const { return messages.empty() ? std::string() : messages.back(); }
    bool ErrorIcon() const;
    // Progress positions set while each phase text stood, keyed by that text
    // ("" before the first phase text).
    std::vector<std::pair<std::string, std::vector<int>>> PositionsByPhase() const;
};

// A simulated device, the dialog (with its message map) searching only that
// device's port, and a temporary current directory for the test log.
class DownloadHarness : public DeviceFixture<CTesselDlg> {
public:
    explicit DownloadHarness(const devsim::Config& config = {}, const std::vector<devsim::Fault>& faults = {});

    // Writes the package and lets the dialog inspect it as the file-name box does.
    void Choose(const std::vector<uint8_t>& bytes, const std::string& name = "package.bin");
    // Presses Start Download and pumps until the download thread has ended.
    DownloadOutcome Download(bool recoveryMode = false);
    // The phase commands the device has received, in order.
    std::vector<std::string> PhaseCommands() const;

    ScopedTempCwd cwd;
};

// The device config, changed so that a completed download installs the
// versions of the given package.
devsim::Config DeviceUpdatingTo(const pack::PackageSpec& spec, devsim::Config config = {});
