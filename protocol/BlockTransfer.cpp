// The packet transfer shared by the download phases: announcements with
// their echoes, stop-and-wait packets with XOR checksums, the retry rule and
// the closing "END".
#include <algorithm>
#include <cstring>
#include <functional>

#include "package/Transforms.h"
#include "protocol/DownloadRun.h"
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
constexpr uint32_t kSoundPacketLimitMs = 3000;
constexpr uint32_t kDatabaseEchoLimitMs = 100;
constexpr uint32_t kDatabasePacketLimitMs = 1000;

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
// Payload held in memory.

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

// ---------------------------------------------------------------------------
// Announcements.

struct DownloadRun::Announcement {
    uint8_t bytes[4];
    uint32_t length;
    bool singleWrites;
    uint32_t limitMs;
    int attemptPos;  // bar position at each attempt; -1 = none
    bool echoCanMatch; // false when the value does not fit the 16 bits that travel
};

bool DownloadRun::CountFailedReply()
{
    ++m_retryCount;
    return m_retryCount <= kMaxFailedReplies;
}

// Sends the announcement and reads its echo: ACK on a match; a mismatch is
// refused with NAK and sent again, silence is sent again without NAK.
bool DownloadRun::Announce(const Announcement& a, const char* step)
{
    ISerialLine& port = m_line;
    for (;;) {
        uint8_t echo[4] = {};
        if (a.singleWrites) {
            for (uint32_t k = 0; k < a.length; ++k)
                port.WriteByte(a.bytes[k]);
        } else {
            port.WriteBytes(a.bytes, a.length);
        }
        if (a.attemptPos >= 0)
            SetPos(a.attemptPos);
        const bool came = port.ReadBytes(a.limitMs, echo, a.length);
        if (came && a.echoCanMatch && std::memcmp(echo, a.bytes, a.length) == 0) {
            port.WriteByte(kAck);
            return true;
        }
        if (!CountFailedReply())
            return came ? Fail(FailureCause::WrongReply, step) : FailNoAnswer(step);
        if (came)
            port.WriteByte(kNak);
    }
}

bool DownloadRun::ReadAnnouncementFollowUp(uint32_t limitMs, const char* step)
{
    uint8_t reply = 0;
    if (!m_line.ReadByte(limitMs, &reply))
        return FailNoAnswer(step);
    return reply != kNak || Fail(FailureCause::Refused, step);
}

bool DownloadRun::AnnounceImageCount(uint32_t count, int attemptPos, uint32_t offset)
{
    const Announcement a{{0, 0, static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)},
                         4, true, kImageEchoLimitMs, attemptPos, count <= 0xFFFF};
    if (!Announce(a, "block count"))
        return false;
    SetPos(offset);
    return ReadAnnouncementFollowUp(kImageFollowUpLimitMs, "block count");
}

bool DownloadRun::AnnounceSoundCount(uint16_t count, uint32_t offset)
{
    m_line.Purge();
    m_retryCount = 0;
    const Announcement a{{static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)}, 2, false,
                         kSoundEchoLimitMs, -1, true};
    if (!Announce(a, "packet count"))
        return false;
    SetPos(offset);
    return ReadAnnouncementFollowUp(kSoundFollowUpLimitMs, "packet count");
}

// The caller has purged the port and set the retry count to 0. The failures
// of the key word and the date word add up; the count starts afresh.
bool DownloadRun::AnnounceDatabase(uint16_t keyWord, const uint8_t dateWord[4], uint32_t count)
{
    ISerialLine& port = m_line;
    const Announcement key{{static_cast<uint8_t>(keyWord), static_cast<uint8_t>(keyWord >> 8)}, 2, true,
                           kDatabaseEchoLimitMs, kKeyWordAttemptPos, true};
    if (!Announce(key, "key word"))
        return false;
    port.Purge();
    const Announcement date{{dateWord[0], dateWord[1], dateWord[2], dateWord[3]}, 4, false, kDatabaseEchoLimitMs,
                            -1, true};
    if (!Announce(date, "date word"))
        return false;
    port.Purge();
    m_retryCount = 0;
    const Announcement packets{{static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)}, 2, true,
                               kDatabaseEchoLimitMs, kDbCountAttemptPos, count <= 0xFFFF};
    return Announce(packets, "packet count");
}

// ---------------------------------------------------------------------------
// Packet loops.

// The position a taken packet earns is shown once the next packet is on the
// line: the window's round trip then overlaps the line time instead of adding
// to every turnaround. The positions and their order stay the same.
void DownloadRun::NotePos(uint64_t pos)
{
    m_notedPos = pos;
}

// A refused reply may have more bytes on their way (a stray byte before an
// ACK, say). Whatever comes within a short while is dropped before the item
// goes out again, so that none of it is taken for the answer to the item sent
// again, which would put host and device out of step. A device that keeps
// talking beyond that while has its next answer refused in turn.
bool DownloadRun::RetryRefusedItem()
{
    if (!CountFailedReply())
        return false;
    m_line.DiscardInputFor(kLateReplyLimitMs);
    return true;
}

// Sends an item again until the device takes it with ACK. False when a reply
// does not come within the limit or the refusals use up the retries.
bool DownloadRun::SendUntilTaken(const std::function<void()>& send, uint32_t limitMs, const std::string& step)
{
    for (;;) {
        send();
        ShowNotedPos();
        uint8_t reply = 0;
        if (!m_line.ReadByte(limitMs, &reply))
            return FailNoAnswer(step);
        if (reply == kAck) {
            m_retryCount = 0;
            return true;
        }
        if (!RetryRefusedItem())
            return Fail(FailureCause::Refused, step);
    }
}

