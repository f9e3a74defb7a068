// The packet transfer shared by the download phases: announcements with
// their echoes, stop-and-wait items with XOR checksums, the retry rule and
// the closing "END".
#include "protocol/Transfer.h"

#include <algorithm>
#include <cstring>

#include "protocol/Link.h"

namespace {

constexpr uint8_t kMaxFailedReplies = 4;
constexpr uint32_t kLateReplyLimitMs = 20;

constexpr uint32_t kImageEchoLimitMs = 100;
constexpr uint32_t kImageFollowUpLimitMs = 100;
constexpr uint32_t kBlockNumberLimitMs = 100;
constexpr uint32_t kBlockLimitMs = 1000;
constexpr uint32_t kSoundEchoLimitMs = 200;
constexpr uint32_t kSoundFollowUpLimitMs = 200;
constexpr uint32_t kDatabaseEchoLimitMs = 100;

// Bar positions of the database announcement attempts (the date word has none).
constexpr int kKeyWordAttemptPos = 27;
constexpr int kDbCountAttemptPos = 30;

uint8_t Checksum(const uint8_t* bytes, uint32_t count)
{
    uint8_t sum = 0;
    for (uint32_t i = 0; i < count; ++i)
        sum ^= bytes[i];
    return sum;
}

} // namespace

// ---------------------------------------------------------------------------
// Payloads.

bool CLoadedImage::Load(CPackageFile& file, uint32_t offset, uint64_t size)
{
    m_bytes.clear();
    const uint64_t length = file.GetLength();
    if (offset > length || size > length - offset)
        return false;
    m_bytes.resize(size);
    if (file.Seek(offset, CPackageFile::begin) < 0 ||
        (size != 0 && file.Read(m_bytes.data(), static_cast<uint32_t>(size)) != size)) {
        Release();
        return false;
    }
    return true;
}

uint32_t CLoadedImage::CopyTo(uint64_t offset, uint8_t* dst, uint32_t count) const
{
    if (offset >= m_bytes.size())
        return 0;
    const uint64_t n = std::min<uint64_t>(count, m_bytes.size() - offset);
    std::memcpy(dst, m_bytes.data() + offset, n);
    return static_cast<uint32_t>(n);
}

void CLoadedImage::Release()
{
    m_bytes.clear();
    m_bytes.shrink_to_fit();
}

uint32_t Payload::CopyTo(uint64_t offset, uint8_t* dst, uint32_t count) const
{
    if (m_image)
        return m_image->CopyTo(offset, dst, count);
    m_file->Seek(static_cast<int64_t>(m_start + offset), CPackageFile::begin);
    return m_file->Read(dst, count);
}

// ---------------------------------------------------------------------------
// Failures.

Failure Transfer::NoAnswer(std::string step) const
{
    const std::string port = m_search.LastPort();
    const bool gone = m_line.Lost() || PortVanished(m_search, port);
    return {gone ? FailureCause::PortLost : FailureCause::NoAnswer, std::move(step)};
}

Failure Transfer::Refused(std::string step) const
{
    return {FailureCause::Refused, std::move(step), m_failedReplies};
}

std::optional<Failure> Transfer::ExpectWord(uint32_t limitMs, const char* word, const char* step)
{
    switch (ReadWordReply(m_line, limitMs, word)) {
    case WordReply::Expected: return std::nullopt;
    case WordReply::Other: return Failure{FailureCause::WrongReply, step};
    case WordReply::Missing: break;
    }
    return NoAnswer(step);
}

bool Transfer::CountFailedReply()
{
    ++m_failedReplies;
    return m_failedReplies <= kMaxFailedReplies;
}

// A refused reply may have more bytes on their way (a stray byte before an
// ACK, say). Whatever comes within a short while is dropped before the item
// goes out again, so that none of it is taken for the answer to the item sent
// again, which would put host and device out of step. A device that keeps
// talking beyond that while has its next answer refused in turn.
bool Transfer::RetryRefusedItem()
{
    if (!CountFailedReply())
        return false;
    m_line.DiscardInputFor(kLateReplyLimitMs);
    return true;
}

