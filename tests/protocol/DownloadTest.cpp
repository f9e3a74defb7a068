// End-to-end downloads to the simulated device: what arrives, which phases
// run, the progress bar, the window's state after the run and the test log.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "DownloadHarness.h"
#include "serial/TracingLine.h"

using devsim::Config;
using devsim::Fault;
using devsim::FaultKind;
using devsim::Step;

namespace {

Config DeviceAt(uint16_t ui, uint16_t rd, uint16_t gps, uint16_t sound, uint32_t date)
{
    Config config = DeviceConfig(3, ui, rd, gps, date);
    config.soundVersion = sound;
    return config;
}

// A device with other versions than SmallFullPackage, updated by it.
Config OlderDevice()
{
    return DeviceUpdatingTo(SmallFullPackage(), DeviceAt(1, 2, 3, 4, 20190522));
}

// A firmware package whose database block ends the file ends in "LRDB" like a
// database-only file; it is still sent as the firmware package it is, never
// whole as the device's database.
TEST(Download, FirmwarePackageEndingInItsDatabaseBlockIsSentAsFirmware)
{
    const pack::PackageSpec spec = SmallFullPackage();
    std::vector<uint8_t> bytes = pack::BuildFirmwarePackage(spec).bytes;
    // The builder ends a package with 4 bytes after the database block.
    bytes.resize(bytes.size() - 4);
    ASSERT_EQ(std::string(bytes.end() - 4, bytes.end()), "LRDB");
    DownloadHarness h(OlderDevice());
    ASSERT_TRUE(h.started);
    h.Choose(bytes);

    const DownloadOutcome outcome = h.Download();
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.messages, std::vector<std::string>{kCompletedText});
    ExpectDeviceHolds(h.device.GetReceived(), spec);
    EXPECT_EQ(h.PhaseCommands(), kPhaseCommands);
}

TEST(Download, FullPackageArrivesByteForByteAndVersionsAreReadAgain)
{
    const pack::PackageSpec spec = SmallFullPackage();
    DownloadHarness h(OlderDevice());
    ASSERT_TRUE(h.started);
    h.Choose(pack::BuildFirmwarePackage(spec).bytes);

    const DownloadOutcome outcome = h.Download();
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.messages, std::vector<std::string>{kCompletedText});
    EXPECT_FALSE(outcome.ErrorIcon());

    const devsim::Received received = h.device.GetReceived();
    ExpectDeviceHolds(received, spec);
    EXPECT_EQ(received.databaseKeyWord, spec.db->keyWord);
    EXPECT_EQ(received.databaseDate, spec.db->dateWord);
    EXPECT_EQ(h.PhaseCommands(), kPhaseCommands);

    // The versions are read again after the run and show the package's.
    const std::vector<std::string> queries = CommandsAmong(received, {"DBW", "UIV", "RDV", "VSF", "VBD"});
    const std::vector<std::string> lastQueries{"DBW", "UIV", "RDV", "VSF", "VBD"};
    ASSERT_GE(queries.size(), lastQueries.size());
    EXPECT_TRUE(std::equal(lastQueries.begin(), lastQueries.end(), queries.end() - 5));
    EXPECT_EQ(ReadDeviceGroup(h.wnd), (DeviceGroup{"Connected!", "KZT5", "011.", "012.", "013", ",2020/01/02"}));
    EXPECT_EQ(h.dlg.DownloadCompleted(), 1);
    EXPECT_EQ(h.dlg.Busy(), 0);
    for (int id : {IDC_START_DOWNLOAD, IDC_OPEN, IDC_READ_VERSION, IDC_CLOSE})
        EXPECT_TRUE(h.wnd.IsEnabled(id)) << id;
    EXPECT_TRUE(h.wnd.closeEnabled);
    EXPECT_EQ(h.wnd.TextsOf(IDC_PHASE_TEXT), (std::vector<std::string>{"UI", "RD", "GPS", "Sound data", "GPS DB", ""}));
    EXPECT_EQ(h.wnd.rangeUpper, 1);
    EXPECT_EQ(h.wnd.position, 1);
}

