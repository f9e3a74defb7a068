// A device that answers late against the real download: just inside every
// time limit the download completes, just outside one it fails at that step.
// And how soon the host sends a refused item again.
#include <algorithm>

#include <gtest/gtest.h>

#include "DownloadHarness.h"

using devsim::Fault;
using devsim::FaultKind;
using devsim::Step;

namespace {

// One firmware block per image, one sound packet and one database packet: the
// smallest package in which every step of every phase still comes.
pack::PackageSpec OneOfEachPackage()
{
    pack::PackageSpec spec;
    spec.ui = MakeImage(300, 11, 1);
    spec.rd = MakeImage(200, 12, 2);
    spec.gps = MakeImage(400, 13, 3);
    spec.sound = MakeSound(1, 14, 4);
    spec.db = MakeDatabase(1, 20200102, 5);
    return spec;
}

TEST(SlowDevice, AnsweringEveryStepAtNinetyPercentOfItsLimitStillCompletes)
{
    const pack::PackageSpec spec = OneOfEachPackage();
    devsim::Config config = DeviceUpdatingTo(spec);
    config.latePercent = 90;
    config.eraseBusyBytes = 1;
    DownloadHarness h(config);
    h.Choose(pack::BuildFirmwarePackage(spec).bytes);
    // Without auto connect and Recovery Mode the versions are read first and
    // the sound and database queries run inside their phases: every query
    // step is answered late too.
    const DownloadOutcome outcome = h.Download();
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.messages, std::vector<std::string>{kCompletedText}) << h.dlg.LastDownload().Reason();
    ExpectDeviceHolds(h.device.GetReceived(), spec);
    EXPECT_EQ(h.PhaseCommands(), kPhaseCommands);
    // The slowest answers alone: the sound packet (2.7 s), three blocks, the
    // database packet, the two erase bytes and the database "END" (0.9 s
    // each), and the answers to "UMV" and "VVR" (0.9 s each).
    EXPECT_GE(outcome.elapsed, std::chrono::milliseconds(2700 + 9 * 900));
    RecordProperty("elapsed_ms", static_cast<int>(outcome.elapsed.count()));
}

struct LateCase {
    const char* name;
    Fault fault;
    std::vector<std::string> phases; // phase commands the device received
};

const std::vector<std::string> kUpToUi{"DUI"};
const std::vector<std::string> kUpToRd{"DUI", "RMU"};
const std::vector<std::string> kUpToGps{"DUI", "RMU", "FSW"};
const std::vector<std::string> kUpToSound{"DUI", "RMU", "FSW", "UMV"};

Fault TooLate(const char* command, Step step, int index = -1)
{
    return {command, step, FaultKind::Late, 1, index};
}

const LateCase kLateCases[] = {
    {"Handshake", TooLate("*", Step::Handshake), {}},
    {"UiCommandAnswer", TooLate("DUI", Step::Answer), kUpToUi},
    {"SoundCommandAnswer", TooLate("UMV", Step::Answer), kUpToSound},
    {"DatabaseReady", TooLate("DBW", Step::Answer), kPhaseCommands},
    {"GpsReady", TooLate("FSW", Step::Ready), kUpToGps},
    {"SoundReady", TooLate("UMV", Step::Ready), kUpToSound},
    {"AfterUiAnnouncement", TooLate("DUI", Step::AnnounceAck), kUpToUi},
    {"AfterSoundAnnouncement", TooLate("UMV", Step::AnnounceAck), kUpToSound},
    {"BlockNumber", TooLate("RMU", Step::BlockNumber, 1), kUpToRd},
    {"FirmwareBlock", TooLate("DUI", Step::Block, 1), kUpToUi},
    {"SoundPacket", TooLate("UMV", Step::Block, 1), kUpToSound},
    {"DatabasePacket", TooLate("DBW", Step::Block, 2), kPhaseCommands},
    {"EraseEnd", TooLate("DBW", Step::Erase), kPhaseCommands},
    {"ReadyAfterErase", TooLate("DBW", Step::EndReady), kPhaseCommands},
    // A late "END" fails the run; the phases after it still run.
    {"RdEnd", TooLate("RMU", Step::End), kPhaseCommands},
    {"SoundEnd", TooLate("UMV", Step::End), kPhaseCommands},
    {"DatabaseEnd", TooLate("DBW", Step::End), kPhaseCommands},
};

void PrintTo(const LateCase& c, std::ostream* os)
{
    *os << c.name;
}

class AnswerTooLate : public testing::TestWithParam<LateCase> {};

TEST_P(AnswerTooLate, FailsTheDownloadAtThatStep)
{
    const LateCase& c = GetParam();
    const pack::PackageSpec spec = SmallFullPackage();
    DownloadHarness h(DeviceUpdatingTo(spec), {c.fault});
    h.Choose(pack::BuildFirmwarePackage(spec).bytes);
    h.dlg.SetAutoConnect(true); // no version read first: the first handshake is the UI phase's
    const DownloadOutcome outcome = h.Download(true);
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.messages, std::vector<std::string>{kFailedText});
    // Should it fail, what the device took word for word, and where the run ended.
    EXPECT_EQ(h.PhaseCommands(), c.phases) << "every word the device took: "
                                           << testing::PrintToString(h.device.GetReceived().commands)
                                           << "; the run: " << h.dlg.LastDownload().Reason();
    EXPECT_EQ(h.dlg.Busy(), 0);
}

INSTANTIATE_TEST_SUITE_P(Download, AnswerTooLate, testing::ValuesIn(kLateCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Refusal, TheHostSendsARefusedItemAgainSoon)
{
    const pack::PackageSpec spec = SmallFullPackage();
    const std::vector<Fault> refusals{{"DUI", Step::BlockNumber, FaultKind::Refuse, 3, 0},
                                      {"RMU", Step::Block, FaultKind::Refuse, 3, 1},
                                      {"UMV", Step::Block, FaultKind::Refuse, 3, 0},
                                      {"DBW", Step::Block, FaultKind::Refuse, 3, 1}};
    DownloadHarness h(DeviceUpdatingTo(spec), refusals);
    h.Choose(pack::BuildFirmwarePackage(spec).bytes);
    h.dlg.SetAutoConnect(true);
    const DownloadOutcome outcome = h.Download(true);
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.Message(), kCompletedText);
    const std::vector<int64_t> gaps = h.device.GetReceived().resendGapNanos;
    ASSERT_EQ(gaps.size(), 12u);
    ExpectDeviceHolds(h.device.GetReceived(), spec);
    // The host drains late bytes for 20 ms and resends; a host that waited for
    // the item's time-out instead could never resend sooner than that, however
    // idle the machine. Load only lengthens a gap, so one resend of each
    // item's three that comes before its time-out shows the host did not wait.
    const int64_t timeOutsMs[] = {100, 1000, 3000, 1000}; // block number, block, sound packet, database packet
    for (size_t item = 0; item < 4; ++item) {
        const auto first = gaps.begin() + static_cast<std::ptrdiff_t>(3 * item);
        EXPECT_LT(*std::min_element(first, first + 3), timeOutsMs[item] * 1'000'000) << "refused item " << item;
    }
    RecordProperty("median_resend_gap_us", static_cast<int>(devsim::Percentile(gaps, 50) / 1000));
}

} // namespace
