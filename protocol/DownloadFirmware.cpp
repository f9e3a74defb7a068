// The UI, RD and GPS phases: one routine driven by the phase table.
#include <cstring>

#include "protocol/DownloadRun.h"
#include "protocol/Link.h"

namespace {

constexpr uint32_t kHandshakeLimitMs = 100;
constexpr uint32_t kCommandLimitMs = 100;
constexpr uint32_t kReadyLimitMs = 300;
constexpr uint32_t kFirmwareEndLimitMs = 100;
// "MXFW" follows the 2-byte version word of a section trailer.
constexpr uint32_t kMarkerInTrailer = 2;

} // namespace

struct DownloadRun::FirmwarePhase {
    // Bar positions of a phase: base + (pre-share / unitDivisor) × step, where
    // the base is 0 for the UI phase and B for the others; a step of -1 sets
    // nothing at that moment.
    struct BarSteps {
        uint8_t unitDivisor;
        int8_t afterFind, afterOpen, afterSyn, afterSynReply;
        int8_t afterCommand[2];
        int8_t attempt; // each announcement attempt
    };

    int index; // 0 UI, 1 RD, 2 GPS: the slot of its flag, count and pre-share
    uint32_t DownloadRun::*size;
    uint32_t BlockOffsets::*image;
    uint32_t BlockOffsets::*trailer;
    const char* text;
    const char* tag;
    bool wrongTagFails; // else the tag only decides whether the command is given
    const char* command;
    const char* commandReply;
    bool strayByteBeforeReady;
    BarSteps bar;
};

const DownloadRun::FirmwarePhase DownloadRun::kFirmwarePhases[3] = {
    {0, &DownloadRun::m_uiSize, &BlockOffsets::uiImage, &BlockOffsets::uiTrailer, "UI", kUiTag, true, "DUI",
     "N3D", false, {8, 2, -1, 3, 4, {5, 6}, 7}},
    {1, &DownloadRun::m_rdSize, &BlockOffsets::rdImage, &BlockOffsets::rdTrailer, "RD", kRdTag, true, "RMU",
     "MZD", true, {5, -1, 0, 1, 2, {3, -1}, 4}},
    {2, &DownloadRun::m_gpsSize, &BlockOffsets::gpsImage, &BlockOffsets::gpsTrailer, "GPS", kGpsTag, false,
     "FSW", "M0@", false, {5, -1, 0, 1, 2, {3, -1}, 4}},
};

DownloadRun::Outcome DownloadRun::RunFirmwarePhases()
{
    for (const FirmwarePhase& phase : kFirmwarePhases) {
        const Outcome outcome = RunFirmwarePhase(phase);
        if (outcome != Outcome::Continue)
            return outcome;
    }
    return Outcome::Continue;
}

DownloadRun::Outcome DownloadRun::RunFirmwarePhase(const FirmwarePhase& phase)
{
    const int i = phase.index;
    if (this->*phase.size == 0) {
        m_report.parts[i].state = PartReport::State::Absent;
        return Outcome::Continue;
    }
    if (m_phaseFlag[i] == 0) {
        m_report.parts[i].state = PartReport::State::Skipped;
        return Outcome::Continue;
    }
    BeginPart(i);
    SetPhaseText(phase.text);

    // The UI image streams from the file, which the start left at its first
    // byte; the RD and GPS images are loaded whole before the exchange.
    BlockSource source{&m_file, nullptr};
    uint8_t tag[3];
    std::memcpy(tag, m_uiTag, sizeof tag);
    if (i > 0) {
        if (!ReadTrailer(m_offsets.*phase.trailer + kMarkerInTrailer, tag))
            return ExitAtOnce(kFileIncorrect, "trailer");
        if (!m_image.Load(m_file, m_offsets.*phase.image, uint64_t{m_blockCount[i]} * kImageBlockSize)) {
            Fail(FailureCause::File, "image");
            EndPart(PartReport::State::Failed);
            return Outcome::Failed;
        }
        source.image = &m_image;
    }
    const Outcome outcome = ExchangeFirmwarePhase(phase, tag, source);
    m_image.Release();
    if (outcome == Outcome::Failed)
        EndPart(PartReport::State::Failed);
    return outcome;
}

