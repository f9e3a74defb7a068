// The sound phase and the GPS database phase of a download.
#include "protocol/DownloadRun.h"
#include "protocol/Link.h"

namespace {

constexpr uint32_t kSoundHandshakeLimitMs = 200;
constexpr uint32_t kUmvLimitMs = 1000;
constexpr uint32_t kSoundReadyLimitMs = 200;
constexpr uint32_t kSoundEndLimitMs = 200;
constexpr uint32_t kDbHandshakeLimitMs = 100;
constexpr uint32_t kDbReadyLimitMs = 100;
constexpr uint32_t kEraseByteLimitMs = 1000;
constexpr uint32_t kDbEndLimitMs = 1000;

} // namespace

// ---------------------------------------------------------------------------
// Sound phase.

DownloadRun::Outcome DownloadRun::RunSoundPhase()
{
    Outcome outcome = Outcome::Continue;
    if (m_soundSize != 0) {
        // From here on the size counts the 7 bytes of the sound trailer too.
        m_soundSize += kSoundTrailerSize;
        const bool needed = m_sink.RecoveryMode() || ReadDeviceSoundVersion(m_line, m_search) != m_request.package.sound;
        if (needed) {
            BeginPart(kSoundPart);
            outcome = SendSound();
            if (outcome == Outcome::Failed)
                EndPart(PartReport::State::Failed);
        } else {
            m_report.parts[kSoundPart].state = PartReport::State::Skipped;
        }
    } else {
        m_report.parts[kSoundPart].state = PartReport::State::Absent;
    }
    if (outcome == Outcome::Continue)
        SetPos(uint64_t{m_preShare[2]} + m_base + m_blockCounter + 10);
    return outcome;
}

DownloadRun::Outcome DownloadRun::SendSound()
{
    CPackageFile& file = m_file;
    SetPhaseText("Sound data");
    const uint32_t preShare = static_cast<uint8_t>(m_soundCount / 90 * 10);
    const uint32_t unit = preShare / 8;
    SetRange(preShare + m_soundCount + 10);
    SetPos(unit);

    uint8_t marker[4], tag[3];
    ResetReply(marker, sizeof marker);
    ResetReply(tag, sizeof tag);
    file.Seek(m_offsets.soundTrailer, CPackageFile::begin);
    file.Read(marker, sizeof marker);
    file.Read(tag, sizeof tag);
    SetPos(uint64_t{unit} + m_base);
    if (!HasTag(marker, kMarker))
        return ExitAtOnce(kFileIncorrect, "trailer");

    file.Seek(m_offsets.sound, CPackageFile::begin);
    SetPos(unit * 2);
    m_line.Purge();
    if (!HasTag(tag, kSoundTag))
        return FailPhase(FailureCause::Trailer, "tag");
    SetPos(unit * 3);
    const auto packetCount = static_cast<uint16_t>((m_soundSize - kSoundTrailerSize) / kSoundPacketSize);
    SetPos(unit * 4);
    return ExchangeSoundPhase(packetCount, preShare);
}

DownloadRun::Outcome DownloadRun::ExchangeSoundPhase(uint16_t packetCount, uint32_t preShare)
{
    ISerialLine& port = m_line;
    const uint32_t unit = preShare / 8;
    if (!FindDeviceAndOpen())
        return Outcome::Failed;
    WriteWord(port, "SYN");
    if (!ExpectWord(kSoundHandshakeLimitMs, "SYN", "SYN"))
        return Outcome::Failed;
    port.Purge();
    WriteWord(port, "UMV");
    SetPos(unit * 6);
    if (!ExpectWord(kUmvLimitMs, "SYN", "UMV"))
        return Outcome::Failed;
    port.Purge();
    WriteWord(port, "SYN");
    if (!ExpectWord(kSoundReadyLimitMs, "RDY", "RDY"))
        return Outcome::Failed;

    SetPos(unit * 7);
    if (!AnnounceSoundCount(packetCount, preShare))
        return Outcome::Failed;
    port.Purge();
    m_retryCount = 0;
    m_file.Seek(m_offsets.sound, CPackageFile::begin);
    if (!SendSoundPackets(packetCount, preShare))
        return Outcome::Failed;
    const bool ended = SendEnd(kSoundEndLimitMs, EndVariant::Sound);
    if (!ended)
        m_result = false; // a refused "END" keeps the run failed; the port stays open
    EndPart(ended ? PartReport::State::Sent : PartReport::State::Failed);
    return Outcome::Continue;
}

// ---------------------------------------------------------------------------
// Database phase.

