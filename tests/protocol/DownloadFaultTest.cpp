// A device that refuses, stays silent, answers wrongly or vanishes at each
// kind of step of a download: the retry rule, the time limits, the run's
// result, the test log and what still arrives.
#include <gtest/gtest.h>

#include "DownloadHarness.h"

using devsim::Fault;
using devsim::FaultKind;
using devsim::Step;

namespace {

const std::string kLogStart = "--- Start DB writing...\r\n";
const std::optional<std::string> kNoLog;

std::string Repeat(const std::string& line, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += line;
    return text;
}

struct FaultCase {
    const char* name;
    std::vector<Fault> faults;
    bool completes;
    std::vector<std::string> phases; // phase commands the device received
    std::optional<std::string> log;  // test_log.txt afterwards (logging on)
    bool everythingArrives = false;  // every part reached the device byte for byte
    uint32_t stepLimitMs = 0;        // the device vanishes: the run ends within this step's limit
    const char* reason = nullptr;    // the failed run's reason, where the row names it
};

const std::vector<std::string> kAll = kPhaseCommands;
const std::vector<std::string> kUpToUi{"DUI"};
const std::vector<std::string> kUpToRd{"DUI", "RMU"};
const std::vector<std::string> kUpToGps{"DUI", "RMU", "FSW"};
const std::vector<std::string> kUpToSound{"DUI", "RMU", "FSW", "UMV"};
const std::string kDbNak2 = "NAK or other = 21 at packetcnt=2\r\n";

const FaultCase kFaultCases[] = {
    // Refusals: four are taken back, the fifth ends the phase.
    {"BlockRefusedFourTimes", {{"DUI", Step::Block, FaultKind::Refuse, 4, 1}}, true, kAll, kLogStart, true},
    {"BlockRefusedFiveTimes", {{"DUI", Step::Block, FaultKind::Refuse, 5, 1}}, false, kUpToUi, kNoLog},
    {"BlockNumberRefusedFourTimes", {{"RMU", Step::BlockNumber, FaultKind::Refuse, 4, 1}}, true, kAll, kLogStart, true},
    {"BlockNumberRefusedFiveTimes", {{"RMU", Step::BlockNumber, FaultKind::Refuse, 5, 1}}, false, kUpToRd, kNoLog},
    {"SoundPacketRefusedFourTimes", {{"UMV", Step::Block, FaultKind::Refuse, 4, 1}}, true, kAll, kLogStart, true},
    {"SoundPacketRefusedFiveTimes", {{"UMV", Step::Block, FaultKind::Refuse, 5, 1}}, false, kUpToSound, kNoLog},
    {"DatabasePacketRefusedFourTimes",
     {{"DBW", Step::Block, FaultKind::Refuse, 4, 2}},
     true,
     kAll,
     kLogStart + Repeat(kDbNak2, 4),
     true},
    {"DatabasePacketRefusedFiveTimes",
     {{"DBW", Step::Block, FaultKind::Refuse, 5, 2}},
     false,
     kAll,
     kLogStart + Repeat(kDbNak2, 5) + "Retry Timeout \r\n"},
    {"ImageCountEchoWrongFourTimes", {{"FSW", Step::Announce, FaultKind::WrongWord, 4}}, true, kAll, kLogStart, true},
    {"ImageCountEchoWrongFiveTimes", {{"FSW", Step::Announce, FaultKind::WrongWord, 5}}, false, kUpToGps, kNoLog},
    {"DatabaseKeyAndDateFailuresAddUp",
     {{"DBW", Step::Announce, FaultKind::WrongWord, 3, 0}, {"DBW", Step::Announce, FaultKind::WrongWord, 2, 1}},
     false,
     kAll,
     ""},
    {"DatabaseCountRetriesStartAfresh",
     {{"DBW", Step::Announce, FaultKind::WrongWord, 2, 0},
      {"DBW", Step::Announce, FaultKind::Silent, 2, 1},
      {"DBW", Step::Announce, FaultKind::WrongWord, 4, 2}},
     true,
     kAll,
     kLogStart,
     true},

    // Silence, or a wrong word, at each kind of step ends the run.
    {"SilentHandshake", {{"*", Step::Handshake, FaultKind::Silent, 1}}, false, {}, kNoLog},
    {"SilentCommandAnswer", {{"DUI", Step::Answer, FaultKind::Silent, 1}}, false, kUpToUi, kNoLog},
    {"WrongCommandAnswer", {{"RMU", Step::Answer, FaultKind::WrongWord, 1}}, false, kUpToRd, kNoLog},
    {"SilentReady", {{"FSW", Step::Ready, FaultKind::Silent, 1}}, false, kUpToGps, kNoLog},
    {"StrayByteBeforeUiReady", {{"DUI", Step::Ready, FaultKind::StrayByteBefore, 1}}, false, kUpToUi, kNoLog},
    {"SilentAnnouncementEcho", {{"DUI", Step::Announce, FaultKind::Silent, -1}}, false, kUpToUi, kNoLog},
    {"SilentAfterAnnouncement", {{"DUI", Step::AnnounceAck, FaultKind::Silent, 1}}, false, kUpToUi, kNoLog},
    {"RefusalAfterAnnouncement", {{"UMV", Step::AnnounceAck, FaultKind::Refuse, 1}}, false, kUpToSound, kNoLog},
    {"SilentBlockNumber", {{"RMU", Step::BlockNumber, FaultKind::Silent, 1, 1}}, false, kUpToRd, kNoLog},
    {"SilentBlock", {{"DUI", Step::Block, FaultKind::Silent, 1, 1}}, false, kUpToUi, kNoLog},
    {"SilentSoundCommandAnswer", {{"UMV", Step::Answer, FaultKind::Silent, 1}}, false, kUpToSound, kNoLog},
    {"SilentSoundReady", {{"UMV", Step::Ready, FaultKind::Silent, 1}}, false, kUpToSound, kNoLog},
    {"SilentSoundPacket", {{"UMV", Step::Block, FaultKind::Silent, 1, 1}}, false, kUpToSound, kNoLog},
    {"SilentDatabaseReady", {{"DBW", Step::Answer, FaultKind::Silent, 1}}, false, kAll, ""},
    {"SilentErase", {{"DBW", Step::Erase, FaultKind::Silent, 1}}, false, kAll, ""},
    {"SilentReadyAfterErase", {{"DBW", Step::EndReady, FaultKind::Silent, 1}}, false, kAll, ""},
    {"SilentDatabasePacket",
     {{"DBW", Step::Block, FaultKind::Silent, 1, 2}},
     false,
     kAll,
     kLogStart + "No response at packetcnt=2\r\n"},

    // An "END" not acknowledged: the next phases still run, the run fails.
    {"RefusedUiEnd", {{"DUI", Step::End, FaultKind::Refuse, 1}}, false, kAll, kLogStart, true},
    {"SilentRdEnd", {{"RMU", Step::End, FaultKind::Silent, 1}}, false, kAll, kLogStart, true},
    {"RefusedSoundEnd", {{"UMV", Step::End, FaultKind::Refuse, 1}}, false, kAll, kLogStart, true},
    {"RefusedDatabaseEnd",
     {{"DBW", Step::End, FaultKind::Refuse, 1}},
     false,
     kAll,
     kLogStart + "NAK of other char received, char = 21 \r\n",
     true},
    {"SilentDatabaseEnd",
     {{"DBW", Step::End, FaultKind::Silent, 1}},
     false,
     kAll,
     kLogStart + "No response after send 'END' \r\n",
     true},

    // A stray byte before the RD phase's "RDY" is tolerated.
    {"StrayByteBeforeRdReady", {{"RMU", Step::Ready, FaultKind::StrayByteBefore, 1}}, true, kAll, kLogStart, true},

    // An ACK sent twice, then a refusal: the second ACK answers no item, and
    // the phase fails rather than guess which item the device took.
    {"DoubledSoundAckThenRefusal",
     {{"UMV", Step::Block, FaultKind::Doubled, 1, 0}, {"UMV", Step::Block, FaultKind::Refuse, 1, 1}},
     false,
     kUpToSound,
     kNoLog,
     false,
     0,
     "sound, step packet 1: out of step"},
    {"DoubledDatabaseAckThenRefusal",
     {{"DBW", Step::Block, FaultKind::Doubled, 1, 1}, {"DBW", Step::Block, FaultKind::Refuse, 1, 2}},
     false,
     kAll,
     kLogStart,
     false,
     0,
     "database, step packet 2: out of step"},
    // An ACK before the device's NAK: the host must not go on to the next packet.
    {"StrayAckBeforeDatabaseRefusal",
     {{"DBW", Step::Block, FaultKind::StrayAck, 1, 1}},
     false,
     kAll,
     kLogStart,
     false,
     0,
     "database, step packet 2: out of step"},
    {"DoubledBlockAckThenRefusal",
     {{"DUI", Step::Block, FaultKind::Doubled, 1, 0}, {"DUI", Step::Block, FaultKind::Refuse, 1, 1}},
     false,
     kUpToUi,
     kNoLog,
     false,
     0,
     "UI, step block number 1: out of step"},
    {"DoubledBlockNumberAckThenRefusal",
     {{"RMU", Step::BlockNumber, FaultKind::Doubled, 1, 1}, {"RMU", Step::Block, FaultKind::Refuse, 1, 1}},
     false,
     kUpToRd,
     kNoLog,
     false,
     0,
     "RD, step block 1: out of step"},

    // The device unplugged mid-transfer.
    {"UnpluggedDuringFirmwareBlock",
     {{"RMU", Step::Block, FaultKind::Vanish, 1, 1}},
     false,
     kUpToRd,
     kNoLog,
     false,
     1000},
    {"UnpluggedDuringSoundPacket",
     {{"UMV", Step::Block, FaultKind::Vanish, 1, 0}},
     false,
     kUpToSound,
     kNoLog,
     false,
     3000},
    {"UnpluggedDuringDatabasePacket",
     {{"DBW", Step::Block, FaultKind::Vanish, 1, 2}},
     false,
     kAll,
     kLogStart + "No response at packetcnt=2\r\n",
     false,
     1000},
};

void PrintTo(const FaultCase& c, std::ostream* os)
{
    *os << c.name;
}

class DownloadFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(DownloadFaults, EndAsTheDeviceAnswered)
{
    const FaultCase& c = GetParam();
    const pack::PackageSpec spec = SmallFullPackage();
    DownloadHarness h({}, c.faults);
    h.Choose(pack::BuildFirmwarePackage(spec).bytes);
    // With auto connect on the command reads no versions first, so every fault
    // meets the download itself; Recovery Mode sends every part.
    h.dlg.SetAutoConnect(true);
    h.dlg.SetLogEnabled(true);

