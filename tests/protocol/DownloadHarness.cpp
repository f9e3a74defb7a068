#include "DownloadHarness.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "support/ProgramRun.h"

const char kFailedText[] =
    " D O W N L O A D  F A I L E D ! ! ! \r\n\r\n P l e a s e   r e t r y   a g a i n ,\r\n"
    " a f t e r   r e c o n n e c t   t h e   U S B   c a b l e .";
const char kCompletedText[] = "Download completed!";

namespace fs = std::filesystem;

ScopedTempCwd::ScopedTempCwd() : m_previous(fs::current_path().string())
{
    std::string pattern = (fs::temp_directory_path() / "fw-download-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        ADD_FAILURE() << "cannot make a temporary folder";
    m_path = pattern;
    fs::current_path(m_path);
}

ScopedTempCwd::~ScopedTempCwd()
{
    std::error_code error;
    fs::current_path(m_previous, error);
    fs::remove_all(m_path, error);
}

std::optional<std::string> ScopedTempCwd::ReadFile(const std::string& name) const
{
    return ReadWholeFile((fs::path(m_path) / name).string());
}

bool DownloadOutcome::ErrorIcon() const
{
    for (auto it = events.rbegin(); it != events.rend(); ++it)
        if (it->op == "message")
            return it->value != 0;
    return false;
}

std::vector<std::pair<std::string, std::vector<int>>> DownloadOutcome::PositionsByPhase() const
{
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
            std::error_code error;
            if (!vanished && !fs::exists(device.PortPath(), error))
                vanished = std::chrono::steady_clock::now();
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

pack::Image MakeImage(std::size_t size, uint32_t version, uint32_t seed)
{
    pack::Image image;
    image.bytes = pack::RandomBytes(size, seed);
    image.version = version;
    return image;
}

pack::Sound MakeSound(int packets, uint32_t version, uint32_t seed)
{
    return {pack::RandomBytes(1024 * static_cast<std::size_t>(packets) - kSoundVersionRecordSize, seed), version};
}

pack::Database MakeDatabase(int packets, uint32_t date, uint32_t seed)
{
    pack::Database db;
    db.data = pack::RandomBytes(128 * static_cast<std::size_t>(packets), seed);
    db.keyWord = 0x1234;
    db.dateWord = date;
    return db;
}

pack::PackageSpec SmallFullPackage()
{
    pack::PackageSpec spec;
    spec.ui = MakeImage(700, 11, 1);
    spec.rd = MakeImage(600, 12, 2);
    spec.gps = MakeImage(1000, 13, 3);
    spec.sound = MakeSound(2, 14, 4);
    spec.db = MakeDatabase(4, 20200102, 5);
    return spec;
}

devsim::Config DeviceUpdatingTo(const pack::PackageSpec& spec, devsim::Config config)
{
    config.uiAfterDownload = static_cast<uint16_t>(spec.ui ? spec.ui->version : 0);
    config.rdAfterDownload = static_cast<uint16_t>(spec.rd ? spec.rd->version : 0);
    config.gpsAfterDownload = static_cast<uint16_t>(spec.gps ? spec.gps->version : 0);
    return config;
}
