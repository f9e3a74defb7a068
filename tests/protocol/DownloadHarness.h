#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "pack/lib/PackageBuilder.h"
#include "protocol/Download.h"
#include "support/DeviceFixture.h"
#include "ui/TesselDlg.h"

// The current directory moved to a fresh temporary folder while it lives.
class ScopedTempCwd {
public:
    ScopedTempCwd();
    ~ScopedTempCwd();
    ScopedTempCwd(const ScopedTempCwd&) = delete;
    ScopedTempCwd& operator=(const ScopedTempCwd&) = delete;
    const std::string& Path() const { return m_path; }
    // The file's contents; nullopt when it does not exist.
    std::optional<std::string> ReadFile(const std::string& name) const;

private:
    std::string m_previous;
    std::string m_path;
};

extern const char kFailedText[];
extern const char kCompletedText[];
// The phase commands, in the order the phases run (inline: the test tables
// of other files are initialised from it).
inline const std::vector<std::string> kPhaseCommands{"DUI", "RMU", "FSW", "UMV", "DBW"};

// What one Start Download left behind.
struct DownloadOutcome {
    bool finished = false;              // the thread ended within the test's generous bound
    std::vector<RecordingWindow::Event> events; // window operations from the command on
    std::vector<std::string> messages;  // message boxes, in order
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

// A sink that keeps nothing, with Recovery Mode on: the run's own result is
// what a test reads.
class QuietSink : public IDownloadSink {
public:
    void SetProgressRange(uint16_t) override {}
    void SetProgressPos(int) override {}
    void PhaseStarted(DownloadPhase) override {}
    void PhasesOver() override {}
    bool RecoveryMode() override { return true; }
};

// Packages used across the download tests.
pack::Image MakeImage(std::size_t size, uint32_t version, uint32_t seed);
// Sound data giving `packets` whole packets (the version record included).
pack::Sound MakeSound(int packets, uint32_t version, uint32_t seed);
pack::Database MakeDatabase(int packets, uint32_t date, uint32_t seed);
// UI, RD and GPS of two blocks each, sound of two packets, a database of four
// packets; versions 11, 12, 13, sound 14, date 20200102.
pack::PackageSpec SmallFullPackage();

// The device config, changed so that a completed download installs the
// versions of the given package.
devsim::Config DeviceUpdatingTo(const pack::PackageSpec& spec, devsim::Config config = {});