// Reads "MXFW" and the 3-byte tag that follows it; false without the marker.
bool DownloadRun::ReadTrailer(uint32_t markerOffset, uint8_t tag[3])
{
    uint8_t marker[4];
    ResetReply(marker, sizeof marker);
    ResetReply(tag, 3);
    m_file.Seek(markerOffset, CPackageFile::begin);
    m_file.Read(marker, sizeof marker);
    m_file.Read(tag, 3);
    return HasTag(marker, kMarker);
}

DownloadRun::Outcome DownloadRun::ExchangeFirmwarePhase(const FirmwarePhase& phase, const uint8_t tag[3],
                                                        BlockSource source)
{
    const int i = phase.index;
    const uint32_t preShare = m_preShare[i];
    const uint32_t unit = preShare / phase.bar.unitDivisor;
    uint32_t base = 0;
    const auto bar = [&](int8_t step) {
        if (step >= 0)
            SetPos(base + unit * step);
    };

    if (!FindDeviceAndOpen())
        return Outcome::Failed;
    bar(phase.bar.afterFind);
    if (i > 0) {
        m_base = m_preShare[i - 1] + m_base + m_blockCounter;
        base = m_base;
    }
    bar(phase.bar.afterOpen);

    WriteWord(m_line, "SYN");
    bar(phase.bar.afterSyn);
    if (!ExpectWord(kHandshakeLimitMs, "SYN", "SYN"))
        return Outcome::Failed;
    bar(phase.bar.afterSynReply);
    m_line.Purge();

    const bool tagMatches = HasTag(tag, phase.tag);
    if (!tagMatches && phase.wrongTagFails)
        return FailPhase(FailureCause::Trailer, "tag");
    if (tagMatches) {
        WriteWord(m_line, phase.command);
        const Answer answer = ReadCommandAnswer(m_line, kCommandLimitMs, phase.commandReply);
        if (answer != Answer::Accepted) {
            answer == Answer::Missing ? FailNoAnswer(phase.command) : Fail(FailureCause::WrongReply, phase.command);
            return Outcome::Failed;
        }
    }
    bar(phase.bar.afterCommand[0]);
    bar(phase.bar.afterCommand[1]);
    if (!ReadReadyReply(phase.strayByteBeforeReady))
        return Outcome::Failed;

    const uint32_t offset = base + preShare;
    const uint32_t count = m_blockCount[i];
    if (!AnnounceImageCount(count, static_cast<int>(base + unit * phase.bar.attempt), offset))
        return Outcome::Failed;
    if (!SendImageBlocks(source, count, offset))
        return Outcome::Failed;
    const bool ended = SendEnd(kFirmwareEndLimitMs, EndVariant::Firmware);
    if (!ended)
        m_result = false;
    EndPart(ended ? PartReport::State::Sent : PartReport::State::Failed);
    m_line.Close();
    return Outcome::Continue;
}

// "RDY" within the limit. Where a stray byte may come first, a reply that is
// not "RDY" is followed by one more byte, and the last three must be "RDY".
bool DownloadRun::ReadReadyReply(bool strayByteAllowed)
{
    uint8_t reply[4];
    ResetReply(reply, sizeof reply);
    const bool came = ReadWord(m_line, kReadyLimitMs, reply);
    if (IsWord(reply, "RDY"))
        return true;
    const bool more = strayByteAllowed && m_line.ReadByte(kReadyLimitMs, &reply[3]);
    if (strayByteAllowed && IsWord(reply + 1, "RDY"))
        return true;
    return came || more ? Fail(FailureCause::WrongReply, "RDY") : FailNoAnswer("RDY");
}
