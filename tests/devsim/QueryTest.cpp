// The version queries, byte for byte, and faults at their steps.
#include "SimDeviceFixture.h"

using devsim::FaultKind;
using devsim::Step;
using Bytes = RawHost::Bytes;

namespace {

// Gtest builds a new fixture for each test, so configuration, faults and recorded commands never
// carry over from one test to the next.
class QueryTest : public SimDeviceFixture {};

TEST_F(QueryTest, EachQueryAnswersItsWordAndAcceptsTheEcho)
{
    devsim::Config config;
    config.model = 3;
    config.uiVersion = 5;
    config.rdVersion = 0x12A; // 298: a version with bits above the low byte
    config.gpsVersion = 1023;
    config.dbDate = 20190522;
    config.soundVersion = 9;
    device->SetConfig(config);
    struct Row {
        const char* command;
        Bytes data;
    };
    const Row rows[] = {
        {"UIV", {0x05, 0x0C}},             // version 5, model 3
        {"RDV", {0x2A, 0x0D}},             // 298 | 3 << 10
        {"VSF", {0xFF, 0x0F}},             // 1023 | 3 << 10
        {"VBD", {0x3A, 0x15, 0x34, 0x01}}, // 20190522
        {"VVR", {0x09, 0x00}},             // the sound version in byte 0
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.command);
        ASSERT_TRUE(host->Connect());
        EXPECT_EQ(host->Query(row.command, row.data.size()), row.data);
        host->Close();
    }
    EXPECT_EQ(device->GetReceived().commands,
              (std::vector<std::string>{"UIV", "END", "RDV", "END", "VSF", "END", "VBD", "END", "VVR", "END"}));
}

TEST_F(QueryTest, AWrongEchoIsRefusedAndTheExchangeStillEnds)
{
    ASSERT_TRUE(host->Connect());
    ASSERT_TRUE(host->Command("UIV", "DAT"));
    Bytes data = host->Read(2);
    ASSERT_EQ(data.size(), 2u);
    data[1] ^= 0x40;
    host->Write(data);
    EXPECT_EQ(host->Read(1), Bytes{RawHost::kNak});
    EXPECT_EQ(host->End(), Bytes{RawHost::kAck});
}

// What the host reads at the faulty step of a "UIV" or "VBD" query (the
// default device: UI version 5, model 3, date 20190522).
struct FaultRow {
    const char* name;
    const char* command;
    Step step;
    FaultKind kind;
    // An empty value stands for silence and also selects the short wait and the byte count in
    // RunToStep.
    Bytes seen;
};

// The wrong words differ from the right ones in the last letter alone. A zeroed version keeps the
// model bits, 0 | 3 << 10 = 0x0C00, so the high byte stays 0x0C.
const FaultRow kFaultRows[] = {
    {"HandshakeSilent", "UIV", Step::Handshake, FaultKind::Silent, {}},
    {"HandshakeWrongWord", "UIV", Step::Handshake, FaultKind::WrongWord, Word("SYO")},
    {"AnswerSilent", "UIV", Step::Answer, FaultKind::Silent, {}},
    {"AnswerWrongWord", "UIV", Step::Answer, FaultKind::WrongWord, Word("DAU")},
    {"AnswerShort", "UIV", Step::Answer, FaultKind::ShortReply, Word("D")},
    {"DataVersionZero", "UIV", Step::Data, FaultKind::VersionZero, {0x00, 0x0C}},
    {"DataBadDate", "VBD", Step::Data, FaultKind::BadDate, {0x9F, 0x2D, 0x33, 0x01}} /* 20131231 */,
    {"DataShort", "VBD", Step::Data, FaultKind::ShortReply, {0x3A}},
    {"DataSilent", "UIV", Step::Data, FaultKind::Silent, {}},
    {"EchoRefused", "UIV", Step::Echo, FaultKind::Refuse, {RawHost::kNak}},
    {"EchoSilent", "UIV", Step::Echo, FaultKind::Silent, {}},
    {"EndRefused", "UIV", Step::End, FaultKind::Refuse, {RawHost::kNak}},
    {"EndSilent", "UIV", Step::End, FaultKind::Silent, {}},
};

