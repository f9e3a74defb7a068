/*
 * Runs the dialog's Read Version command against a simulated device and compares the window texts,
 * stored fields, received query words and search count with what each device behaviour should
 * give. The table covers single runs, with faults injected at chosen steps of an exchange. The
 * tests after it pin the order of window operations, the auto connect case, repeated runs on one
 * dialog and a port that is already open elsewhere. Each test builds its own fixture, so faults
 * and dialog state carry over only between runs inside one test.
 */
#include <gtest/gtest.h>

#include "support/DeviceFixture.h"
#include "support/DialogStates.h"
#include "ui/TesselDlg.h"

using devsim::Config;
using devsim::Fault;
using devsim::FaultKind;
using devsim::Step;

namespace {

const std::vector<std::string> kQueryWords{"UIV", "RDV", "VSF", "VBD"};
// The texts are in the order status, model, UI, RD, GPS and date.
const DeviceGroup kAllPlaceholders{"Disconnected!", "___", "___.", "___.", "___", ",---"};

// The arguments are model, UI version, RD version, GPS version and date. Model 3 shows as KZT5.
const Config kKzt5 = DeviceConfig(3, 5, 45, 123, 20190522);
const DeviceGroup kKzt5Shown{"Connected!", "KZT5", "005.", "045.", "123", ",2019/05/22"};

// A device that never beacons, and one that beacons but answers nothing.
Config NeverBeacons()
{
    Config config = kKzt5;
    // With no beacon the run fails before a query word is sent, so the NoDevice case expects an
    // empty command list.
    config.beacon = false;
    return config;
}
Config Mute()
{
    Config config = kKzt5;
    config.mute = true;
    return config;
}

// One device behaviour and everything a Read Version run must make of it.
struct Case {
    const char* name;
    Config config;
    // The count in a fault decides the outcome: 1 is cured by the run's single retry, while 2, or
    // -1 in NoAckAfterEndFails, outlasts it.
    std::vector<Fault> faults;
    DeviceGroup shown;
    std::vector<std::string> commands; // query words the device received, in order
    // Each attempt at a query searches once, so four queries and one retry make 5.
    // SilentHandshakeRetried also has 5 searches but only four commands, because its first attempt
    // ended before the query word was sent.
    int searches;
    uint8_t deviceModel;
    // A query that was made and failed leaves "0". One that was never made leaves the old text,
    // which is why the KZT3 case keeps "stale" while the window shows "000".
    std::string uiField, rdField, gpsField; // m_strDev*Ver; the GPS field starts as "stale"
};

// The short-word cases depend on the bytes already in the buffer. The UI word for model 3, version
// 5 is 0x0c05; if only 05 arrives, the zeroed buffer gives 0x0005, the echo is refused and the
// query is retried. The RD word for version 45 is 0x0c2d; if only 2d arrives, the 0c left by the
// UI word completes it and no retry is needed. A UI version of 0 is not asked again but still
// spends the run's retry, so a wrong RD answer after it is final. Dates such as 20131231 are
// refused, while 20141231 passes.
const Case kCases[] = {
    {"Kzt5AllQueries", kKzt5, {}, kKzt5Shown, {"UIV", "RDV", "VSF", "VBD"}, 4, 3, "5", "45", "123"},
    {"Kzt3SkipsGpsAndDatabase",
     DeviceConfig(1, 42, 6, 7, 20190522),
     {},
     {"Connected!", "KZT3", "042.", "006.", "000", ",000"},
     {"UIV", "RDV"},
     2,
     1,
     "42",
     "6",
     "stale"},
    {"UnknownModelStillConnected",
     DeviceConfig(5, 5, 6, 7, 20190522),
     {},
     {"Connected!", "??", "005.", "006.", "007", ",2019/05/22"},
     {"UIV", "RDV", "VSF", "VBD"},
     4,
     0,
     "5",
     "6",
     "7"},
    {"FourDigitVersions",
     DeviceConfig(3, 1023, 1023, 1023, 20141231),
     {},
     {"Connected!", "KZT5", "1023.", "1023.", "1023", ",2014/12/31"},
     {"UIV", "RDV", "VSF", "VBD"},
     4,
     3,
     "1023",
     "1023",
     "1023"},
    {"UiVersionZeroNotRetried",
     kKzt5,
     {{"UIV", Step::Data, FaultKind::VersionZero, 1}},
     {"Disconnected!", "___", "___.", "045.", "123", ",2019/05/22"},
     {"UIV", "RDV", "VSF", "VBD"},
     4,
     0,
     "0",
     "45",
     "123"},
    {"UiVersionZeroUsesUpTheRetry",
     kKzt5,
     {{"UIV", Step::Data, FaultKind::VersionZero, 1}, {"RDV", Step::Answer, FaultKind::WrongWord, 1}},
     {"Disconnected!", "___", "___.", "___.", "123", ",2019/05/22"},
     {"UIV", "RDV", "VSF", "VBD"},
     4,
     0,
     "0",
     "0",
     "123"},
    {"WrongAnswerWordRetried",
     kKzt5,
     {{"UIV", Step::Answer, FaultKind::WrongWord, 1}},
     kKzt5Shown,
     {"UIV", "UIV", "RDV", "VSF", "VBD"},
     5,
     3,
     "5",
     "45",
     "123"},
    {"WrongAnswerWordTwiceFails",
     kKzt5,
     {{"UIV", Step::Answer, FaultKind::WrongWord, 2}},
     {"Disconnected!", "___", "___.", "045.", "123", ",2019/05/22"},
     {"UIV", "UIV", "RDV", "VSF", "VBD"},
     5,
     0,
     "0",
     "45",
     "123"},
    {"OneRetryPerRun",
     kKzt5,
     {{"UIV", Step::Answer, FaultKind::WrongWord, 1}, {"VSF", Step::Answer, FaultKind::Silent, 1}},
     {"Connected!", "KZT5", "005.", "045.", "___", ",2019/05/22"},
     {"UIV", "UIV", "RDV", "VSF", "VBD"},
     5,
     3,
     "5",
     "45",
     "0"},
    {"ShortAnswerWordRefused",
     kKzt5,
     {{"RDV", Step::Answer, FaultKind::ShortReply, 1}},
     kKzt5Shown,
     {"UIV", "RDV", "RDV", "VSF", "VBD"},
     5,
     3,
     "5",
     "45",
     "123"},
    // The device checks the echo against the word it meant to send. The data
    // buffer starts at zero and keeps its bytes between the run's queries.
    {"ShortUiWordEchoRefused",
     kKzt5,
     {{"UIV", Step::Data, FaultKind::ShortReply, 1}},
     kKzt5Shown,
     {"UIV", "UIV", "RDV", "VSF", "VBD"},
     5,
     3,
     "5",
     "45",
     "123"},
    {"ShortRdWordCompletedByUiByte",
     kKzt5,
     {{"RDV", Step::Data, FaultKind::ShortReply, 1}},
     kKzt5Shown,
     {"UIV", "RDV", "VSF", "VBD"},
     4,
     3,
     "5",
     "45",
     "123"},
    {"SilentHandshakeRetried",
     kKzt5,
     {{"*", Step::Handshake, FaultKind::Silent, 1}},
     kKzt5Shown,
     {"UIV", "RDV", "VSF", "VBD"},
     5,
     3,
     "5",
     "45",
     "123"},
    {"MissingDataRetried",
     kKzt5,
     {{"VSF", Step::Data, FaultKind::Silent, 1}},
     kKzt5Shown,
     {"UIV", "RDV", "VSF", "VSF", "VBD"},
     5,
     3,
     "5",
     "45",
     "123"},
    {"EchoRefusedRetried",
     kKzt5,
     {{"VSF", Step::Echo, FaultKind::Refuse, 1}},
     kKzt5Shown,
     {"UIV", "RDV", "VSF", "VSF", "VBD"},
     5,
     3,
     "5",
     "45",
     "123"},
    {"NoAckAfterEndFails",
     kKzt5,
     {{"RDV", Step::End, FaultKind::Silent, -1}},
     {"Connected!", "KZT5", "005.", "___.", "123", ",2019/05/22"},
     {"UIV", "RDV", "RDV", "VSF", "VBD"},
     5,
     3,
     "5",
     "0",
     "123"},
    {"EarlyDateRetriedThenPlaceholder",
     DeviceConfig(3, 5, 45, 123, 20131231),
     {},
     {"Connected!", "KZT5", "005.", "045.", "123", ",---"},
     {"UIV", "RDV", "VSF", "VBD", "VBD"},
     5,
     3,
     "5",
     "45",
     "123"},
    {"BadDateOnceRetried",
     kKzt5,
     {{"VBD", Step::Data, FaultKind::BadDate, 1}},
     kKzt5Shown,
     {"UIV", "RDV", "VSF", "VBD", "VBD"},
     5,
     3,
     "5",
     "45",
     "123"},
    {"NineDigitDate",
     DeviceConfig(3, 5, 45, 123, 201905221),
     {},
     {"Connected!", "KZT5", "005.", "045.", "123", ",---"},
     {"UIV", "RDV", "VSF", "VBD", "VBD"},
     5,
     3,
     "5",
     "45",
     "123"},
    {"SevenDigitDate",
     DeviceConfig(3, 5, 45, 123, 2019052),
     {},
     {"Connected!", "KZT5", "005.", "045.", "123", ",---"},
     {"UIV", "RDV", "VSF", "VBD", "VBD"},
     5,
     3,
     "5",
     "45",
     "123"},
    {"NoDevice", NeverBeacons(), {}, kAllPlaceholders, {}, 5, 0, "0", "0", "0"},
    {"MuteDevice", Mute(), {}, kAllPlaceholders, {}, 5, 0, "0", "0", "0"},
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class VersionQueryTable : public testing::TestWithParam<Case> {};

TEST_P(VersionQueryTable, ShowsTextsAndSendsQueries)
{
    const Case& c = GetParam();
    DeviceFixture<CTesselDlg> f(c.config, c.faults);
    ASSERT_TRUE(f.started);
    // Model 7 and the "stale" texts match no value a query could give here, so anything left over
    // from before the run shows up in the field checks below.
    DialogStates::SetDeviceValues(f.dlg, {7, "stale", "stale", "stale"});

    const bool connected = f.dlg.OnBnClickedReadVersion();

    EXPECT_EQ(ReadDeviceGroup(f.wnd), c.shown);
    // Only the UI query decides the result: a run whose RD, GPS or date query failed still returns
    // true.
    EXPECT_EQ(connected, c.shown.status == "Connected!");
    EXPECT_EQ(CommandsAmong(f.device.GetReceived(), kQueryWords), c.commands);
    EXPECT_EQ(f.Searches(), c.searches);
    EXPECT_EQ(f.dlg.Device().model, c.deviceModel);
    EXPECT_EQ(f.dlg.Device().ui, c.uiField);
    EXPECT_EQ(f.dlg.Device().rd, c.rdField);
    EXPECT_EQ(f.dlg.Device().gps, c.gpsField);
    // The controls must be usable again after every outcome, including a failed run.
    for (int id : {IDC_READ_VERSION, IDC_OPEN, IDC_START_DOWNLOAD, IDC_CLOSE})
        EXPECT_TRUE(f.wnd.IsEnabled(id)) << id;
    EXPECT_TRUE(f.wnd.closeEnabled);
    EXPECT_TRUE(f.wnd.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(DeviceBehaviours, VersionQueryTable, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Every operation on the window during one Read Version command, in order.
std::vector<std::string> Transcript(const RecordingWindow& wnd)
{
    std::vector<std::string> lines;
    // Texts become "1006 005.", switched controls "1002 off", and any other operation its own name
    // with the state, as in "close on".
    for (const auto& e : wnd.events) {
        if (e.op == "text")
            lines.push_back(std::to_string(e.id) + " " + e.text);
        else if (e.op == "enable")
            lines.push_back(std::to_string(e.id) + (e.value ? " on" : " off"));
        else
            lines.push_back(e.op + (e.value ? " on" : " off"));
    }
    return lines;
}

TEST(VersionQueryOrder, WindowOperationsFollowTheQueries)
{
    struct Row {
        const char* name;
        Config config;
        std::vector<std::string> transcript;
    };
    // The two lists are not mirror images: 1013 and the close box are switched on at the end
    // without having been switched off at the start.
    const std::vector<std::string> disable{"1002 off", "1000 off", "1032 off"};
    const std::vector<std::string> enable{"1032 on", "1000 on", "1002 on", "1013 on", "close on"};
    // The first list is taken by value so that appending to it leaves the shared disable and
    // enable lists unchanged for the next row.
    auto join = [](std::vector<std::string> a, const std::vector<std::string>& b, const std::vector<std::string>& c) {
        a.insert(a.end(), b.begin(), b.end());
        a.insert(a.end(), c.begin(), c.end());
        return a;
    };
    // Control 1006 shows the UI version, 1012 the model, 1011 RD, 1007 GPS, 1008 the date and 1023
    // the status. The status comes last, after the controls are enabled again. For KZT3 the GPS
    // text "000" is written twice, once after the model and once after the RD version, and the
    // comparison counts both.
    const Row rows[] = {
        {"Kzt5", kKzt5,
         join(disable, {"1006 005.", "1012 KZT5", "1011 045.", "1007 123", "1008 ,2019/05/22"},
              join(enable, {"1023 Connected!"}, {}))},
        {"Kzt3", DeviceConfig(1, 42, 6, 7, 20190522),
         join(disable, {"1006 042.", "1012 KZT3", "1007 000", "1011 006.", "1007 000", "1008 ,000"},
              join(enable, {"1023 Connected!"}, {}))},
        {"NoDevice", NeverBeacons(),
         join(disable, {"1006 ___.", "1012 ___", "1011 ___.", "1007 ___", "1008 ,---"},
              join(enable, {"1023 Disconnected!"}, {}))},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DeviceFixture<CTesselDlg> f(row.config);
        ASSERT_TRUE(f.started);
        f.dlg.OnBnClickedReadVersion();
        EXPECT_EQ(Transcript(f.wnd), row.transcript);
    }
}

TEST(VersionQueryCommand, WithAutoConnectOnOnlyAsksTheWatcher)
{
    DeviceFixture<CTesselDlg> f(kKzt5);
    ASSERT_TRUE(f.started);
    f.dlg.SetAutoConnect(true);
    // Cleared first, so that the 1 checked below can only come from the command itself.
    DialogStates::ClearNeedVersionRead(f.dlg);

    // False here means that no read took place, not that a device was looked for and missed: there
    // is no search, no query word and no change to the window.
    EXPECT_FALSE(f.dlg.OnBnClickedReadVersion());

    EXPECT_EQ(f.dlg.NeedsVersionRead(), 1);
    EXPECT_EQ(f.Searches(), 0);
    EXPECT_TRUE(f.device.GetReceived().commands.empty());
    EXPECT_TRUE(f.wnd.events.empty());
}

TEST(VersionQueryCommand, EachRunStartsAfreshWithItsOwnRetry)
{
    // The fault strikes once, so the first run succeeds only by using its retry. If that retry
    // were not renewed, the RDV fault added below would leave the second run without an RD
    // version.
    DeviceFixture<CTesselDlg> f(kKzt5, {{"UIV", Step::Answer, FaultKind::WrongWord, 1}});
    ASSERT_TRUE(f.started);
    ASSERT_TRUE(f.dlg.ReadDeviceVersions());

    // The second run gets its own retry, and forgets the model when the device is gone.
    f.device.AddFault({"RDV", Step::Answer, FaultKind::WrongWord, 1});
    // Drops the first run's words, so the list compared below holds the second run's alone.
    f.device.ClearReceived();
    EXPECT_TRUE(f.dlg.ReadDeviceVersions());
    EXPECT_EQ(CommandsAmong(f.device.GetReceived(), kQueryWords),
              (std::vector<std::string>{"UIV", "RDV", "RDV", "VSF", "VBD"}));
    EXPECT_EQ(ReadDeviceGroup(f.wnd), kKzt5Shown);

    // The third run starts with good values on show from the second, so the placeholders and model
    // 0 prove that a failed run overwrites them.
    f.device.SetBeaconing(false);
    EXPECT_FALSE(f.dlg.ReadDeviceVersions());
    EXPECT_EQ(f.dlg.Device().model, 0);
    EXPECT_EQ(ReadDeviceGroup(f.wnd), kAllPlaceholders);
}

} // namespace

namespace {

// Another program holding the device's port: the device is "Disconnected!",
// and the line under the bar names the port and why, until it is reached.
TEST(ReadVersion, PortHeldByAnotherProgramIsNamed)
{
    DeviceFixture<CTesselDlg> f(kKzt5);
    ASSERT_TRUE(f.started);
    CSerialPort other;
    // The port has to be held before the command runs, and the assertion stops the test if it
    // could not be opened, since the text checked below would then have no cause.
    ASSERT_EQ(other.Open(f.device.PortPath(), 115200), LineError::None);

    f.dlg.OnBnClickedReadVersion();
    EXPECT_EQ(f.wnd.Text(IDC_STATUS), "Disconnected!");
    EXPECT_EQ(f.wnd.Text(IDC_PHASE_TEXT), f.device.PortPath() + " is in use by another program");

    // Releasing the port lets the same dialog reach the device on its next run, which must also
    // empty the line that named the port.
    other.Close();
    f.dlg.OnBnClickedReadVersion();
    EXPECT_EQ(ReadDeviceGroup(f.wnd), kKzt5Shown);
    EXPECT_EQ(f.wnd.Text(IDC_PHASE_TEXT), "");
}

} // namespace