// One write for the whole item: each write wakes the device's side of the
// line once, and a second one for the checksum would only add a hand-off to
// every turnaround.
void DownloadRun::WriteWithChecksum(uint32_t size)
{
    m_buffer[size] = Checksum(m_buffer, size);
    m_line.WriteBytes(m_buffer, size + 1);
}

void DownloadRun::ShowNotedPos()
{
    if (m_notedPos)
        SetPos(static_cast<int64_t>(*m_notedPos));
    m_notedPos.reset();
}

bool DownloadRun::SendImageBlocks(BlockSource source, uint32_t count, uint32_t offset)
{
    ISerialLine& port = m_line;
    port.Purge();
    m_retryCount = 0;
    m_blockCounter = 0;
    uint64_t imageOffset = 0;
    while (m_blockCounter < count) {
        uint8_t* block = m_buffer;
        const uint8_t number[2] = {static_cast<uint8_t>(m_blockCounter), static_cast<uint8_t>(m_blockCounter >> 8)};
        const auto sendNumber = [&] { port.WriteBytes(number, sizeof number); };
        if (!SendUntilTaken(sendNumber, kBlockNumberLimitMs, "block number " + std::to_string(m_blockCounter)))
            return false;
        const uint32_t got = source.image ? source.image->CopyTo(imageOffset, block, kImageBlockSize)
                                          : source.file->Read(block, kImageBlockSize);
        if (got != kImageBlockSize)
            return Fail(FailureCause::File, "block " + std::to_string(m_blockCounter));
        imageOffset += kImageBlockSize;
        const auto sendPayload = [&] { WriteWithChecksum(kImageBlockSize); };
        if (!SendUntilTaken(sendPayload, kBlockLimitMs, "block " + std::to_string(m_blockCounter)))
            return false;
        NotePos(uint64_t{offset} + m_blockCounter);
        ++m_blockCounter;
    }
    ShowNotedPos();
    return true;
}

// The caller has purged the port, set the retry count to 0 and put the file
// at the first sound byte. A refused packet is read and transformed again.
bool DownloadRun::SendSoundPackets(uint16_t count, uint32_t offset)
{
    ISerialLine& port = m_line;
    CPackageFile& file = m_file;
    uint8_t* packet = m_buffer;
    for (int i = 0; i < count; ++i) {
        const uint64_t packetStart = file.GetPosition();
        if (file.Read(packet, kSoundPacketSize) != kSoundPacketSize)
            return Fail(FailureCause::File, "packet " + std::to_string(i));
        TransformSound(packet, kSoundPacketSize);
        WriteWithChecksum(kSoundPacketSize);
        ShowNotedPos();
        uint8_t reply = kBlank;
        if (!port.ReadByte(kSoundPacketLimitMs, &reply))
            return FailNoAnswer("packet " + std::to_string(i));
        if (reply == kAck) {
            m_retryCount = 0;
        } else {
            file.Seek(static_cast<int64_t>(packetStart), CPackageFile::begin);
            --i;
            if (!RetryRefusedItem())
                return Fail(FailureCause::Refused, "packet " + std::to_string(i + 1));
        }
        NotePos(uint64_t{offset} + std::max(i, 0));
    }
    ShowNotedPos();
    return true;
}

// The caller has set the bar, purged the port and set the retry count to 0.
// Each packet is transformed in the packet buffer; the image stays as read.
bool DownloadRun::SendDatabasePackets(const CLoadedImage& image, uint32_t count, uint32_t offset)
{
    ISerialLine& port = m_line;
    uint8_t* packet = m_buffer;
    m_log.Write("--- Start DB writing...\r\n");
    uint64_t imageOffset = 0;
    for (int64_t i = 0; i < count; ++i) {
        if (image.CopyTo(imageOffset, packet, kDatabasePacketSize) != kDatabasePacketSize)
            return Fail(FailureCause::File, "packet " + std::to_string(i));
        imageOffset += kDatabasePacketSize;
        TransformDatabase(packet, kDatabasePacketSize);
        WriteWithChecksum(kDatabasePacketSize);
        ShowNotedPos();
        uint8_t reply = kBlank;
        if (!port.ReadByte(kDatabasePacketLimitMs, &reply)) {
            m_log.Write("No response at packetcnt=%d\r\n", static_cast<int>(i));
            return FailNoAnswer("packet " + std::to_string(i));
        }
        if (reply == kAck) {
            m_retryCount = 0;
        } else {
            m_log.Write("NAK or other = %d at packetcnt=%d\r\n", reply, static_cast<int>(i));
            imageOffset -= kDatabasePacketSize;
            --i;
            if (!RetryRefusedItem()) {
                m_log.Write("Retry Timeout \r\n");
                return Fail(FailureCause::Refused, "packet " + std::to_string(i + 1));
            }
        }
        NotePos(uint64_t{offset} + std::max<int64_t>(i, 0));
    }
    ShowNotedPos();
    return true;
}

// ---------------------------------------------------------------------------
// The closing exchange.

bool DownloadRun::SendEnd(uint32_t limitMs, EndVariant variant)
{
    ISerialLine& port = m_line;
    port.Purge();
    WriteWord(port, "END");
    uint8_t reply = 0;
    const bool came = port.ReadByte(limitMs, &reply);
    if (variant == EndVariant::Database) {
        if (!came)
            m_log.Write("No response after send 'END' \r\n");
        else if (reply != kAck)
            m_log.Write("NAK of other char received, char = %d \r\n", reply);
    }
    if (!came)
        return FailNoAnswer("END");
    return reply == kAck || Fail(FailureCause::Refused, "END");
}