    const DownloadOutcome outcome = h.Download(true);
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.messages, std::vector<std::string>{c.completes ? kCompletedText : kFailedText});
    EXPECT_EQ(outcome.ErrorIcon(), !c.completes);
    EXPECT_EQ(h.wnd.position, c.completes ? 1 : 0);
    EXPECT_EQ(h.PhaseCommands(), c.phases);
    EXPECT_EQ(h.cwd.ReadFile("test_log.txt"), c.log);

    const devsim::Received received = h.device.GetReceived();
    // The versions are read again after a success only.
    EXPECT_EQ(CommandsAmong(received, {"UIV"}).empty(), !c.completes);
    EXPECT_EQ(h.dlg.DownloadCompleted(), c.completes ? 1 : 0);
    EXPECT_EQ(h.dlg.Busy(), 0);
    EXPECT_TRUE(h.wnd.IsEnabled(IDC_START_DOWNLOAD));
    EXPECT_TRUE(h.wnd.closeEnabled);

    if (c.everythingArrives)
        ExpectDeviceHolds(received, spec);
    if (c.reason) {
        EXPECT_EQ(h.dlg.LastDownload().Reason(), c.reason);
    }
    if (c.stepLimitMs != 0) {
        // Generous slack for a loaded machine; a read that outlives its limit
        // on a vanished port would take far longer.
        ASSERT_TRUE(outcome.sincePortVanished.has_value());
        EXPECT_LT(outcome.sincePortVanished->count(), c.stepLimitMs + 3000);
    }
}

INSTANTIATE_TEST_SUITE_P(Download, DownloadFaults, testing::ValuesIn(kFaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