DownloadRun::Outcome DownloadRun::RunDatabasePhase()
{
    const uint32_t size = m_dbSize;
    if (size == 0) {
        m_report.parts[kDatabasePart].state = PartReport::State::Absent;
        return Outcome::Continue;
    }
    const uint32_t x = m_dbPacketCount;
    const bool needed = m_sink.RecoveryMode() || ReadDeviceDbDate(m_line, m_search) != m_request.package.dbDate;
    if (!needed) {
        m_report.parts[kDatabasePart].state = PartReport::State::Skipped;
        SetPos(uint64_t{x} + x / 512 + 50);
        return Outcome::Continue;
    }
    BeginPart(kDatabasePart);
    if (m_request.logEnabled)
        m_log.Open();
    SetPhaseText("GPS DB");

    // The image ends in its 12-byte trailer; a shorter image has none.
    if (size < kDatabaseTrailerSize)
        return ExitAtOnce(kFileIncorrect, "trailer");
    const Outcome outcome = SendDatabase(size);
    if (outcome == Outcome::Failed)
        EndPart(PartReport::State::Failed);
    return outcome;
}

DownloadRun::Outcome DownloadRun::SendDatabase(uint32_t size)
{
    const uint32_t x = m_dbPacketCount;
    const uint32_t start = m_request.package.firmwarePackage ? m_offsets.databaseHeader + kDatabaseHeaderSize : 0;
    CPackageFile& file = m_file;
    uint8_t keyGroup[4] = {}, dateWord[4] = {}, endTag[4] = {};
    file.Seek(start + size - kDatabaseTrailerSize, CPackageFile::begin);
    file.Read(keyGroup, sizeof keyGroup);
    const uint16_t keyWord = DecodeKeyWord(keyGroup);
    if (keyWord == 0)
        return FailPhase(FailureCause::Trailer, "key word");
    file.Read(dateWord, sizeof dateWord);
    file.Read(endTag, sizeof endTag);
    if (!HasTag(endTag, kDatabaseEndTag))
        return FailPhase(FailureCause::Trailer, "trailer");

    SetRange(x + x / 512 + 40);
    SetPos(5);
    if (!m_image.Load(file, start, size))
        return FailPhase(FailureCause::File, "image");
    const Outcome outcome = ExchangeDatabasePhase(keyWord, dateWord);
    if (outcome != Outcome::Continue)
        return outcome;
    m_log.Close();
    m_image.Release();
    SetPos(uint64_t{x} + x / 512 + 50);
    return Outcome::Continue;
}

DownloadRun::Outcome DownloadRun::ExchangeDatabasePhase(uint16_t keyWord, const uint8_t dateWord[4])
{
    ISerialLine& port = m_line;
    if (!SearchForTheDevice())
        return Outcome::Failed;
    SetPos(10);
    port.Open(m_search.LastPort(), kLinkBaud);
    WriteWord(port, "SYN");
    SetPos(17);
    if (!ExpectWord(kDbHandshakeLimitMs, "SYN", "SYN"))
        return Outcome::Failed;

    SetPos(20);
    port.Purge();
    WriteWord(port, "DBW");
    SetPos(23);
    if (!ExpectWord(kDbReadyLimitMs, "RDY", "DBW"))
        return Outcome::Failed;

    SetPos(25);
    m_retryCount = 0;
    port.Purge();
    if (!AnnounceDatabase(keyWord, dateWord, m_dbPacketCount))
        return Outcome::Failed;

    SetPos(32);
    port.Purge();
    WriteWord(port, "CLR");
    SetPos(33);
    uint32_t eraseSteps = 0;
    if (!WaitForErase(eraseSteps))
        return Outcome::Failed;

    SetPos(35 + uint64_t{eraseSteps});
    port.Purge();
    WriteWord(port, "END");
    SetPos(37 + uint64_t{eraseSteps});
    if (!ExpectWord(kDbReadyLimitMs, "RDY", "END of erase"))
        return Outcome::Failed;

    const uint32_t offset = 40 + eraseSteps;
    SetPos(offset);
    port.Purge();
    m_retryCount = 0;
    if (!SendDatabasePackets(m_image, m_dbPacketCount, offset))
        return Outcome::Failed;
    const bool ended = SendEnd(kDbEndLimitMs, EndVariant::Database);
    if (!ended)
        m_result = false; // a refused "END" keeps the run failed
    EndPart(ended ? PartReport::State::Sent : PartReport::State::Failed);
    return Outcome::Continue;
}

// While the device erases it sends bytes other than ACK, each within the
// limit of the one before; ACK ends the wait. A device that says it is busy
// for longer than the run allows is taken to be stuck.
bool DownloadRun::WaitForErase(uint32_t& steps)
{
    const auto deadline = std::chrono::steady_clock::now() + m_request.eraseWaitLimit;
    for (;;) {
        if (std::chrono::steady_clock::now() >= deadline)
            return Fail(FailureCause::TimedOut, "erase");
        uint8_t reply = 0;
        if (!m_line.ReadByte(kEraseByteLimitMs, &reply))
            return FailNoAnswer("erase");
        if (reply == kAck)
            return true;
        ++steps;
        SetPos(33 + uint64_t{steps});
    }
}
