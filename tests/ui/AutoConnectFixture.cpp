#include "AutoConnectFixture.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "pack/lib/PackageBuilder.h"
#include "settings/PrivateProfile.h"

namespace fs = std::filesystem;

namespace {

devsim::Config UpdatingDevice()
{
    devsim::Config config;
    config.uiAfterDownload = 11;
    config.rdAfterDownload = 12;
    config.gpsAfterDownload = 13;
    return config;
}

} // namespace

WatcherFixture::WatcherFixture(const std::vector<devsim::Fault>& faults)
    : DeviceFixture<CTesselDlg>(UpdatingDevice(), faults)
{
    EXPECT_TRUE(started);
    std::string pattern = (fs::temp_directory_path() / "fw-watcher-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        ADD_FAILURE() << "cannot make a temporary folder";
    // Copied after mkdtemp, which replaces the X characters in place.
    dir = pattern;
    dlg.SetSettingsPath((fs::path(dir) / "Marvex KZT3_5 Flashwright V1.01.ini").string());
    dlg.SetExitProcess([](int) { ADD_FAILURE() << "the process was ended"; });
}

WatcherFixture::~WatcherFixture()
{
    std::error_code error;
    fs::remove_all(dir, error);
}

void WatcherFixture::ClickAutoConnect(bool checked)
{
    wnd.SetCheck(IDC_AUTO_CONNECT, checked);
    dlg.OnCommand(IDC_AUTO_CONNECT, BN_CLICKED);
}

bool WatcherFixture::PumpUntil(const std::function<bool()>& done)
{
    return wnd.PumpUntil(done, kBound);
}

bool WatcherFixture::PumpUntilNoWorker()
{
    return PumpUntil([&] { return !dlg.WatcherRunning() && dlg.RunningWorkers() == 0; });
}

void WatcherFixture::ChoosePackage()
{
    pack::PackageSpec spec;
    // Versions 11, 12 and 13 match those in UpdatingDevice, so a completed download shows as
    // kUpdatedShown.
    spec.ui = pack::Image{pack::RandomBytes(700, 1), 11};
    spec.rd = pack::Image{pack::RandomBytes(600, 2), 12};
    spec.gps = pack::Image{pack::RandomBytes(1000, 3), 13};
    const pack::Built built = pack::BuildFirmwarePackage(spec);
    // A failed ASSERT leaves only this method; the calling test goes on unless it checks for fatal
    // failures.
    ASSERT_TRUE(built) << built.error;
    const std::string path = (fs::path(dir) / "package.bin").string();
    std::string error;
    ASSERT_TRUE(pack::WritePackageFile(path, built.bytes, &error)) << error;
    dlg.SetFilePath(path);
    dlg.ParsePackage();
    ASSERT_EQ(wnd.Text(IDC_PKG_MODEL), "KZT5");
}

std::string WatcherFixture::Download()
{
    // Counted before the click, so a message box from an earlier run is not taken for this one's.
    const std::size_t before = wnd.messages.size();
    dlg.OnCommand(IDC_START_DOWNLOAD, BN_CLICKED);
    if (!PumpUntil([&] { return wnd.messages.size() > before && RunEnded(); }))
        return {};
    return wnd.messages.back();
}

bool WatcherFixture::RunEnded() const
{
    // Busy clears first, then the buttons come back: a click then starts a clean run.
    return dlg.Busy() == 0 && wnd.IsEnabled(IDC_START_DOWNLOAD);
}

std::optional<WatcherFixture::State> WatcherFixture::PumpUntilState(const std::function<bool(const State&)>& done)
{
    std::optional<State> result;
    PumpUntil([&] {
        auto portLock = dlg.LockPort();
        State state{ReadDeviceGroup(wnd),
                    {dlg.Device().ui, dlg.Device().rd, dlg.Device().gps},
                    dlg.NeedsVersionRead(),
                    StatusTexts(),
                    DeviceReads()};
        if (!done(state))
            return false;
        result = std::move(state);
        return true;
    });
    return result;
}

std::string WatcherFixture::StoredAutoConnectState() const
{
    // A missing entry reads as empty. The limit of 10 leaves room for "Check Off", 9 characters.
    return GetPrivateProfileString("Auto Connect Check Box", "Auto Connect State", "", 10, dlg.SettingsPath());
}

int WatcherFixture::DeviceReads() const
{
    // A running total that includes reads made after downloads, so tests compare it with an
    // earlier count.
    return static_cast<int>(CommandsAmong(device.GetReceived(), {"RDV"}).size());
}

// The thread starts in the constructor and uses the other members, so m_thread has to stay
// declared last. The text behind what is not copied and must outlive the thread.
Watchdog::Watchdog(const char* what, std::chrono::seconds limit)
    : m_thread([this, what, limit] {
          std::unique_lock lock(m_mutex);
          if (!m_done.wait_for(lock, limit, [this] { return m_finished; })) {
              std::fprintf(stderr, "%s did not finish within %lld s: deadlock\n", what,
                           static_cast<long long>(limit.count()));
              std::abort();
          }
      })
{
}

Watchdog::~Watchdog()
{
    {
        // Setting the flag under the mutex keeps the notification from falling between the
        // thread's check and its sleep, which would make the join wait out the limit.
        std::lock_guard lock(m_mutex);
        m_finished = true;
    }
    m_done.notify_all();
    m_thread.join();
}
