// The port shared by the interface thread, the watcher and the download: one
// user at a time, no deadlock while a worker waits on the interface thread,
// and no update lost when they all run together.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "AutoConnectFixture.h"

namespace {

bool IsButtonEnabling(const RecordingWindow::Event& e)
{
    return e.op == "enable" && e.value != 0 &&
           (e.id == IDC_START_DOWNLOAD || e.id == IDC_OPEN || e.id == IDC_READ_VERSION || e.id == IDC_CLOSE);
}

// Index of the first message box event at or after `from`.
std::size_t NextMessage(const RecordingWindow& wnd, std::size_t from)
{
    while (from < wnd.events.size() && wnd.events[from].op != "message")
        ++from;
    return from;
}

// Pumps until the watcher has begun reading the device: it then holds the
// port and waits for the interface thread to carry out its next window call.
bool PumpUntilWatcherReads(WatcherFixture& f)
{
    return f.PumpUntil([&] {
        return std::any_of(f.wnd.events.begin(), f.wnd.events.end(),
                           [](const auto& e) { return e.op == "enable" && e.id == IDC_READ_VERSION && e.value == 0; });
    });
}

// A command given on the interface thread while a watcher read holds the port
// and waits for the interface thread: the command waits for the read to end,
// carrying out the watcher's window calls meanwhile, and only then uses the
// port.
struct CommandCase {
    const char* name;
    bool boxChecked; // the box's state when the command is given
    int command;
    std::vector<int> texts; // the controls written from the command on, in order
};

// What a version read writes, in order, for a device of model 3.
const std::vector<int> kReadTexts{IDC_DEV_UI_VER,  IDC_DEV_MODEL,   IDC_DEV_RD_VER,
                                  IDC_DEV_GPS_VER, IDC_DEV_DB_DATE, IDC_STATUS};

std::vector<int> Concat(std::vector<int> a, const std::vector<int>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const CommandCase kCommandCases[] = {
    // The watcher's read, then the command's own.
    {"Read Version with the box unchecked", false, IDC_READ_VERSION, Concat(kReadTexts, kReadTexts)},
    // The watcher's read, then the first phase of the download.
    {"Start Download with the box checked", true, IDC_START_DOWNLOAD, Concat(kReadTexts, {IDC_PHASE_TEXT})},
};

TEST(Concurrency, CommandDuringWatcherReadWaitsWithoutDeadlock)
{
    for (const CommandCase& c : kCommandCases) {
        SCOPED_TRACE(c.name);
        WatcherFixture f;
        f.ChoosePackage();
        f.ClickAutoConnect(true);
        ASSERT_TRUE(PumpUntilWatcherReads(f));
        if (!c.boxChecked)
            f.ClickAutoConnect(false);

        const std::size_t messages = f.wnd.messages.size();
        const std::size_t commandGiven = f.wnd.events.size();
        {
            Watchdog watchdog("a command during a watcher read");
            f.dlg.OnCommand(c.command, BN_CLICKED);
        }
        const std::size_t commandReturned = f.wnd.events.size();
        if (c.command == IDC_START_DOWNLOAD) {
            // The watcher's read ended before the command took the controls,
            // and nothing gives them back before the download's message.
            for (int id : {IDC_START_DOWNLOAD, IDC_OPEN, IDC_READ_VERSION, IDC_CLOSE})
                EXPECT_FALSE(f.wnd.IsEnabled(id)) << id;
            ASSERT_TRUE(f.PumpUntil([&] { return f.wnd.messages.size() > messages && f.RunEnded(); }));
            EXPECT_EQ(f.wnd.messages.back(), "Download completed!");
            const std::size_t message = NextMessage(f.wnd, commandReturned);
            for (std::size_t i = commandReturned; i < message; ++i)
                EXPECT_FALSE(IsButtonEnabling(f.wnd.events[i])) << "event " << i;
        }
        std::vector<int> written;
        for (std::size_t i = commandGiven; i < f.wnd.events.size() && written.size() < c.texts.size(); ++i)
            if (f.wnd.events[i].op == "text")
                written.push_back(f.wnd.events[i].id);
        EXPECT_EQ(written, c.texts);
    }
}

// A Read Version command that reaches the interface thread just after Start
// Download (an ending watcher sends one when the box is unchecked) must not
// take the port before the download thread: the download runs with its
// buttons disabled and the device is read only by Start Download itself and
// after the success.
TEST(Concurrency, ReadVersionQueuedBehindStartDownloadStaysOut)
{
    WatcherFixture f;
    f.ChoosePackage();
    const int readsBefore = f.DeviceReads();
    const std::size_t messages = f.wnd.messages.size();
    f.dlg.OnCommand(IDC_START_DOWNLOAD, BN_CLICKED);
    const std::size_t commandReturned = f.wnd.events.size();
    {
        Watchdog watchdog("a Read Version command behind Start Download");
        f.dlg.OnCommand(IDC_READ_VERSION, BN_CLICKED);
    }
    ASSERT_TRUE(f.PumpUntil([&] { return f.wnd.messages.size() > messages && f.RunEnded(); }));
    EXPECT_EQ(f.wnd.messages.back(), "Download completed!");
    const std::size_t message = NextMessage(f.wnd, commandReturned);
    for (std::size_t i = commandReturned; i < message; ++i)
        EXPECT_FALSE(IsButtonEnabling(f.wnd.events[i])) << "event " << i;
    EXPECT_EQ(f.DeviceReads(), readsBefore + 2);
    EXPECT_EQ(ReadDeviceGroup(f.wnd), kUpdatedShown);
}

// The texts a full read of the device shows.
DeviceGroup ShownFor(const devsim::Config& config)
{
    char ui[8], rd[8], gps[8];
    std::snprintf(ui, sizeof ui, "%03u.", config.uiVersion);
    std::snprintf(rd, sizeof rd, "%03u.", config.rdVersion);
    std::snprintf(gps, sizeof gps, "%03u", config.gpsVersion);
    return {"Connected!", "KZT5", ui, rd, gps, ",2019/05/22"};
}

// The user clicks the box, Read Version and Start Download (when enabled) at
// random moments while the device comes and goes. Nothing may deadlock, no
// query may give the buttons back during a download, and once everything has
// settled the window shows what the device reports.
TEST(Concurrency, WatcherReadVersionAndDownloadsTogether)
{
    WatcherFixture f;
    f.ChoosePackage();
    Watchdog watchdog("the mixed run", std::chrono::seconds(240));
    std::mt19937 random(20261216);
    bool checked = false, plugged = true;
    std::vector<std::size_t> downloadsFrom; // event index after each Start Download
    const auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(20);

    while (std::chrono::steady_clock::now() < stop) {
        switch (random() % 8) {
        case 0:
        case 1:
            checked = !checked;
            f.ClickAutoConnect(checked);
            break;
        case 2:
        case 3:
            if (f.wnd.IsEnabled(IDC_READ_VERSION))
                f.dlg.OnCommand(IDC_READ_VERSION, BN_CLICKED);
            break;
        case 4:
        case 5:
            if (f.wnd.IsEnabled(IDC_START_DOWNLOAD) && f.dlg.Busy() == 0) {
                f.wnd.checks[IDC_RECOVERY_MODE] = random() % 2 == 0;
                const std::size_t messages = f.wnd.messages.size();
                f.dlg.OnCommand(IDC_START_DOWNLOAD, BN_CLICKED);
                downloadsFrom.push_back(f.wnd.events.size());
                // Until the download holds the port (it sizes the progress bar
                // then) or has ended early.
                ASSERT_TRUE(f.PumpUntil([&] {
                    return f.wnd.messages.size() > messages ||
                           std::any_of(f.wnd.events.begin() + static_cast<std::ptrdiff_t>(downloadsFrom.back()),
                                       f.wnd.events.end(), [](const auto& e) { return e.op == "range"; });
                }));
            }
            break;
        case 6:
            plugged ? f.device.Unplug() : f.device.Plug();
            plugged = !plugged;
            break;
        default: break;
        }
        f.wnd.PumpUntil([] { return false; }, std::chrono::milliseconds(random() % 300));
    }

    // Settle: device present, box checked, a read asked for.
    f.device.Plug();
    if (!checked)
        f.ClickAutoConnect(true);
    ASSERT_TRUE(f.PumpUntil([&] { return f.dlg.Busy() == 0; }));
    f.dlg.OnCommand(IDC_READ_VERSION, BN_CLICKED);
    const DeviceGroup expected = ShownFor(f.device.GetConfig());
    EXPECT_TRUE(f.PumpUntil([&] { return ReadDeviceGroup(f.wnd) == expected; }))
        << ::testing::PrintToString(ReadDeviceGroup(f.wnd));
    EXPECT_TRUE(f.dlg.WatcherRunning());
    f.ClickAutoConnect(false);
    ASSERT_TRUE(f.PumpUntilNoWorker());
    EXPECT_EQ(ReadDeviceGroup(f.wnd), expected);
    for (int id : {IDC_START_DOWNLOAD, IDC_OPEN, IDC_READ_VERSION, IDC_CLOSE})
        EXPECT_TRUE(f.wnd.IsEnabled(id)) << id;
    EXPECT_TRUE(f.wnd.closeEnabled);

    // While each download ran, nothing gave the buttons back or wrote the status.
    for (std::size_t from : downloadsFrom) {
        const std::size_t message = NextMessage(f.wnd, from);
        for (std::size_t i = from; i < message; ++i) {
            const auto& e = f.wnd.events[i];
            EXPECT_FALSE(IsButtonEnabling(e)) << "event " << i;
            EXPECT_FALSE(e.op == "text" && e.id == IDC_STATUS) << "event " << i << " " << e.text;
        }
    }
    ::testing::Test::RecordProperty("downloads", static_cast<int>(downloadsFrom.size()));
}

} // namespace
