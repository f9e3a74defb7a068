// The sound phase and the GPS database phase of a download.
#include "protocol/Download.h"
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

CDownloadRun::Outcome CDownloadRun::RunSoundPhase()
{
    Outcome outcome = Outcome::Continue;
    if (m_dlg.m_nSoundSize != 0) {
        // From here on the size counts the 7 bytes of the sound trailer too.
        m_dlg.m_nSoundSize += kSoundTrailerSize;
        const bool needed = RecoveryModeChecked() || ReadDeviceSoundVersion(m_dlg) != m_dlg.m_strPkgSoundVer;
        if (needed)
            outcome = SendSound();
    }
    if (outcome == Outcome::Continue)
        SetPos(uint64_t{m_preShare[2]} + m_base + m_blockCounter + 10);
    return outcome;
}

CDownloadRun::Outcome CDownloadRun::SendSound()
{
    CPackageFile& file = m_dlg.m_file;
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
        return ExitAtOnce(kFileIncorrect);

    file.Seek(m_offsets.sound, CPackageFile::begin);
    SetPos(unit * 2);
    m_dlg.m_port.Purge();
    if (!HasTag(tag, kSoundTag))
        return Outcome::Failed;
    SetPos(unit * 3);
    const auto packetCount = static_cast<uint16_t>((m_dlg.m_nSoundSize - kSoundTrailerSize) / kSoundPacketSize);
    SetPos(unit * 4);
    return ExchangeSoundPhase(packetCount, preShare);
}

CDownloadRun::Outcome CDownloadRun::ExchangeSoundPhase(uint16_t packetCount, uint32_t preShare)
{
    CSerialPort& port = m_dlg.m_port;
    const uint32_t unit = preShare / 8;
    if (FindAndOpen(port, kDownloadSearchTries) != 1)
        return Outcome::Failed;
    WriteWord(port, "SYN");
    if (!ReadExpectedWord(port, kSoundHandshakeLimitMs, "SYN"))
        return Outcome::Failed;
    port.Purge();
    WriteWord(port, "UMV");
    SetPos(unit * 6);
    if (!ReadExpectedWord(port, kUmvLimitMs, "SYN"))
        return Outcome::Failed;
    port.Purge();
    WriteWord(port, "SYN");
    if (!ReadExpectedWord(port, kSoundReadyLimitMs, "RDY"))
        return Outcome::Failed;

    SetPos(unit * 7);
    if (!AnnounceSoundCount(packetCount, preShare))
        return Outcome::Failed;
    port.Purge();
    m_retryCount = 0;
    m_dlg.m_file.Seek(m_offsets.sound, CPackageFile::begin);
    if (!SendSoundPackets(packetCount, preShare))
        return Outcome::Failed;
    if (SendEnd(kSoundEndLimitMs, EndVariant::Sound) == 0)
        m_result = 0; // a refused "END" keeps the run failed; the port stays open
    return Outcome::Continue;
}

// ---------------------------------------------------------------------------
// Database phase.

CDownloadRun::Outcome CDownloadRun::RunDatabasePhase()
{
    const uint32_t size = m_dlg.m_nGpsDbSize;
    if (size == 0)
        return Outcome::Continue;
    const uint32_t x = m_dbPacketCount;
    const bool needed = RecoveryModeChecked() || ReadDeviceDbDate(m_dlg) != m_dlg.m_strPkgDbDate;
    if (!needed) {
        SetPos(uint64_t{x} + x / 512 + 50);
        return Outcome::Continue;
    }
    if (m_dlg.m_bLogEnabled == 1)
        m_log.Open();
    SetPhaseText("GPS DB");

    // The image ends in its 12-byte trailer; a shorter image has none.
    if (size < kDatabaseTrailerSize)
        return ExitAtOnce(kFileIncorrect);
    const uint32_t start = m_dlg.m_bFirmwarePackage == 1 ? m_offsets.databaseHeader + kDatabaseHeaderSize : 0;
    CPackageFile& file = m_dlg.m_file;
    uint8_t keyGroup[4] = {}, dateWord[4] = {}, endTag[4] = {};
    file.Seek(start + size - kDatabaseTrailerSize, CPackageFile::begin);
    file.Read(keyGroup, sizeof keyGroup);
    const uint16_t keyWord = DecodeKeyWord(keyGroup);
    if (keyWord == 0)
        return Outcome::Failed;
    file.Read(dateWord, sizeof dateWord);
    file.Read(endTag, sizeof endTag);
    if (!HasTag(endTag, kDatabaseEndTag))
        return Outcome::Failed;

    SetRange(x + x / 512 + 40);
    SetPos(5);
    m_image.Load(file, start, size);
    const Outcome outcome = ExchangeDatabasePhase(keyWord, dateWord);
    if (outcome != Outcome::Continue)
        return outcome;
    m_log.Close();
    m_image.Release();
    SetPos(uint64_t{x} + x / 512 + 50);
    return Outcome::Continue;
}

CDownloadRun::Outcome CDownloadRun::ExchangeDatabasePhase(uint16_t keyWord, const uint8_t dateWord[4])
{
    CSerialPort& port = m_dlg.m_port;
    if (port.FindDevice(kBeacon, kProbeBaud, kDownloadSearchTries) != 1)
        return Outcome::Failed;
    SetPos(10);
    port.Open(port.m_szLastPort, kLinkBaud);
    WriteWord(port, "SYN");
    SetPos(17);
    if (!ReadExpectedWord(port, kDbHandshakeLimitMs, "SYN"))
        return Outcome::Failed;

    SetPos(20);
    port.Purge();
    WriteWord(port, "DBW");
    SetPos(23);
    if (!ReadExpectedWord(port, kDbReadyLimitMs, "RDY"))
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
    if (!ReadExpectedWord(port, kDbReadyLimitMs, "RDY"))
        return Outcome::Failed;

    const uint32_t offset = 40 + eraseSteps;
    SetPos(offset);
    port.Purge();
    m_retryCount = 0;
    if (!SendDatabasePackets(m_image, m_dbPacketCount, offset))
        return Outcome::Failed;
    if (SendEnd(kDbEndLimitMs, EndVariant::Database) == 0)
        m_result = 0; // a refused "END" keeps the run failed
    return Outcome::Continue;
}

// While the device erases it sends bytes other than ACK, each within the
// limit of the one before; ACK ends the wait.
bool CDownloadRun::WaitForErase(uint32_t& steps)
{
    for (;;) {
        uint8_t reply = 0;
        if (!m_dlg.m_port.ReadByte(kEraseByteLimitMs, &reply))
            return false;
        if (reply == kAck)
            return true;
        ++steps;
        SetPos(33 + uint64_t{steps});
    }
}
