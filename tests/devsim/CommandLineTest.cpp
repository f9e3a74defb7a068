// The program's command line: the fault options' texts, the faults they set,
// and a device started from them as a host meets it.
#include <poll.h>

#include <chrono>
#include <thread>

#include "SimDeviceFixture.h"
#include "devsim/lib/CommandLine.h"

using devsim::Fault;
using devsim::FaultKind;
using devsim::Step;
using Bytes = RawHost::Bytes;

namespace devsim {
void PrintTo(const Fault& f, std::ostream* os)
{
    *os << f.command << " step " << static_cast<int>(f.step) << " kind " << static_cast<int>(f.kind) << " times "
        << f.times << " index " << f.index;
}
} // namespace devsim

namespace {

struct AcceptedCase {
    std::vector<std::string> args;
    std::vector<Fault> faults;
};

TEST(DevsimCommandLine, FaultOptionsSetTheirFault)
{
    const AcceptedCase cases[] = {
        {{"--silent", "DUI:block:3"}, {{"DUI", Step::Block, FaultKind::Silent, 1, 3}}},
        {{"--wrong-word", "UIV:answer"}, {{"UIV", Step::Answer, FaultKind::WrongWord, 1, -1}}},
        {{"--refuse", "RMU:block:x2"}, {{"RMU", Step::Block, FaultKind::Refuse, 2, -1}}},
        {{"--short-reply", "VBD:data:always"}, {{"VBD", Step::Data, FaultKind::ShortReply, -1, -1}}},
        {{"--stray-byte", "RMU:ready"}, {{"RMU", Step::Ready, FaultKind::StrayByteBefore, 1, -1}}},
        {{"--double-ack", "UMV:block:0"}, {{"UMV", Step::Block, FaultKind::Doubled, 1, 0}}},
        {{"--stray-ack", "DBW:block:1"}, {{"DBW", Step::Block, FaultKind::StrayAck, 1, 1}}},
        {{"--version-zero", "UIV:data"}, {{"UIV", Step::Data, FaultKind::VersionZero, 1, -1}}},
        {{"--bad-date", "VBD:data"}, {{"VBD", Step::Data, FaultKind::BadDate, 1, -1}}},
        {{"--unplug", "DUI:block:76"}, {{"DUI", Step::Block, FaultKind::Vanish, 1, 76}}},
        {{"--unplug-after", "DUI:end"}, {{"DUI", Step::End, FaultKind::VanishAfterReply, 1, -1}}},
        {{"--too-late", "*:handshake"}, {{"*", Step::Handshake, FaultKind::Late, -1, -1}}},
        {{"--too-late", "DBW:announce:1:x3"}, {{"DBW", Step::Announce, FaultKind::Late, 3, 1}}},
        {{"--refuse", "FSW:block-number:0:always"}, {{"FSW", Step::BlockNumber, FaultKind::Refuse, -1, 0}}},
        {{"--silent", "UMV:announce-ack", "--refuse", "DBW:end-ready", "--silent", "DBW:erase"},
         {{"UMV", Step::AnnounceAck, FaultKind::Silent, 1, -1},
          {"DBW", Step::EndReady, FaultKind::Refuse, 1, -1},
          {"DBW", Step::Erase, FaultKind::Silent, 1, -1}}},
    };
    for (const AcceptedCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        devsim::Options options;
        std::string error;
        ASSERT_EQ(devsim::ParseCommandLine(c.args, &options, &error), devsim::Parsed::Run) << error;
        EXPECT_EQ(options.faults, c.faults);
    }
}

struct RefusedCase {
    std::vector<std::string> args;
    std::string reason; // a part of the one-line reason
};

TEST(DevsimCommandLine, BadFaultOptionsAreRefusedWithTheirReason)
{
    const RefusedCase cases[] = {
        {{"--refuse", "DUX:block"}, "unknown command \"DUX\""},
        {{"--refuse", "dui:block"}, "unknown command \"dui\""},
        {{"--silent", "RMU:blok"}, "unknown step \"blok\""},
        {{"--silent", "RMU"}, "expected CMD:STEP"},
        {{"--silent", "RMU:block:1:2"}, "expected CMD:STEP"},
        {{"--silent", "RMU:block:x2:1"}, "expected CMD:STEP"},
        {{"--silent", "RMU:block:one"}, "bad index \"one\""},
        {{"--silent", "RMU:block:65536"}, "bad index \"65536\""},
        {{"--silent", "RMU:block:x0"}, "bad count \"x0\""},
        {{"--silent", "RMU:block:x"}, "bad count \"x\""},
        {{"--unplug"}, "missing value: --unplug"},
        {{"--unplug-at", "DUI:end"}, "unknown option: --unplug-at"},
        {{"--replug-after", "soon"}, "bad value for --replug-after"},
        {{"--versions-from", "/nonexistent/package.bin"}, "--versions-from: cannot read"},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        devsim::Options options;
        std::string error;
        EXPECT_EQ(devsim::ParseCommandLine(c.args, &options, &error), devsim::Parsed::Bad);
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

// A device started from a command line, and a raw host on its port.
class CommandLineDeviceTest : public SimDeviceFixture {
protected:
    void SetUp() override {}
    void StartFrom(const std::vector<std::string>& args)
    {
        devsim::Options options;
        std::string error;
        ASSERT_EQ(devsim::ParseCommandLine(args, &options, &error), devsim::Parsed::Run) << error;
        StartDevice(options.config);
        for (const Fault& fault : options.faults)
            device->AddFault(fault);
    }
    // A firmware phase up to its blocks, announced with that many.
    void StartFirmware(const char* command, const char* answer, uint16_t blocks)
    {
        ASSERT_TRUE(host->Connect());
        ASSERT_TRUE(host->Command(command, answer));
        ASSERT_EQ(host->Read(3), Word("RDY"));
        const Bytes announcement{0x00, 0x00, static_cast<uint8_t>(blocks), static_cast<uint8_t>(blocks >> 8)};
        host->Write(announcement);
        ASSERT_EQ(host->Read(4), announcement);
        host->Write(Bytes{RawHost::kAck});
        ASSERT_EQ(host->Read(1), Bytes{RawHost::kAck});
    }
    // A block's number and payload; the device's reply to the payload.
    Bytes SendBlock(uint16_t number)
    {
        host->Write(Bytes{static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8)});
        if (host->Read(1) != Bytes{RawHost::kAck})
            return {};
        return SendPayload();
    }
    Bytes SendPayload()
    {
        Bytes packet(512, 0x5A);
        packet.push_back(Xor(packet));
        host->Write(packet);
        return host->Read(1);
    }
};

TEST_F(CommandLineDeviceTest, ARefusalAtABlockComesAsOftenAsTold)
{
    StartFrom({"--refuse", "DUI:block:1:x2"});
    StartFirmware("DUI", "N3D", 2);
    EXPECT_EQ(SendBlock(0), Bytes{RawHost::kAck});
    EXPECT_EQ(SendBlock(1), Bytes{RawHost::kNak});
    EXPECT_EQ(SendPayload(), Bytes{RawHost::kNak});
    EXPECT_EQ(SendPayload(), Bytes{RawHost::kAck});
    EXPECT_EQ(host->End(), Bytes{RawHost::kAck});
}

TEST_F(CommandLineDeviceTest, DataFaultsFireOnceOrAlways)
{
    StartFrom({"--version-zero", "UIV:data", "--bad-date", "VBD:data:always"});
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(host->Connect());
        EXPECT_EQ(host->Query("UIV", 2), (round == 0 ? Bytes{0x00, 0x0C} : Bytes{0x05, 0x0C}));
        ASSERT_TRUE(host->Connect());
        EXPECT_EQ(host->Query("VBD", 4), (Bytes{0x9F, 0x2D, 0x33, 0x01})); // 20131231
    }
}

TEST_F(CommandLineDeviceTest, APulledCableComesBackWhenToldTo)
{
    StartFrom({"--unplug", "DUI:block:1", "--replug-after", "100"});
    StartFirmware("DUI", "N3D", 2);
    EXPECT_EQ(SendBlock(0), Bytes{RawHost::kAck});
    EXPECT_EQ(SendBlock(1), Bytes{});
    pollfd fds{host->fd(), POLLIN, 0};
    ASSERT_EQ(poll(&fds, 1, 1000), 1);
    EXPECT_TRUE(fds.revents & POLLHUP);
    bool connected = false;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!connected && std::chrono::steady_clock::now() < giveUp) {
        connected = host->Connect();
        if (!connected)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(connected);
}

} // namespace