// Each write wakes the device's side of the line: a block number, a block, a
// sound packet or a database packet goes out in one write with its checksum,
// never as a payload followed by a separate checksum byte.
TEST(Download, EachItemGoesOutInOneWrite)
{
    const pack::PackageSpec spec = SmallFullPackage();
    DownloadHarness h(OlderDevice());
    ASSERT_TRUE(h.started);
    h.Choose(pack::BuildFirmwarePackage(spec).bytes);
    {
        TraceSink sink("writes.trace");
        TracingLine tracer(h.dlg.Port(), h.dlg.Search(), sink);
        h.dlg.Ports().SetLine(tracer, tracer);
        const DownloadOutcome outcome = h.Download();
        h.dlg.Ports().SetLine(h.dlg.Port(), h.dlg.Search());
        ASSERT_TRUE(outcome.finished);
        EXPECT_EQ(outcome.Message(), kCompletedText);
    }

    // Sizes of the writes, from the trace's "> XX XX ..." records.
    std::map<size_t, int> writesOfSize;
    std::istringstream trace(h.cwd.ReadFile("writes.trace").value_or(""));
    for (std::string line; std::getline(trace, line);) {
        const size_t mark = line.find("] > ");
        if (mark != std::string::npos)
            ++writesOfSize[(line.size() - mark - 3) / 3];
    }
    const int blocks = 3 * 2, soundPackets = 2, databasePackets = 4;
    EXPECT_EQ(writesOfSize[kImageBlockSize + 1], blocks);
    EXPECT_EQ(writesOfSize[kSoundPacketSize + 1], soundPackets);
    EXPECT_EQ(writesOfSize[kDatabasePacketSize + 1], databasePackets);
    EXPECT_GE(writesOfSize[2], blocks); // the block numbers
    for (uint32_t payloadAlone : {kImageBlockSize, kSoundPacketSize, kDatabasePacketSize})
        EXPECT_EQ(writesOfSize[payloadAlone], 0) << payloadAlone;
}

TEST(Download, DatabaseOnlyFileGoesStraightToTheDatabasePhase)
{
    const pack::Database db = MakeDatabase(5, 20200102, 9);
    DownloadHarness h(OlderDevice());
    h.Choose(pack::BuildDatabaseOnly(db).bytes, "database.bin");
    ASSERT_EQ(h.dlg.Package().fields.firmwarePackage, 0);

    const DownloadOutcome outcome = h.Download();
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.Message(), kCompletedText);
    const devsim::Received received = h.device.GetReceived();
    EXPECT_EQ(received.database, pack::SentDatabase(db));
    EXPECT_EQ(received.databaseKeyWord, db.keyWord);
    EXPECT_EQ(received.databaseDate, db.dateWord);
    EXPECT_EQ(h.PhaseCommands(), std::vector<std::string>{"DBW"});
    EXPECT_EQ(h.wnd.TextsOf(IDC_PHASE_TEXT), (std::vector<std::string>{"GPS DB", ""}));
}

// Which parts a device gets depends on its versions and the Recovery Mode box.
struct RecoveryCase {
    const char* name;
    Config device;
    std::vector<Fault> faults;
    bool recoveryMode;
    std::vector<std::string> phases; // phase commands sent
};

// The device already holds everything of SmallFullPackage.
const Config kUpToDate = DeviceAt(11, 12, 13, 14, 20200102);

const RecoveryCase kRecoveryCases[] = {
    {"EqualVersionsSkipEverything", kUpToDate, {}, false, {}},
    {"RecoveryModeSendsEverything", kUpToDate, {}, true, kPhaseCommands},
    {"RdVersionZeroForcesUi", kUpToDate, {{"RDV", Step::Data, FaultKind::VersionZero, 1}}, false, {"DUI", "RMU"}},
    {"GpsVersionZeroForcesUi", kUpToDate, {{"VSF", Step::Data, FaultKind::VersionZero, 1}}, false, {"DUI", "FSW"}},
    {"OnlyTheUiDiffers", DeviceAt(10, 12, 13, 14, 20200102), {}, false, {"DUI"}},
    {"OnlyTheSoundDiffers", DeviceAt(11, 12, 13, 9, 20200102), {}, false, {"UMV"}},
    {"OnlyTheDateDiffers", DeviceAt(11, 12, 13, 14, 20200101), {}, false, {"DBW"}},
    {"SilentSoundQueryGetsTheSound", kUpToDate, {{"VVR", Step::Answer, FaultKind::Silent, 1}}, false, {"UMV"}},
    {"BadDeviceDateGetsTheDatabase", kUpToDate, {{"VBD", Step::Data, FaultKind::BadDate, -1}}, false, {"DBW"}},
};