void PrintTo(const FaultRow& row, std::ostream* out)
{
    *out << row.name;
}

class QueryFaultTest : public SimDeviceFixture, public ::testing::WithParamInterface<FaultRow> {};

// Runs the query up to the faulty step and returns what the host read there
// (a silent step is waited for 300 ms).
Bytes RunToStep(RawHost& host, const FaultRow& row)
{
    const size_t dataLength = std::string(row.command) == "VBD" ? 4 : 2;
    const int limitMs = row.seen.empty() ? 300 : 1000;
    if (!host.Find())
        return {0xEE};
    host.Write("SYN");
    if (row.step == Step::Handshake)
        return host.Read(row.seen.empty() ? 3 : row.seen.size(), limitMs);
    EXPECT_EQ(host.Read(3), Word("SYN"));
    host.Write(row.command);
    if (row.step == Step::Answer)
        return host.Read(row.seen.empty() ? 3 : row.seen.size(), limitMs);
    EXPECT_EQ(host.Read(3), Word("DAT"));
    host.Write(Bytes{RawHost::kAck});
    if (row.step == Step::Data)
        return host.Read(row.seen.empty() ? dataLength : row.seen.size(), limitMs);
    const Bytes data = host.Read(dataLength);
    host.Write(data);
    if (row.step == Step::Echo)
        return host.Read(1, limitMs);
    EXPECT_EQ(host.Read(1), Bytes{RawHost::kAck});
    return host.End(limitMs);
}

TEST_P(QueryFaultTest, TheFaultShowsAtItsStepOnceAndTheNextQueryIsWhole)
{
    const FaultRow& row = GetParam();
    device->AddFault({row.command, row.step, row.kind, 1, -1});
    EXPECT_EQ(RunToStep(*host, row), row.seen);
    // Used up: the next exchange (after a new search) is clean.
    ASSERT_TRUE(host->Connect());
    const Bytes expected = std::string(row.command) == "VBD" ? Bytes{0x3A, 0x15, 0x34, 0x01} : Bytes{0x05, 0x0C};
    EXPECT_EQ(host->Query(row.command, expected.size()), expected);
}

// The row names become part of the test names, so they must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Steps, QueryFaultTest, ::testing::ValuesIn(kFaultRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(QueryTest, AFaultFiresTheGivenNumberOfTimesAndOnlyForItsCommand)
{
    device->AddFault({"RDV", Step::Echo, FaultKind::Refuse, 2, -1});
    auto echoReply = [this](const char* command) {
        EXPECT_TRUE(host->Connect());
        EXPECT_TRUE(host->Command(command, "DAT"));
        host->Write(host->Read(2));
        const Bytes reply = host->Read(1);
        host->End();
        host->Close();
        return reply;
    };
    EXPECT_EQ(echoReply("UIV"), Bytes{RawHost::kAck});
    EXPECT_EQ(echoReply("RDV"), Bytes{RawHost::kNak});
    EXPECT_EQ(echoReply("RDV"), Bytes{RawHost::kNak});
    EXPECT_EQ(echoReply("RDV"), Bytes{RawHost::kAck});
}

TEST_F(QueryTest, AnAlwaysFaultNeverWearsOutUntilCleared)
{
    device->AddFault({"*", Step::End, FaultKind::Refuse, -1, -1});
    for (const char* command : {"UIV", "VSF", "UIV"}) {
        SCOPED_TRACE(command);
        ASSERT_TRUE(host->Connect());
        ASSERT_TRUE(host->Command(command, "DAT"));
        host->Write(host->Read(2));
        EXPECT_EQ(host->Read(1), Bytes{RawHost::kAck});
        EXPECT_EQ(host->End(), Bytes{RawHost::kNak});
    }
    device->ClearFaults();
    ASSERT_TRUE(host->Connect());
    EXPECT_EQ(host->Query("UIV", 2), (Bytes{0x05, 0x0C}));
}

} // namespace
