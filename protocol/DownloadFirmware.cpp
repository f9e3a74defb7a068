// The UI, RD and GPS phases: one routine driven by the phase table.
#include <cstring>

#include "protocol/DownloadPhases.h"
#include "protocol/Link.h"

namespace {

constexpr uint32_t kHandshakeLimitMs = 100;
constexpr uint32_t kCommandLimitMs = 100;
constexpr uint32_t kReadyLimitMs = 300;
constexpr uint32_t kFirmwareEndLimitMs = 100;
// "MXFW" follows the 2-byte version word of a section trailer.
constexpr uint32_t kMarkerInTrailer = 2;

struct FirmwarePhase {
    // Bar positions of a phase: base + (pre-share / unitDivisor) × step, where
    // the base is 0 for the UI phase and B for the others; a step of -1 sets
    // nothing at that moment.
    struct BarSteps {
        uint8_t unitDivisor;
        int8_t afterFind, afterOpen, afterSyn, afterSynReply;
        int8_t afterCommand[2];
        int8_t attempt; // each announcement attempt
    };

    uint32_t BlockOffsets::*image;
    uint32_t BlockOffsets::*trailer;
    DownloadPhase phase;
    const char* tag;
    bool wrongTagFails; // else the tag only decides whether the command is given
    const char* command;
    const char* commandReply;
    bool strayByteBeforeReady;
    BarSteps bar;
};

// By index: UI, RD, GPS.
const FirmwarePhase kFirmwarePhases[3] = {
    {&BlockOffsets::uiImage,
     &BlockOffsets::uiTrailer,
     DownloadPhase::Ui,
     kUiTag,
     true,
     "DUI",
     "N3D",
     false,
     {8, 2, -1, 3, 4, {5, 6}, 7}},
    {&BlockOffsets::rdImage,
     &BlockOffsets::rdTrailer,
     DownloadPhase::Rd,
     kRdTag,
     true,
     "RMU",
     "MZD",
     true,
     {5, -1, 0, 1, 2, {3, -1}, 4}},
    {&BlockOffsets::gpsImage,
     &BlockOffsets::gpsTrailer,
     DownloadPhase::Gps,
     kGpsTag,
     false,
     "FSW",
     "M0@",
     false,
     {5, -1, 0, 1, 2, {3, -1}, 4}},
};

// The bar of one phase: base + unit × step.
class PhaseBar {
public:
    PhaseBar(ProgressBar bar, const FirmwarePhase& phase, uint32_t preShare)
        : m_bar(bar), m_unit(preShare / phase.bar.unitDivisor)
    {
    }
    void SetBase(uint32_t base) { m_base = base; }
    uint32_t At(int8_t step) const { return m_base + m_unit * step; }
    void Show(int8_t step)
    {
        if (step >= 0)
            m_bar.SetPos(At(step));
    }

private:
    ProgressBar m_bar;
    uint32_t m_unit;
    uint32_t m_base = 0;
};

// The command the tag asks for, and its answer. A tag that does not match
// fails the phase, or (GPS) leaves the command out.
std::optional<Failure> GiveCommand(PhaseContext& context, const FirmwarePhase& phase, const uint8_t tag[3])
{
    const bool tagMatches = HasTag(tag, phase.tag);
    if (!tagMatches && phase.wrongTagFails)
        return Failure{FailureCause::Trailer, "tag"};
    if (!tagMatches)
        return std::nullopt;
    WriteWord(context.line, phase.command);
    switch (ReadCommandAnswer(context.line, kCommandLimitMs, phase.commandReply)) {
    case Answer::Accepted: return std::nullopt;
    case Answer::Missing: return context.transfer.NoAnswer(phase.command);
    case Answer::Refused: break;
    }
    return Failure{FailureCause::WrongReply, phase.command};
}

// "RDY" within the limit. Where a stray byte may come first, a reply that is
// not "RDY" is followed by one more byte, and the last three must be "RDY".
std::optional<Failure> ReadReadyReply(PhaseContext& context, bool strayByteAllowed)
{
    uint8_t reply[4];
    ResetReply(reply, sizeof reply);
    const bool came = ReadWord(context.line, kReadyLimitMs, reply);
    if (IsWord(reply, "RDY"))
        return std::nullopt;
    const bool more = strayByteAllowed && context.line.ReadByte(kReadyLimitMs, &reply[3]);
    if (strayByteAllowed && IsWord(reply + 1, "RDY"))
        return std::nullopt;
    if (came || more)
        return Failure{FailureCause::WrongReply, "RDY"};
    return context.transfer.NoAnswer("RDY");
}

// From the search to the device's "RDY". The RD and GPS phases move the base
// on once the device is found.
std::optional<Failure> Prepare(PhaseContext& context, int index, const uint8_t tag[3], PhaseBar& bar, std::string& port)
{
    const FirmwarePhase& phase = kFirmwarePhases[index];
    if (auto failure = FindTheDeviceAndOpen(context, port))
        return failure;
    bar.Show(phase.bar.afterFind);
    if (index > 0) {
        FirmwareBar& shared = context.firmwareBar;
        shared.base = context.plan.firmware[index - 1].preShare + shared.base + shared.blocksSent;
        bar.SetBase(shared.base);
    }
    bar.Show(phase.bar.afterOpen);
    WriteWord(context.line, "SYN");
    bar.Show(phase.bar.afterSyn);
    if (auto failure = context.transfer.ExpectWord(kHandshakeLimitMs, "SYN", "SYN"))
        return failure;
    bar.Show(phase.bar.afterSynReply);
    context.line.Purge();
    if (auto failure = GiveCommand(context, phase, tag))
        return failure;
    bar.Show(phase.bar.afterCommand[0]);
    bar.Show(phase.bar.afterCommand[1]);
    return ReadReadyReply(context, phase.strayByteBeforeReady);
}

// The exchange from the search to the last block.
std::optional<Failure> Exchange(PhaseContext& context, int index, const uint8_t tag[3], const Payload& payload,
                                std::string& port)
{
    const FirmwarePhase& phase = kFirmwarePhases[index];
    const DownloadPlan::Firmware& plan = context.plan.firmware[index];
    PhaseBar bar(context.bar, phase, plan.preShare);
    if (auto failure = Prepare(context, index, tag, bar, port))
        return failure;
    const uint32_t offset = bar.At(0) + plan.preShare;
    const auto attemptPos = static_cast<int>(bar.At(phase.bar.attempt));
    if (auto failure = context.transfer.AnnounceImageCount(plan.blocks, attemptPos, offset))
        return failure;
    if (auto failure = context.transfer.SendBlocks(payload, plan.blocks, offset))
        return failure;
    context.firmwareBar.blocksSent = plan.blocks;
    return std::nullopt;
}

// The UI image streams from the file; the RD and GPS images are loaded whole
// after their trailer is read.
PartEnd SendFirmware(PhaseContext& context, int index)
{
    const FirmwarePhase& phase = kFirmwarePhases[index];
    context.bar.StartPhase(phase.phase);
    uint8_t tag[3];
    std::memcpy(tag, context.plan.uiTag, sizeof tag);
    CLoadedImage image;
    Payload payload(context.file, context.plan.offsets.uiImage);
    if (index > 0) {
        if (!ReadTrailer(context.file, context.plan.offsets.*phase.trailer + kMarkerInTrailer, tag))
            return FileIncorrect();
        const uint64_t size = uint64_t{context.plan.firmware[index].blocks} * kImageBlockSize;
        if (!image.Load(context.file, context.plan.offsets.*phase.image, size))
            return PartEnd().Broken({FailureCause::File, "image"});
        payload = Payload(image);
    }
    PartEnd end;
    if (auto failure = Exchange(context, index, tag, payload, end.port))
        return end.Broken(*failure);
    end.Ended(context.transfer.SendEnd(kFirmwareEndLimitMs, nullptr));
    context.line.Close();
    return end;
}

} // namespace

PartEnd RunFirmwarePhase(PhaseContext& context, int index)
{
    const DownloadPlan::Firmware& plan = context.plan.firmware[index];
    if (plan.size == 0)
        return Absent();
    if (!plan.wanted)
        return Skipped();
    return SendPart(context, [&] { return SendFirmware(context, index); });
}
