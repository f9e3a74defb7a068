// The auto connect box and its watcher against the simulated device: what
// each pass shows, when the versions are read, and how the watcher ends.
//
// A search listens for the device's beacon for a few tens of milliseconds,
// so on a heavily loaded machine a pass may miss a device that is there. The
// expectations allow for such misses: a missed pass shows "Searching...."
// and asks for a new read, exactly as an unplugged device would.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "AutoConnectFixture.h"
#include "engine/DownloadSteps.h"
#include "support/DialogStates.h"

using devsim::Fault;
using devsim::FaultKind;
using devsim::Step;
using State = WatcherFixture::State;

namespace {

const char kSearching[] = "Searching....";

// The texts of one pass that misses the device, in the order written.
const std::vector<std::pair<int, std::string>> kGonePass{{IDC_STATUS, kSearching}, {IDC_DEV_MODEL, "___"},
                                                         {IDC_DEV_RD_VER, "___."}, {IDC_DEV_UI_VER, "___."},
                                                         {IDC_DEV_GPS_VER, "___"}, {IDC_DEV_DB_DATE, ",---"}};

std::vector<std::pair<int, std::string>> TextEvents(const RecordingWindow& wnd, std::size_t from = 0)
{
    std::vector<std::pair<int, std::string>> texts;
    for (std::size_t i = from; i < wnd.events.size(); ++i)
        if (wnd.events[i].op == "text")
            texts.emplace_back(wnd.events[i].id, wnd.events[i].text);
    return texts;
}

// Version reads begun in the window (the caller disables Read Version first).
int ReadsBegun(const RecordingWindow& wnd, std::size_t from = 0)
{
    return static_cast<int>(
        std::count_if(wnd.events.begin() + static_cast<std::ptrdiff_t>(from), wnd.events.end(),
                      [](const auto& e) { return e.op == "enable" && e.id == IDC_READ_VERSION && e.value == 0; }));
}

// Each pass writes the status once. The reads that passes with these statuses
// owe: every pass that finds the device, or (reads that succeed) only the
// first one and each one after a missed pass.
int ReadsOwed(const std::vector<std::string>& statuses, bool everyFoundPass)
{
    int reads = 0;
    bool missed = true;
    for (const std::string& status : statuses) {
        const bool found = status != kSearching;
        if (found && (missed || everyFoundPass))
            ++reads;
        missed = !found;
    }
    return reads;
}

enum class Reads { None, Once, EveryPass };

struct DeviceCase {
    const char* name;
    void (*prepare)(devsim::SimDevice&);
    std::vector<Fault> faults;
    DeviceGroup shown; // after some passes
    DeviceTexts texts; // the dialog's device version texts
    Reads reads;
};

const DeviceCase kDeviceCases[] = {
    {"port gone", [](devsim::SimDevice& d) { d.Unplug(); }, {}, kGoneShown, {"0", "0", "0"}, Reads::None},
    {"device silent",
     [](devsim::SimDevice& d) { d.SetBeaconing(false); },
     {},
     kGoneShown,
     {"0", "0", "0"},
     Reads::None},
    {"device present", [](devsim::SimDevice&) {}, {}, kDeviceShown, {"5", "6", "7"}, Reads::Once},
    {"device failing the read",
     [](devsim::SimDevice&) {},
     {Fault{"UIV", Step::Answer, FaultKind::Silent, -1}},
     {"Disconnected!", "___", "___.", "006.", "007", ",2019/05/22"},
     {"0", "6", "7"},
     Reads::EveryPass},
};

TEST(AutoConnect, EachPassFollowsTheDevice)
{
    for (const DeviceCase& c : kDeviceCases) {
        SCOPED_TRACE(c.name);
        WatcherFixture f(c.faults);
        c.prepare(f.device);
        f.ClickAutoConnect(true);
        EXPECT_EQ(f.StoredAutoConnectState(), "Check On");
        const auto state =
            f.PumpUntilState([&](const State& s) { return s.statuses.size() >= 3 && s.shown == c.shown; });
        ASSERT_TRUE(state) << ::testing::PrintToString(ReadDeviceGroup(f.wnd));

        EXPECT_EQ(state->texts, c.texts);
        EXPECT_EQ(state->needVersionRead, c.reads == Reads::Once ? 0 : 1);
        const int owed = c.reads == Reads::None ? 0 : ReadsOwed(state->statuses, c.reads == Reads::EveryPass);
        EXPECT_EQ(ReadsBegun(f.wnd), owed);
        EXPECT_EQ(state->deviceReads, owed);
        if (c.reads == Reads::None) {
            std::vector<std::pair<int, std::string>> expected;
            for (std::size_t i = 0; i < state->statuses.size(); ++i)
                expected.insert(expected.end(), kGonePass.begin(), kGonePass.end());
            EXPECT_EQ(TextEvents(f.wnd), expected);
        }
    }
}

// Plugged in, pulled and put back while the box stays checked.
TEST(AutoConnect, ReadsTheDeviceEachTimeItIsPluggedIn)
{
    WatcherFixture f;
    f.device.Unplug();
    f.ClickAutoConnect(true);
    ASSERT_TRUE(f.PumpUntilState([](const State& s) { return s.shown == kGoneShown; }));

    const std::size_t plugged = f.wnd.events.size();
    f.device.Plug();
    auto state = f.PumpUntilState([](const State& s) { return s.shown == kDeviceShown; });
    ASSERT_TRUE(state);
    EXPECT_EQ(state->texts, (DeviceTexts{"5", "6", "7"}));
    // The read: three buttons disabled in order, enabled again by the query.
    std::vector<std::pair<int, int>> enables;
    for (std::size_t i = plugged; i < f.wnd.events.size(); ++i)
        if (f.wnd.events[i].op == "enable")
            enables.emplace_back(f.wnd.events[i].id, f.wnd.events[i].value);
    const std::vector<std::pair<int, int>> expectedEnables{
        {IDC_START_DOWNLOAD, 0}, {IDC_OPEN, 0},           {IDC_READ_VERSION, 0}, {IDC_READ_VERSION, 1},
        {IDC_OPEN, 1},           {IDC_START_DOWNLOAD, 1}, {IDC_CLOSE, 1}};
    EXPECT_EQ(enables, expectedEnables);

    // Later passes only confirm the connection.
    const std::size_t passes = state->statuses.size();
    state =
        f.PumpUntilState([&](const State& s) { return s.statuses.size() >= passes + 2 && s.shown == kDeviceShown; });
    ASSERT_TRUE(state);
    EXPECT_EQ(state->deviceReads, ReadsOwed(state->statuses, false));

    f.device.Unplug();
    state = f.PumpUntilState([](const State& s) { return s.shown == kGoneShown; });
    ASSERT_TRUE(state);
    EXPECT_EQ(state->texts, (DeviceTexts{"0", "0", "0"}));
    const int readsBefore = state->deviceReads;

    f.device.Plug();
    state = f.PumpUntilState([&](const State& s) { return s.deviceReads > readsBefore && s.shown == kDeviceShown; });
    ASSERT_TRUE(state);
    EXPECT_EQ(state->texts, (DeviceTexts{"5", "6", "7"}));
    EXPECT_EQ(f.dlg.RunningWorkers(), 1);
}

// Unchecking the box: the watcher ends once no download runs, and exactly one
// full version read follows the click: the watcher's own, or the completed
// download's (after which the watcher sends none).
struct UncheckCase {
    const char* name;
    bool download;
    std::vector<Fault> faults;
    bool completes; // how the download ends
    DeviceGroup shown;
};

const UncheckCase kUncheckCases[] = {
    {"while idle", false, {}, false, kDeviceShown},
    {"during a download that completes", true, {}, true, kUpdatedShown},
    {"during a download that fails", true, {Fault{"DUI", Step::Answer, FaultKind::WrongWord}}, false, kDeviceShown},
};

TEST(AutoConnect, UncheckingEndsTheWatcherWithOneVersionRead)
{
    for (const UncheckCase& c : kUncheckCases) {
        SCOPED_TRACE(c.name);
        WatcherFixture f(c.faults);
        if (c.download)
            f.ChoosePackage();
        f.ClickAutoConnect(true);
        // Connected, with no read due: the pass under way cannot read.
        const auto state =
            f.PumpUntilState([](const State& s) { return s.shown == kDeviceShown && !s.needVersionRead; });
        ASSERT_TRUE(state);

        std::size_t downloadStarted = 0, downloadEnded = 0;
        if (c.download) {
            const std::size_t messages = f.wnd.messages.size();
            f.dlg.OnCommand(IDC_START_DOWNLOAD, BN_CLICKED);
            downloadStarted = f.wnd.events.size();
            f.ClickAutoConnect(false);
            ASSERT_TRUE(f.PumpUntil([&] { return f.wnd.messages.size() > messages && f.RunEnded(); }));
            EXPECT_EQ(f.wnd.messages.back() == "Download completed!", c.completes) << f.wnd.messages.back();
            downloadEnded = static_cast<std::size_t>(
                std::find_if(f.wnd.events.begin() + static_cast<std::ptrdiff_t>(downloadStarted), f.wnd.events.end(),
                             [](const auto& e) { return e.op == "message"; }) -
                f.wnd.events.begin());
        } else {
            f.ClickAutoConnect(false);
        }
        EXPECT_EQ(f.StoredAutoConnectState(), "Check Off");
        ASSERT_TRUE(f.PumpUntilNoWorker());

        EXPECT_EQ(f.DeviceReads(), state->deviceReads + 1);
        EXPECT_EQ(ReadDeviceGroup(f.wnd), c.shown);
        // While the download ran, the watcher left the window alone.
        for (std::size_t i = downloadStarted; i < downloadEnded; ++i)
            EXPECT_FALSE(f.wnd.events[i].op == "text" && f.wnd.events[i].id == IDC_STATUS) << i;
        for (int id : {IDC_START_DOWNLOAD, IDC_OPEN, IDC_READ_VERSION, IDC_CLOSE})
            EXPECT_TRUE(f.wnd.IsEnabled(id)) << id;
    }
}

TEST(AutoConnect, UncheckAndCheckAgainKeepsTheSameWatcher)
{
    WatcherFixture f;
    f.ClickAutoConnect(true);
    const auto state = f.PumpUntilState([](const State& s) { return s.shown == kDeviceShown; });
    ASSERT_TRUE(state);
    DialogStates::SetDownloadCompleted(f.dlg);

    f.ClickAutoConnect(false);
    f.ClickAutoConnect(true);
    EXPECT_EQ(f.dlg.DownloadCompleted(), 0);
    EXPECT_EQ(f.StoredAutoConnectState(), "Check On");
    int mostWorkers = 0;
    ASSERT_TRUE(f.PumpUntilState([&](const State& s) {
        mostWorkers = std::max(mostWorkers, f.dlg.RunningWorkers());
        return s.statuses.size() >= state->statuses.size() + 3 && s.shown == kDeviceShown;
    }));
    EXPECT_EQ(mostWorkers, 1);
    EXPECT_TRUE(f.dlg.WatcherRunning());
}

// The box is checked again while the ending watcher's Read Version command
// runs, before the watcher has given up its claim: the click starts no second
// watcher, and the ending one goes on.
class CheckDuringReadVersion : public ICommandTarget {
public:
    explicit CheckDuringReadVersion(WatcherFixture& f) : m_f(f) {}
    void OnCommand(int id, int notifyCode) override
    {
        m_f.dlg.OnCommand(id, notifyCode);
        if (id == IDC_READ_VERSION && !m_done) {
            m_done = true;
            m_f.ClickAutoConnect(true);
        }
    }
    bool Done() const { return m_done; }

private:
    WatcherFixture& m_f;
    bool m_done = false;
};

TEST(AutoConnect, CheckingWhileTheWatcherEndsLeavesOneRunning)
{
    WatcherFixture f;
    f.ClickAutoConnect(true);
    const auto connected = f.PumpUntilState([](const State& s) { return s.shown == kDeviceShown; });
    ASSERT_TRUE(connected);

    CheckDuringReadVersion target(f);
    f.wnd.SetCommandTarget(&target);
    f.ClickAutoConnect(false);
    ASSERT_TRUE(f.PumpUntil([&] { return target.Done(); }));
    f.wnd.SetCommandTarget(&f.dlg);
    const int readsAtEnd = f.DeviceReads(); // the ending watcher's full read included

    // The watcher goes on and reads the device as a new watcher would.
    int mostWorkers = 0;
    const auto state = f.PumpUntilState([&](const State& s) {
        mostWorkers = std::max(mostWorkers, f.dlg.RunningWorkers());
        return s.deviceReads > readsAtEnd && s.shown == kDeviceShown;
    });
    ASSERT_TRUE(state);
    EXPECT_EQ(mostWorkers, 1);
    EXPECT_TRUE(f.dlg.WatcherRunning());
    EXPECT_EQ(f.dlg.AutoConnect(), 1);
    ASSERT_TRUE(f.PumpUntilState([&](const State& s) { return s.statuses.size() >= state->statuses.size() + 2; }));
    EXPECT_EQ(f.dlg.RunningWorkers(), 1);
}

// After a download completed with the box checked, its own version read
// stands: the watcher reads nothing and writes nothing, even when Read
// Version is pressed, until a search has missed the device and found it again.
TEST(AutoConnect, CompletedDownloadKeepsItsVersionReadUntilTheDeviceReturns)
{
    WatcherFixture f;
    f.ChoosePackage();
    f.ClickAutoConnect(true);
    ASSERT_TRUE(f.PumpUntilState([](const State& s) { return s.shown == kDeviceShown; }));

    ASSERT_EQ(f.Download(), "Download completed!");
    EXPECT_EQ(ReadDeviceGroup(f.wnd), kUpdatedShown);
    EXPECT_EQ(f.dlg.DownloadCompleted(), 1);
    const int readsAfterDownload = f.DeviceReads();

    f.dlg.OnCommand(IDC_READ_VERSION, BN_CLICKED);
    const std::size_t pressed = f.wnd.events.size();
    const int searches = f.Searches();
    ASSERT_TRUE(f.PumpUntil([&] { return f.Searches() >= searches + 3; }));
    // Nothing before a missed search, if one happened at all.
    const auto texts = TextEvents(f.wnd, pressed);
    const auto firstMiss =
        std::find(texts.begin(), texts.end(), std::make_pair(int(IDC_STATUS), std::string(kSearching)));
    if (firstMiss == texts.end()) {
        EXPECT_EQ(f.wnd.events.size(), pressed) << "the watcher wrote to the window";
        EXPECT_EQ(f.DeviceReads(), readsAfterDownload);
    } else {
        EXPECT_EQ(firstMiss, texts.begin());
    }

    f.device.Unplug();
    ASSERT_TRUE(f.PumpUntilState([](const State& s) { return s.shown == kGoneShown; }));
    EXPECT_EQ(f.dlg.DownloadCompleted(), 0);
    f.device.Plug();
    const auto state = f.PumpUntilState(
        [&](const State& s) { return s.deviceReads > readsAfterDownload && s.shown == kUpdatedShown; });
    ASSERT_TRUE(state);
    EXPECT_EQ(state->texts, (DeviceTexts{"11", "12", "13"}));
}

// The watcher's pause is made far longer than any wait of these tests, so
// each test below ends only when the pause is cut short.
constexpr std::chrono::hours kEndlessPause{1};

// A watcher that has shown the device and is in (or entering) its pause.
void StartPausedWatcher(WatcherFixture& f)
{
    f.dlg.SetWatcherPause(kEndlessPause);
    f.ClickAutoConnect(true);
    ASSERT_TRUE(f.PumpUntilState([](const State& s) { return s.shown == kDeviceShown; }));
}

TEST(AutoConnect, UncheckingEndsTheWatchersPause)
{
    WatcherFixture f;
    ASSERT_NO_FATAL_FAILURE(StartPausedWatcher(f));

    f.ClickAutoConnect(false);
    EXPECT_TRUE(f.PumpUntilNoWorker());
}

TEST(AutoConnect, DestroyingTheDialogEndsTheWatchersPause)
{
    Watchdog watchdog("DestroyingTheDialogEndsTheWatchersPause", kBound);
    auto f = std::make_unique<WatcherFixture>();
    ASSERT_NO_FATAL_FAILURE(StartPausedWatcher(*f));

    f.reset(); // waits for the watcher
}

// A click on Start Download while the watcher is in a search waits for the
// search to give the port up, then downloads (here to a device that stays
// silent, so the failure box), and the window does not stay stuck in the wait.
TEST(AutoConnect, StartDownloadDuringASearchRunsOnceTheSearchEnds)
{
    Watchdog watchdog("StartDownloadDuringASearchRunsOnceTheSearchEnds");
    WatcherFixture f;
    f.ChoosePackage();
    f.device.SetBeaconing(false); // each search listens out its time on the port
    f.ClickAutoConnect(true);
    ASSERT_TRUE(f.PumpUntil([&] { return !f.dlg.Ports().TryAcquire().Held(); })) << "no search took the port";

    EXPECT_EQ(f.Download(), kDownloadFailedText);
    EXPECT_TRUE(f.RunEnded());
}

// With auto connect on, a device pulled during the download always gets its
// failure box, and the watcher finds it again afterwards; a few times over.
TEST(AutoConnect, PulledDeviceGetsItsFailureBoxEachTime)
{
    Watchdog watchdog("PulledDeviceGetsItsFailureBoxEachTime");
    WatcherFixture f({devsim::Fault{"DUI", devsim::Step::Block, devsim::FaultKind::Vanish, -1, 1}});
    f.ChoosePackage();
    f.ClickAutoConnect(true);
    for (int run = 0; run < 4; ++run) {
        SCOPED_TRACE(run);
        ASSERT_TRUE(f.PumpUntilState([](const State& s) { return s.shown.status == "Connected!"; }));
        EXPECT_EQ(f.Download(), kDownloadFailedText);
        EXPECT_EQ(std::count(f.wnd.messages.begin(), f.wnd.messages.end(), std::string(kDownloadFailedText)), run + 1);
        f.device.Plug();
    }
}

} // namespace