// The device says nothing unasked, so a byte that has come before an item
// goes out answers an earlier one: an ACK sent twice, or an ACK and then the
// NAK the device meant. Which item the device took is then not known (the
// device frames items by their length alone, and a block shifted by a few
// bytes can pass its checksum), so the step fails rather than guess.
std::optional<Failure> Transfer::CheckInStep(const std::string& step)
{
    uint8_t early[16];
    if (m_line.ReadWaiting(early, sizeof early) == 0)
        return std::nullopt;
    return Failure{FailureCause::OutOfStep, step};
}

// ---------------------------------------------------------------------------
// Announcements.

struct Transfer::Announcement {
    uint8_t bytes[4];
    uint32_t length;
    bool singleWrites;
    uint32_t limitMs;
    int attemptPos;    // bar position at each attempt; -1 = none
    bool echoCanMatch; // false when the value does not fit the 16 bits that travel
};

// Sends the announcement and reads its echo: ACK on a match; a mismatch is
// refused with NAK and sent again, silence is sent again without NAK.
std::optional<Failure> Transfer::Announce(const Announcement& a, const char* step)
{
    for (;;) {
        uint8_t echo[4] = {};
        if (a.singleWrites) {
            for (uint32_t k = 0; k < a.length; ++k)
                m_line.WriteByte(a.bytes[k]);
        } else {
            m_line.WriteBytes(a.bytes, a.length);
        }
        if (a.attemptPos >= 0)
            m_bar.SetPos(a.attemptPos);
        const ReadResult came = m_line.ReadBytes(a.limitMs, echo, a.length);
        if (came && a.echoCanMatch && std::memcmp(echo, a.bytes, a.length) == 0) {
            m_line.WriteByte(kAck);
            return std::nullopt;
        }
        if (!CountFailedReply())
            return came ? Failure{FailureCause::WrongReply, step} : NoAnswer(step);
        if (came)
            m_line.WriteByte(kNak);
    }
}

std::optional<Failure> Transfer::ReadFollowUp(uint32_t limitMs, const char* step)
{
    uint8_t reply = 0;
    if (!m_line.ReadByte(limitMs, &reply))
        return NoAnswer(step);
    if (reply == kNak)
        return Refused(step);
    return std::nullopt;
}

std::optional<Failure> Transfer::AnnounceImageCount(uint32_t count, int attemptPos, uint32_t offset)
{
    m_failedReplies = 0;
    const Announcement a{{0, 0, static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)},
                         4,
                         true,
                         kImageEchoLimitMs,
                         attemptPos,
                         count <= 0xFFFF};
    if (auto failure = Announce(a, "block count"))
        return failure;
    m_bar.SetPos(offset);
    return ReadFollowUp(kImageFollowUpLimitMs, "block count");
}

std::optional<Failure> Transfer::AnnounceSoundCount(uint16_t count, uint32_t offset)
{
    m_line.Purge();
    m_failedReplies = 0;
    const Announcement a{
        {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)}, 2, false, kSoundEchoLimitMs, -1, true};
    if (auto failure = Announce(a, "packet count"))
        return failure;
    m_bar.SetPos(offset);
    return ReadFollowUp(kSoundFollowUpLimitMs, "packet count");
}

std::optional<Failure> Transfer::AnnounceDatabase(uint16_t keyWord, const uint8_t dateWord[4], uint32_t count)
{
    m_failedReplies = 0;
    const Announcement key{{static_cast<uint8_t>(keyWord), static_cast<uint8_t>(keyWord >> 8)},
                           2,
                           true,
                           kDatabaseEchoLimitMs,
                           kKeyWordAttemptPos,
                           true};
    if (auto failure = Announce(key, "key word"))
        return failure;
    m_line.Purge();
    const Announcement date{
        {dateWord[0], dateWord[1], dateWord[2], dateWord[3]}, 4, false, kDatabaseEchoLimitMs, -1, true};
    if (auto failure = Announce(date, "date word"))
        return failure;
    m_line.Purge();
    m_failedReplies = 0;
    const Announcement packets{{static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)},
                               2,
                               true,
                               kDatabaseEchoLimitMs,
                               kDbCountAttemptPos,
                               count <= 0xFFFF};
    return Announce(packets, "packet count");
}

// ---------------------------------------------------------------------------
// Item loops.

// The position a taken item earns is shown once the next item is on the
// line: the window's round trip then overlaps the line time instead of adding
// to every turnaround. The positions and their order stay the same.
void Transfer::ShowNotedPos()
{
    if (m_notedPos)
        m_bar.SetPos(static_cast<int64_t>(*m_notedPos));
    if (m_notedItems)
        m_bar.ItemsTaken(m_notedItems->first, m_notedItems->second);
    m_notedPos.reset();
    m_notedItems.reset();
}