void PrintTo(const RecoveryCase& c, std::ostream* os)
{
    *os << c.name;
}

class RecoveryModeRule : public testing::TestWithParam<RecoveryCase> {};

TEST_P(RecoveryModeRule, SendsWhatTheDeviceNeeds)
{
    const RecoveryCase& c = GetParam();
    DownloadHarness h(c.device, c.faults);
    h.Choose(pack::BuildFirmwarePackage(SmallFullPackage()).bytes);

    const DownloadOutcome outcome = h.Download(c.recoveryMode);
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.Message(), kCompletedText);
    EXPECT_EQ(h.PhaseCommands(), c.phases);
}

INSTANTIATE_TEST_SUITE_P(Download, RecoveryModeRule, testing::ValuesIn(kRecoveryCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Block counts 101 (a size of a whole number of blocks gets one block more),
// 95 and 2; pre-shares 10, 10 and 0. Sound: 100 packets, pre-share 10.
// Database: 600 packets.
pack::PackageSpec CountedPackage()
{
    pack::PackageSpec spec;
    spec.ui = MakeImage(51200, 11, 1);
    spec.rd = MakeImage(95 * 512 - 1, 12, 2);
    spec.gps = MakeImage(1000, 13, 3);
    spec.sound = MakeSound(100, 14, 4);
    spec.db = MakeDatabase(600, 20200102, 5);
    return spec;
}

TEST(Download, ProgressFollowsThePhasesAndEndsFull)
{
    DownloadHarness h(OlderDevice());
    h.Choose(pack::BuildFirmwarePackage(CountedPackage()).bytes);

    const DownloadOutcome outcome = h.Download();
    ASSERT_TRUE(outcome.finished);
    ASSERT_EQ(outcome.Message(), kCompletedText);

    const auto phases = outcome.PositionsByPhase();
    std::vector<std::string> names;
    for (const auto& [name, positions] : phases)
        names.push_back(name);
    ASSERT_EQ(names, (std::vector<std::string>{"", "UI", "RD", "GPS", "Sound data", "GPS DB", ""}));
    const auto range =
        std::find_if(outcome.events.begin(), outcome.events.end(), [](const auto& e) { return e.op == "range"; });
    ASSERT_NE(range, outcome.events.end());
    EXPECT_EQ(range->value, 10 + 10 + 0 + 101 + 95 + 2 + 10);

    // Before the first phase: the command's 0, then pUI / 8.
    EXPECT_EQ(phases[0].second, (std::vector<int>{0, 1}));
    // UI: (pUI / 8) x 2 ... x 7, then pUI and pUI + n for each block n.
    const std::vector<int>& ui = phases[1].second;
    ASSERT_EQ(ui.size(), 7u + 101u);
    EXPECT_EQ(std::vector<int>(ui.begin(), ui.begin() + 8), (std::vector<int>{2, 3, 4, 5, 6, 7, 10, 10}));
    EXPECT_EQ(ui.back(), 10 + 100);
    // RD: B = pUI + 101 = 111, unit pRD / 5 = 2; then B + pRD + n.
    const std::vector<int>& rd = phases[2].second;
    ASSERT_EQ(rd.size(), 6u + 95u);
    EXPECT_EQ(std::vector<int>(rd.begin(), rd.begin() + 7), (std::vector<int>{111, 113, 115, 117, 119, 121, 121}));
    EXPECT_EQ(rd.back(), 121 + 94);
    // Sound: pS / 8, then pS / 8 + B (B = 10 + 111 + 95 = 216 for the GPS
    // phase), then the steps from (pS / 8) x 2 on, the packets from pS, and
    // pGPS + B + 2 + 10 once the sound is done.
    const std::vector<int>& sound = phases[4].second;
    ASSERT_EQ(sound.size(), 7u + 1u + 100u + 1u);
    EXPECT_EQ(std::vector<int>(sound.begin(), sound.begin() + 9), (std::vector<int>{1, 217, 2, 3, 4, 6, 7, 10, 10}));
    EXPECT_EQ(sound[sound.size() - 2], 10 + 99);
    EXPECT_EQ(sound.back(), 216 + 2 + 10);

    for (std::size_t p = 1; p + 1 < phases.size(); ++p) {
        SCOPED_TRACE(phases[p].first);
        const std::vector<int>& positions = phases[p].second;
        // The sound phase's second step stands apart (see above).
        const auto from = positions.begin() + (phases[p].first == "Sound data" ? 2 : 0);
        EXPECT_TRUE(std::is_sorted(from, positions.end()));
    }
    EXPECT_EQ(phases.back().second, (std::vector<int>{1}));
    EXPECT_EQ(h.wnd.rangeUpper, 1);
}

// The items each phase's device takes, as the sink hears of them.
class ItemsSink : public QuietSink {
public:
    void PhaseStarted(DownloadPhase phase) override { items[phase]; }
    void ItemsTaken(uint32_t taken, uint32_t all) override { items.rbegin()->second.push_back({taken, all}); }
    std::map<DownloadPhase, std::vector<std::pair<uint32_t, uint32_t>>> items;
};

// Every phase tells its items one by one up to its count, whatever its bar
// range: a face needs nothing of the bar to follow the run.
TEST(Download, EachPhaseTellsItsItemsTakenUpToItsCount)
{
    DownloadHarness h(OlderDevice());
    h.Choose(pack::BuildFirmwarePackage(CountedPackage()).bytes);
    DownloadRequest request;
    request.packagePath = h.dlg.FilePath();
    request.package = h.dlg.Package().fields;
    request.deviceModel = 3;
    ItemsSink sink;
    const DownloadResult result = RunDownload(h.dlg.Port(), h.dlg.Search(), request, sink);
    ASSERT_TRUE(result.Completed()) << result.Reason();

    const std::map<DownloadPhase, uint32_t> counts{{DownloadPhase::Ui, 101},
                                                   {DownloadPhase::Rd, 95},
                                                   {DownloadPhase::Gps, 2},
                                                   {DownloadPhase::Sound, 100},
                                                   {DownloadPhase::Database, 600}};
    ASSERT_EQ(sink.items.size(), counts.size());
    for (const auto& [phase, count] : counts) {
        SCOPED_TRACE(PhaseText(phase));
        const auto& items = sink.items[phase];
        ASSERT_EQ(items.size(), count);
        for (uint32_t i = 0; i < count; ++i)
            EXPECT_EQ(items[i], std::make_pair(i + 1, count));
    }
}

TEST(Download, TestLogAppendsTheDatabaseEventsOfEveryRun)
{
    const pack::Database db = MakeDatabase(4, 20200102, 9);
    DownloadHarness h(OlderDevice());
    h.Choose(pack::BuildDatabaseOnly(db).bytes, "database.bin");

    h.dlg.SetLogEnabled(false);
    const DownloadOutcome off = h.Download(true);
    ASSERT_TRUE(off.finished);
    EXPECT_EQ(h.cwd.ReadFile("test_log.txt"), std::nullopt);

    h.device.AddFault({"DBW", Step::Block, FaultKind::Refuse, 2, 1});
    h.device.AddFault({"DBW", Step::End, FaultKind::Refuse, 1});
    h.dlg.SetLogEnabled(true);
    const DownloadOutcome first = h.Download(true);
    const DownloadOutcome second = h.Download(true);
    ASSERT_TRUE(first.finished && second.finished);
    EXPECT_EQ(first.Message(), kFailedText); // the refused "END"
    EXPECT_EQ(second.Message(), kCompletedText);
    EXPECT_EQ(h.cwd.ReadFile("test_log.txt"), std::string("--- Start DB writing...\r\n"
                                                          "NAK or other = 21 at packetcnt=1\r\n"
                                                          "NAK or other = 21 at packetcnt=1\r\n"
                                                          "NAK of other char received, char = 21 \r\n"
                                                          "--- Start DB writing...\r\n"));
}

} // namespace
