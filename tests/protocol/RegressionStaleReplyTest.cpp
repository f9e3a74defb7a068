// Found by the chaos run: a device whose reply to a block number or a packet
// carries a stray byte before its ACK. The host refuses the stray byte and
// sends the item again; it must not take the ACK left over from the refused
// reply as the answer to the item sent again. When it did, host and device
// fell out of step: the device took two payload bytes for a block number and
// kept the shifted packet (whose XOR checksum still holds) at a wrong block,
// its "END" was answered with ACK, and "Download completed!" was shown over a
// corrupted image.
#include <gtest/gtest.h>

#include "DownloadHarness.h"

using devsim::Fault;
using devsim::FaultKind;
using devsim::Step;

namespace {

struct StrayCase {
    const char* name;
    Fault fault;
};

void PrintTo(const StrayCase& c, std::ostream* os)
{
    *os << c.name;
}

const StrayCase kStrayCases[] = {
    {"UiBlockNumber", {"DUI", Step::BlockNumber, FaultKind::StrayByteBefore, 2, 0}},
    {"RdBlock", {"RMU", Step::Block, FaultKind::StrayByteBefore, 1, 0}},
    {"GpsBlockNumberFourTimes", {"FSW", Step::BlockNumber, FaultKind::StrayByteBefore, 4, 1}},
    {"SoundPacket", {"UMV", Step::Block, FaultKind::StrayByteBefore, 1, 0}},
    {"DatabasePacket", {"DBW", Step::Block, FaultKind::StrayByteBefore, 2, 1}},
};

class StrayByteBeforeAck : public testing::TestWithParam<StrayCase> {};

// A stray byte is a refused reply like any other: the item goes out again,
// the device takes it, and every part arrives byte for byte.
TEST_P(StrayByteBeforeAck, IsRefusedAndTheItemSentAgain)
{
    const pack::PackageSpec spec = SmallFullPackage();
    DownloadHarness h({}, {GetParam().fault});
    h.Choose(pack::BuildFirmwarePackage(spec).bytes);
    h.dlg.SetAutoConnect(true); // no version query first: the fault meets the download

    const DownloadOutcome outcome = h.Download(true);
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.Message(), kCompletedText);
    ExpectDeviceHolds(h.device.GetReceived(), spec);
}

INSTANTIATE_TEST_SUITE_P(Regression, StrayByteBeforeAck, testing::ValuesIn(kStrayCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