// One write for the whole item: each write wakes the device's side of the
// line once, and a second one for the checksum would only add a hand-off to
// every turnaround.
void Transfer::WriteWithChecksum(uint32_t size)
{
    m_buffer[size] = Checksum(m_buffer, size);
    m_line.WriteBytes(m_buffer, size + 1);
}

// Sends an item again until the device takes it with ACK.
std::optional<Failure> Transfer::SendUntilTaken(const std::function<void()>& send, uint32_t limitMs,
                                                const std::string& step)
{
    for (;;) {
        if (auto failure = CheckInStep(step))
            return failure;
        send();
        ShowNotedPos();
        uint8_t reply = 0;
        if (!m_line.ReadByte(limitMs, &reply))
            return NoAnswer(step);
        if (reply == kAck) {
            m_failedReplies = 0;
            return std::nullopt;
        }
        if (!RetryRefusedItem())
            return Refused(step);
    }
}

std::optional<Failure> Transfer::SendBlocks(const Payload& payload, uint32_t count, uint32_t offset)
{
    m_line.Purge();
    m_failedReplies = 0;
    for (uint32_t block = 0; block < count; ++block) {
        const uint8_t number[2] = {static_cast<uint8_t>(block), static_cast<uint8_t>(block >> 8)};
        const auto sendNumber = [&] { m_line.WriteBytes(number, sizeof number); };
        if (auto failure = SendUntilTaken(sendNumber, kBlockNumberLimitMs, "block number " + std::to_string(block)))
            return failure;
        if (payload.CopyTo(uint64_t{block} * kImageBlockSize, m_buffer, kImageBlockSize) != kImageBlockSize)
            return Failure{FailureCause::File, "block " + std::to_string(block)};
        const auto sendBlock = [&] { WriteWithChecksum(kImageBlockSize); };
        if (auto failure = SendUntilTaken(sendBlock, kBlockLimitMs, "block " + std::to_string(block)))
            return failure;
        m_notedPos = uint64_t{offset} + block;
        m_notedItems = {block + 1, count};
    }
    ShowNotedPos();
    return std::nullopt;
}

// A refused packet is taken from the payload and transformed again.
std::optional<Failure> Transfer::SendPackets(const Packets& packets, uint32_t offset, CTestLog* log)
{
    m_failedReplies = 0;
    for (uint32_t packet = 0; packet < packets.count;) {
        const auto step = [&] { return "packet " + std::to_string(packet); };
        if (packets.payload.CopyTo(uint64_t{packet} * packets.size, m_buffer, packets.size) != packets.size)
            return Failure{FailureCause::File, step()};
        packets.transform(m_buffer, packets.size);
        if (auto failure = CheckInStep(step()))
            return failure;
        WriteWithChecksum(packets.size);
        ShowNotedPos();
        uint8_t reply = kBlank;
        if (!m_line.ReadByte(packets.limitMs, &reply)) {
            if (log)
                log->Write("No response at packetcnt=%d\r\n", static_cast<int>(packet));
            return NoAnswer(step());
        }
        if (reply == kAck) {
            m_failedReplies = 0;
            m_notedPos = uint64_t{offset} + packet;
            ++packet;
            m_notedItems = {packet, packets.count};
            continue;
        }
        if (log)
            log->Write("NAK or other = %d at packetcnt=%d\r\n", reply, static_cast<int>(packet));
        if (!RetryRefusedItem()) {
            if (log)
                log->Write("Retry Timeout \r\n");
            return Refused(step());
        }
        m_notedPos = uint64_t{offset} + std::max(packet, 1u) - 1;
    }
    ShowNotedPos();
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// The closing exchange.

std::optional<Failure> Transfer::SendEnd(uint32_t limitMs, CTestLog* log)
{
    m_line.Purge();
    WriteWord(m_line, "END");
    uint8_t reply = 0;
    const ReadResult came = m_line.ReadByte(limitMs, &reply);
    if (log && !came)
        log->Write("No response after send 'END' \r\n");
    else if (log && reply != kAck)
        log->Write("NAK of other char received, char = %d \r\n", reply);
    if (!came)
        return NoAnswer("END");
    if (reply != kAck)
        return Refused("END");
    return std::nullopt;
}
