// The download phases: firmware blocks, sound and database packets, their
// checks, what the device keeps and what a completed phase changes.
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "SimDeviceFixture.h"

using devsim::FaultKind;
using devsim::Step;
using Bytes = RawHost::Bytes;

namespace {

// Byte i is seed + 7i, cut to eight bits, so Pattern(512, 1) begins 1, 8, 15. The values repeat
// after 256 bytes. Two patterns of the same length with different seeds (below 256) differ at each
// position, so a swapped or misplaced block shows up in a comparison.
Bytes Pattern(size_t size, uint8_t seed)
{
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
}

// Low byte first: 0x1234 goes out as 34 12. The casts are needed because narrowing inside braces
// does not compile.
Bytes Le16(uint16_t value)
{
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
}
// The inverse of Le16, for at least two bytes; the size is not checked. The shift binds tighter
// than the OR, so {0x34, 0x12} gives 0x1234.
uint16_t Le16Value(const Bytes& bytes)
{
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

// The first argument is taken by value and extended, so the caller's own bytes stay as they were
// and can be sent or compared again.
Bytes Concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The helpers hold the host's side of each exchange. An ASSERT in a void helper ends that helper
// but not the test calling it. The helpers that return replies leave the checks to the caller,
// because a fatal assertion does not compile in a function with a return value.
class TransferTest : public SimDeviceFixture {
protected:
    // The firmware announcement: echo, the host's ACK and the device's byte.
    void AnnounceImage(uint16_t count)
    {
        // Two zero bytes and then the block count, low byte first: a count of 2 goes out as 00 00
        // 02 00.
        const Bytes announcement = Concat({0x00, 0x00}, Le16(count));
        host->Write(announcement);
        ASSERT_EQ(host->Read(4), announcement);
        host->Write(Bytes{RawHost::kAck});
        // The device's own ACK has to be read here. Left in the input, it would be taken for the
        // reply to the first block number.
        ASSERT_EQ(host->Read(1), Bytes{RawHost::kAck});
    }
    // One firmware block; returns the replies to its number and its payload.
    std::pair<Bytes, Bytes> SendBlock(uint16_t number, const Bytes& payload, uint8_t checksum)
    {
        host->Write(Le16(number));
        const Bytes numberReply = host->Read(1);
        // Without an ACK for the number the payload is not sent. The empty second half of the pair
        // tells this case from a payload that was answered.
        if (numberReply != Bytes{RawHost::kAck})
            return {numberReply, {}};
        // The checksum comes from the caller and is not computed here, so a test can send a good
        // payload with a wrong checksum.
        host->Write(Concat(payload, {checksum}));
        return {numberReply, host->Read(1)};
    }
    // A packet without number (sound, database); returns the device's reply.
    Bytes SendPacket(const Bytes& payload, uint8_t checksum)
    {
        // This also serves to repeat a refused firmware block, because the device then expects the
        // payload and checksum without the number.
        host->Write(Concat(payload, {checksum}));
        return host->Read(1, 2000);
    }
    // Echoed announcement answered by ACK.
    void Announce(const Bytes& announcement)
    {
        // Stops after the host's ACK. In the sound phase the device answers that with an ACK of
        // its own, which the caller must read; between the database announcements nothing comes,
        // and the next one can follow at once.
        host->Write(announcement);
        ASSERT_EQ(host->Read(announcement.size()), announcement);
        host->Write(Bytes{RawHost::kAck});
    }
    // A paced device, in a sound phase announced with that many packets.
    void StartPacedSoundPhase(uint32_t turnaroundMs, uint16_t packets)
    {
        // SetUp has already started the device, so the configuration is replaced while it runs,
        // and it has to be in place before the connection. Fields not set here take their
        // defaults.
        devsim::Config config;
        config.paced = true;
        config.turnaroundMs = turnaroundMs;
        device->SetConfig(config);
        ASSERT_TRUE(host->Connect());
        host->Write("UMV");
        // The sound phase needs two rounds before its announcement: "UMV" is answered by "SYN",
        // and the host's own "SYN" by "RDY".
        ASSERT_EQ(host->Read(3), Word("SYN"));
        host->Write("SYN");
        ASSERT_EQ(host->Read(3), Word("RDY"));
        Announce(Le16(packets));
        ASSERT_EQ(host->Read(1), Bytes{RawHost::kAck});
    }
};

TEST_F(TransferTest, FirmwareBlocksAreCheckedKeptInPlaceAndInstallTheVersion)
{
    devsim::Config config;
    // This number must not appear as the UI version until the download has ended; the checks after
    // "END" look for it.
    config.uiAfterDownload = 42;
    device->SetConfig(config);
    const Bytes block0 = Pattern(512, 1), block1 = Pattern(512, 9);

    ASSERT_TRUE(host->Connect());
    ASSERT_TRUE(host->Command("DUI", "N3D"));
    ASSERT_EQ(host->Read(3), Word("RDY"));
    AnnounceImage(2);
    const Bytes ack{RawHost::kAck}, nak{RawHost::kNak};
    // The pair holds the reply to the block number and then the reply to the payload.
    EXPECT_EQ(SendBlock(0, block0, Xor(block0)), std::make_pair(ack, ack));
    // A bad checksum is refused; the payload is sent again without number.
    EXPECT_EQ(SendBlock(1, block1, Xor(block1) ^ 0x01), std::make_pair(ack, nak));
    EXPECT_EQ(SendPacket(block1, Xor(block1)), ack);
    EXPECT_EQ(host->End(), ack);
    host->Close();

    const devsim::Received received = device->GetReceived();
    // The second block was sent twice but is kept once: the refused copy leaves no bytes behind,
    // and the result is exactly 1024 bytes.
    EXPECT_EQ(received.ui, Concat(block0, block1));
    EXPECT_EQ(received.commands, (std::vector<std::string>{"DUI", "END"}));
    EXPECT_EQ(device->GetConfig().uiVersion, 42);
    ASSERT_TRUE(host->Connect());
    // The new version is read over the line as well as from the configuration, so the device also
    // reports it to a host that connects again.
    EXPECT_EQ(host->Query("UIV", 2), (Bytes{42, 0x0C}));
}

TEST_F(TransferTest, AnAnnouncementRefusedOrUnansweredIsTakenAgain)
{
    ASSERT_TRUE(host->Connect());
    ASSERT_TRUE(host->Command("RMU", "MZD"));
    ASSERT_EQ(host->Read(3), Word("RDY"));
    // NAK: the host sends it anew.
    host->Write(Bytes{0x00, 0x00, 0x05, 0x00});
    // The echo must be read in full before the NAK, or its bytes would be taken for the echo of
    // the next announcement.
    ASSERT_EQ(host->Read(4).size(), 4u);
    host->Write(Bytes{RawHost::kNak});
    // No ACK at all: the host sends it again straight away.
    host->Write(Bytes{0x00, 0x00, 0x01, 0x00});
    ASSERT_EQ(host->Read(4), (Bytes{0x00, 0x00, 0x01, 0x00}));
    // The third announcement is the first to get an ACK. The device is still waiting for the
    // answer to the second, so it must recognise these bytes as a new announcement.
    AnnounceImage(1);
    const Bytes block = Pattern(512, 3);
    EXPECT_EQ(SendBlock(0, block, Xor(block)).second, Bytes{RawHost::kAck});
    EXPECT_EQ(host->End(), Bytes{RawHost::kAck});
    // Exactly one block is kept, so the refused count of 5 has left no trace.
    EXPECT_EQ(device->GetReceived().rd, block);
}

// An announcement whose echo was lost, sent again by the host without a NAK
// before it; its first byte could pass for an ACK or a NAK.
struct LostEchoCase {
    // Becomes the suffix of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    const char* command; // "UMV" or "DBW"
    int index;           // the database announcement (0 key word, 1 date word, 2 count); -1 sound
    Bytes announcement;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. Failure output then shows the case's name and not its raw bytes.
void PrintTo(const LostEchoCase& c, std::ostream* os)
{
    *os << c.name;
}

class LostEchoTest : public TransferTest, public ::testing::WithParamInterface<LostEchoCase> {};

TEST_P(LostEchoTest, TheAnnouncementSentAgainIsTakenWhateverItsFirstByte)
{
    const LostEchoCase& c = GetParam();
    const bool sound = c.index < 0;
    // The fault swallows one echo, at the announcement with this index, and is then used up, so
    // the repeat gets its echo.
    device->AddFault({c.command, Step::Announce, FaultKind::Silent, 1, c.index});
    // The key word, the date and the count, in the order the device takes them. A database case
    // replaces one of the three; a sound case replaces the whole list with its single count.
    std::vector<Bytes> announcements{Le16(0x1234), {0x3B, 0x15, 0x34, 0x01}, Le16(1)};
    ASSERT_TRUE(host->Connect());
    if (sound) {
        host->Write("UMV");
        ASSERT_EQ(host->Read(3), Word("SYN"));
        host->Write("SYN");
        ASSERT_EQ(host->Read(3), Word("RDY"));
        announcements = {c.announcement};
    } else {
        host->Write("DBW");
        ASSERT_EQ(host->Read(3), Word("RDY"));
        announcements[static_cast<size_t>(c.index)] = c.announcement;
    }
    const size_t lost = sound ? 0 : static_cast<size_t>(c.index);
    for (size_t i = 0; i < announcements.size(); ++i) {
        // The lost announcement is written twice in a row: here without an echo, then by Announce
        // below with one. No NAK goes between them, so the device has to tell the repeat from an
        // answer by more than its first byte.
        if (i == lost) {
            host->Write(announcements[i]);
            ASSERT_EQ(host->Read(announcements[i].size(), 100), Bytes{}) << "the echo is lost";
        }
        Announce(announcements[i]);
    }
    if (sound) {
        EXPECT_EQ(host->Read(1), Bytes{RawHost::kAck});
    } else {
        // The default configuration sends three busy bytes before the ACK. Reaching the erase
        // proves that all three announcements were counted correctly, the repeated one once.
        host->Write("CLR");
        EXPECT_EQ(host->Read(4), (Bytes{0x15, 0x15, 0x15, RawHost::kAck}));
        // Taken from the list and not from the case, so the check also holds when the count was
        // the announcement that got lost.
        EXPECT_EQ(device->GetReceived().databaseKeyWord, Le16Value(announcements[0]));
    }
}

// The values are chosen for the byte that goes out first: 0x1206 is sent as 06 12 and 0x1215 as 15
// 12, where 06 and 15 are the ASCII codes of ACK and NAK.
INSTANTIATE_TEST_SUITE_P(Devsim, LostEchoTest,
                         ::testing::Values(LostEchoCase{"SoundCountLowByteAck", "UMV", -1, Le16(0x0006)},
                                           LostEchoCase{"SoundCountLowByteNak", "UMV", -1, Le16(0x0015)},
                                           LostEchoCase{"DatabaseKeyWordLowByteAck", "DBW", 0, Le16(0x1206)},
                                           LostEchoCase{"DatabaseKeyWordLowByteNak", "DBW", 0, Le16(0x1215)},
                                           LostEchoCase{"DatabaseCountLowByteNak", "DBW", 2, Le16(0x0015)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TransferTest, AnAdapterPassesRepliesOnAtItsTicksOrWhenAPacketIsFull)
{
    devsim::Config config;
    // Less than the 150 ms within which the device wants a command after the
    // handshake.
    config.adapterLatencyMs = 100;
    // With no gap between them, the 70 busy bytes and the ACK make 71 bytes ready at once, more
    // than one adapter packet holds.
    config.eraseBusyBytes = 70;
    config.eraseByteGapMs = 0;
    device->SetConfig(config);
    ASSERT_TRUE(host->Connect());
    // Each reply the host answers at once waits for the next tick.
    const auto start = std::chrono::steady_clock::now();
    host->Write("DBW");
    ASSERT_EQ(host->Read(3), Word("RDY"));
    for (const Bytes& announcement : {Le16(0x1234), Bytes{0x3B, 0x15, 0x34, 0x01}, Le16(1)}) {
        Announce(announcement);
    }
    // Four replies were read, but the first can fall anywhere between two ticks, so three full
    // waits are counted. Taking 95 ms for each instead of 100 leaves some tolerance: 285 ms in
    // all.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3 * 95));
    // The erase bytes come at once: 62 fill a packet, the rest wait a tick.
    host->Write("CLR");
    // All 71 bytes are asked for, but the limit is shorter than a tick, so just the full packet of
    // 62 arrives. The other 8 busy bytes and the ACK make up the 9 read next.
    EXPECT_EQ(host->Read(71, 50), Bytes(62, 0x15));
    EXPECT_EQ(host->Read(9, 300), Concat(Bytes(8, 0x15), {RawHost::kAck}));
}

TEST_F(TransferTest, RefusalsAtABlockIndexFireNTimesThenTheBlockIsTaken)
{
    // The last two values are how often the fault fires and at which index: block 1 is refused
    // twice, and the number of block 0 once.
    device->AddFault({"FSW", Step::Block, FaultKind::Refuse, 2, 1});
    device->AddFault({"FSW", Step::BlockNumber, FaultKind::Refuse, 1, 0});
    const Bytes block0 = Pattern(512, 5), block1 = Pattern(512, 6);
    ASSERT_TRUE(host->Connect());
    ASSERT_TRUE(host->Command("FSW", "M0@"));
    ASSERT_EQ(host->Read(3), Word("RDY"));
    AnnounceImage(2);
    const Bytes ack{RawHost::kAck}, nak{RawHost::kNak};
    // The refusal hits the number, so SendBlock does not send the payload, and the next attempt
    // must start with the number again.
    EXPECT_EQ(SendBlock(0, block0, Xor(block0)).first, nak);
    EXPECT_EQ(SendBlock(0, block0, Xor(block0)), std::make_pair(ack, ack));
    // The checksums are right in all three attempts, so both NAKs come from the fault. After the
    // first, the payload is repeated without its number.
    EXPECT_EQ(SendBlock(1, block1, Xor(block1)), std::make_pair(ack, nak));
    EXPECT_EQ(SendPacket(block1, Xor(block1)), nak);
    EXPECT_EQ(SendPacket(block1, Xor(block1)), ack);
    EXPECT_EQ(host->End(), ack);
    EXPECT_EQ(device->GetReceived().gps, Concat(block0, block1));
}

TEST_F(TransferTest, AnEndNotAcknowledgedLeavesTheVersionAsItWas)
{
    devsim::Config config;
    config.rdAfterDownload = 77;
    device->SetConfig(config);
    device->AddFault({"RMU", Step::End, FaultKind::Refuse, 1, -1});
    ASSERT_TRUE(host->Connect());
    ASSERT_TRUE(host->Command("RMU", "MZD"));
    ASSERT_EQ(host->Read(3), Word("RDY"));
    // An image of no blocks is accepted, so "END" can follow the announcement directly.
    AnnounceImage(0);
    EXPECT_EQ(host->End(), Bytes{RawHost::kNak});
    // The default version, as the configuration above does not set it. Had the refused "END"
    // counted, 77 would stand here.
    EXPECT_EQ(device->GetConfig().rdVersion, 6);
}

TEST_F(TransferTest, TheRdReadyCanComeAfterAStrayByte)
{
    device->AddFault({"RMU", Step::Ready, FaultKind::StrayByteBefore, 1, -1});
    ASSERT_TRUE(host->Connect());
    ASSERT_TRUE(host->Command("RMU", "MZD"));
    // Four bytes are read, not three, so that the stray zero and the whole "RDY" are both seen.
    EXPECT_EQ(host->Read(4), (Bytes{0x00, 'R', 'D', 'Y'}));
}

TEST_F(TransferTest, AGpsImageWithoutItsCommandIsTakenAfterAWaitOrStraightAway)
{
    const Bytes block = Pattern(512, 8);
    for (bool waitForReady : {true, false}) {
        SCOPED_TRACE(waitForReady ? "host waits for RDY" : "announcement at once");
        ASSERT_TRUE(host->Connect());
        if (waitForReady) {
            // With no command after the handshake, the device offers "RDY" by itself after a
            // while. In the second round the announcement goes out before that.
            EXPECT_EQ(host->Read(3, 1000), Word("RDY"));
        }
        AnnounceImage(1);
        EXPECT_EQ(SendBlock(0, block, Xor(block)).second, Bytes{RawHost::kAck});
        EXPECT_EQ(host->End(), Bytes{RawHost::kAck});
        EXPECT_EQ(device->GetReceived().gps, block);
        // Both rounds send the same block, so the first one's bytes must be gone before the second
        // is compared.
        device->ClearReceived();
    }
}

TEST_F(TransferTest, ACommandLateAfterTheHandshakeIsStillTaken)
{
    ASSERT_TRUE(host->Connect());
    host->Read(3, 400); // the device's "RDY" for a GPS image, which the host purges
    // Drops input that has arrived but was not read, so a leftover of the unasked "RDY" is not
    // taken for the reply to the command.
    tcflush(host->fd(), TCIFLUSH);
    EXPECT_TRUE(host->Command("RMU", "MZD"));
    EXPECT_EQ(host->Read(3), Word("RDY"));
}

TEST_F(TransferTest, SoundPacketsArriveAndTheRecordSetsTheSoundVersion)
{
    // Two packets; the version record (the last 12 bytes) starts with 0x0107.
    const Bytes first = Pattern(1024, 2);
    Bytes second = Pattern(1024, 4);
    // Low byte first: 07 at offset 1012 and 01 at offset 1013 read as 0x0107.
    second[1024 - 12] = 0x07;
    second[1024 - 11] = 0x01;
    ASSERT_TRUE(host->Connect());
    host->Write("UMV");
    ASSERT_EQ(host->Read(3), Word("SYN"));
    host->Write("SYN");
    ASSERT_EQ(host->Read(3), Word("RDY"));
    Announce(Le16(2));
    ASSERT_EQ(host->Read(1), Bytes{RawHost::kAck});
    EXPECT_EQ(SendPacket(first, Xor(first) ^ 0x80), Bytes{RawHost::kNak});
    EXPECT_EQ(SendPacket(first, Xor(first)), Bytes{RawHost::kAck});
    EXPECT_EQ(SendPacket(second, Xor(second)), Bytes{RawHost::kAck});
    EXPECT_EQ(host->End(), Bytes{RawHost::kAck});
    EXPECT_EQ(device->GetReceived().sound, Concat(first, second));
    EXPECT_EQ(device->GetConfig().soundVersion, 0x0107);
    // The host's "SYN" is logged as a command too, although it is the second half of the "UMV"
    // exchange.
    EXPECT_EQ(device->GetReceived().commands, (std::vector<std::string>{"UMV", "SYN", "END"}));
}

TEST_F(TransferTest, DatabaseAnnouncementsEraseWaitAndPacketsSetTheDate)
{
    devsim::Config config;
    config.eraseBusyBytes = 4;
    config.eraseByteGapMs = 5;
    device->SetConfig(config);
    const Bytes packet0 = Pattern(128, 11), packet1 = Pattern(128, 12);
    // Low byte first, the four bytes read as 0x0134153B, which is 20190523 in decimal.
    const Bytes date{0x3B, 0x15, 0x34, 0x01}; // 20190523
    ASSERT_TRUE(host->Connect());
    host->Write("DBW");
    ASSERT_EQ(host->Read(3), Word("RDY"));
    Announce(Le16(0xBEEF));
    Announce(date);
    Announce(Le16(2));
    host->Write("CLR");
    EXPECT_EQ(host->Read(5), (Bytes{0x15, 0x15, 0x15, 0x15, RawHost::kAck}));
    // The first "END" closes the erase and is answered by "RDY"; the one after the packets closes
    // the download and gets an ACK. That is why the log below holds "END" twice.
    host->Write("END");
    ASSERT_EQ(host->Read(3), Word("RDY"));
    EXPECT_EQ(SendPacket(packet0, Xor(packet0)), Bytes{RawHost::kAck});
    EXPECT_EQ(SendPacket(packet1, Xor(packet1) ^ 0x02), Bytes{RawHost::kNak});
    EXPECT_EQ(SendPacket(packet1, Xor(packet1)), Bytes{RawHost::kAck});
    EXPECT_EQ(host->End(), Bytes{RawHost::kAck});

    const devsim::Received received = device->GetReceived();
    EXPECT_EQ(received.database, Concat(packet0, packet1));
    EXPECT_EQ(received.databaseKeyWord, 0xBEEF);
    EXPECT_EQ(received.databaseDate, 20190523u);
    EXPECT_EQ(device->GetConfig().dbDate, 20190523u);
    EXPECT_EQ(received.commands, (std::vector<std::string>{"DBW", "CLR", "END", "END"}));
}

TEST_F(TransferTest, DatabaseFaultsHitTheirAnnouncementAndTheEraseIsRefusedNTimes)
{
    devsim::Config config;
    config.eraseBusyBytes = 1;
    config.eraseBusyByte = 0x2E;
    config.eraseByteGapMs = 5;
    device->SetConfig(config);
    device->AddFault({"DBW", Step::Announce, FaultKind::WrongWord, 1, 1}); // the date word's echo
    device->AddFault({"DBW", Step::Erase, FaultKind::Refuse, 2, -1});
    const Bytes date{0x3B, 0x15, 0x34, 0x01};
    ASSERT_TRUE(host->Connect());
    host->Write("DBW");
    ASSERT_EQ(host->Read(3), Word("RDY"));
    Announce(Le16(0x1234));
    // Written directly, because Announce would fail on the altered echo. The NAK below then makes
    // the device take the date word anew.
    host->Write(date);
    EXPECT_EQ(host->Read(4), (Bytes{0x3B, 0x15, 0x34, 0x00}));
    host->Write(Bytes{RawHost::kNak});
    Announce(date);
    Announce(Le16(0));
    host->Write("CLR");
    // The host sends "CLR" once. The busy byte, both refusals and the final ACK all come as
    // answers to that one command.
    EXPECT_EQ(host->Read(4), (Bytes{0x2E, RawHost::kNak, RawHost::kNak, RawHost::kAck}));
    host->Write("END");
    ASSERT_EQ(host->Read(3), Word("RDY"));
    EXPECT_EQ(host->End(), Bytes{RawHost::kAck});
    // The date comes from the announcement and is installed by the final "END", even though no
    // packet was sent.
    EXPECT_EQ(device->GetConfig().dbDate, 20190523u);
}

TEST_F(TransferTest, TheDeviceVanishesAtTheChosenBlock)
{
    device->AddFault({"DUI", Step::Block, FaultKind::Vanish, 1, 1});
    const Bytes block = Pattern(512, 1);
    ASSERT_TRUE(host->Connect());
    ASSERT_TRUE(host->Command("DUI", "N3D"));
    ASSERT_EQ(host->Read(3), Word("RDY"));
    AnnounceImage(3);
    EXPECT_EQ(SendBlock(0, block, Xor(block)).second, Bytes{RawHost::kAck});
    // An empty second half fits both ways of vanishing: no reply to the number, or none to the
    // payload.
    EXPECT_EQ(SendBlock(1, block, Xor(block)).second, Bytes{});
    // POLLHUP is reported whether or not it was asked for, so POLLIN is enough here. It shows that
    // the device's end of the port is closed, not just silent.
    pollfd fds{host->fd(), POLLIN, 0};
    ASSERT_EQ(poll(&fds, 1, 1000), 1);
    EXPECT_TRUE(fds.revents & POLLHUP);
    RawHost other(device->PortPath());
    EXPECT_FALSE(other.Open(B4800));
    device->Plug();
    // The same host object connects again once the device is plugged back in.
    ASSERT_TRUE(host->Connect());
}

TEST_F(TransferTest, PacedRepliesTakeTheLineTimeOfWhatCameBefore)
{
    StartPacedSoundPhase(20, 1);
    const Bytes packet = Pattern(1024, 1);
    // The limit below works out as 88975 + 20000 = 108975 microseconds. Its LL suffix matters,
    // because 1025 * 10 * 1000000 does not fit in 32 bits.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SendPacket(packet, Xor(packet)), Bytes{RawHost::kAck});
    // 1025 bytes of 10 bits at 115200 baud (89 ms), the turnaround (20 ms)
    // and the ACK's own line time.
    EXPECT_GE(std::chrono::steady_clock::now() - start,
              std::chrono::microseconds(1025 * 10 * 1000000LL / 115200 + 20000));
    EXPECT_EQ(host->End(), Bytes{RawHost::kAck});
    const devsim::Received received = device->GetReceived();
    EXPECT_GT(received.turnarounds, 5u);
    // The packet and its checksum alone make 1025 bytes, so the commands and answers must be
    // counted too.
    EXPECT_GT(received.bytesIn, 1025u);
}

// The host's reaction runs from a reply reaching it to its next byte, so a
// host that pauses shows the pause there; the device's own delay is kept
// apart and never counts from before a reply was due.
TEST_F(TransferTest, TheDeviceTimesTheHostsReactionApartFromItsOwnDelay)
{
    StartPacedSoundPhase(1, 2);
    const Bytes packet = Pattern(1024, 3);
    ASSERT_EQ(SendPacket(packet, Xor(packet)), Bytes{RawHost::kAck});
    constexpr auto kPause = std::chrono::milliseconds(200);
    // The pause starts after the ACK has been read, so it belongs to the host's reaction and not
    // to the device's delay.
    std::this_thread::sleep_for(kPause);
    ASSERT_EQ(SendPacket(packet, Xor(packet)), Bytes{RawHost::kAck});
    ASSERT_EQ(host->End(), Bytes{RawHost::kAck});

    const devsim::Received received = device->GetReceived();
    // The last two turnarounds: the second packet after the pause, then "END" at once.
    ASSERT_GE(received.reactionNanos.size(), 2u);
    // The last entry belongs to "END", so the one before it is the second packet, sent after the
    // pause.
    const int64_t paused = received.reactionNanos[received.reactionNanos.size() - 2];
    EXPECT_GE(paused, std::chrono::nanoseconds(kPause).count());
    EXPECT_LT(received.reactionNanos.back(), std::chrono::nanoseconds(kPause).count());
    EXPECT_GE(received.replyLateNanos.size(), received.turnarounds);
    // A negative entry would mean that a reply was timed from before it was due.
    EXPECT_GE(*std::min_element(received.replyLateNanos.begin(), received.replyLateNanos.end()), 0);
}

} // namespace
