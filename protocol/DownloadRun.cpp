// The download run: the start checks, the phases in turn, the early exits,
// the end of the run and the report.
#include "protocol/DownloadRun.h"

#include <algorithm>

#include "package/DeviceModels.h"
#include "platform/Sha256.h"
#include "protocol/Link.h"

namespace {

// The hash of a loaded file's bytes, from its start; the position is left at
// the start.
std::string Sha256OfLoaded(CPackageFile& file)
{
    Sha256 hash;
    file.Seek(0, CPackageFile::begin);
    std::vector<uint8_t> piece(1 << 16);
    while (const uint32_t got = file.Read(piece.data(), static_cast<uint32_t>(piece.size())))
        hash.Add(piece.data(), got);
    file.Seek(0, CPackageFile::begin);
    return hash.FinishHex();
}

uint32_t RoundedSize(uint32_t size)
{
    // The fields are 32 bits wide: a section length past 4 GiB keeps its low bits.
    return size == 0 ? 0 : static_cast<uint32_t>(SectionLength(size));
}

uint32_t DatabasePacketCount(uint32_t databaseSize)
{
    // An image shorter than its trailer has no packets (the phase refuses it).
    return databaseSize < kDatabaseTrailerSize ? 0 : (databaseSize - kDatabaseTrailerSize) / kDatabasePacketSize;
}

} // namespace

const PhaseRow kPhases[kPhaseCount] = {
    {DownloadPhase::Ui, "UI", "UI", &PackageSizes::ui, [](PhaseContext& c) { return RunFirmwarePhase(c, 0); }},
    {DownloadPhase::Rd, "RD", "RD", &PackageSizes::rd, [](PhaseContext& c) { return RunFirmwarePhase(c, 1); }},
    {DownloadPhase::Gps, "GPS", "GPS", &PackageSizes::gps, [](PhaseContext& c) { return RunFirmwarePhase(c, 2); }},
    {DownloadPhase::Sound, "sound", "Sound data", &PackageSizes::sound, RunSoundPhase},
    {DownloadPhase::Database, "database", "GPS DB", &PackageSizes::database, RunDatabasePhase},
};

DownloadResult RunDownload(ISerialLine& line, IDeviceSearch& search, const DownloadRequest& request,
                           IDownloadSink& sink)
{
    return DownloadRun(line, search, request, sink).Run();
}

DownloadRun::DownloadRun(ISerialLine& line, IDeviceSearch& search, const DownloadRequest& request, IDownloadSink& sink)
    : m_line(line), m_request(request), m_sink(sink), m_bar(sink),
      m_transfer(m_line, search, m_bar), m_context{
                                             m_line, search, m_transfer,        m_bar, sink, request, m_file, m_log,
                                             m_plan, {},     request.devicePort}
{
    for (const PhaseRow& row : kPhases)
        m_report.parts.emplace_back().phase = row.id;
}

DownloadResult DownloadRun::Run()
{
    const Outcome outcome = m_request.package.firmwarePackage ? RunFirmwarePackage() : RunDatabaseOnly();
    if (outcome != Outcome::Exited) {
        EndOfRun();
        m_report.outcome = m_report.cause == FailureCause::None ? RunOutcome::Completed : RunOutcome::Failed;
    }
    m_file.Close();
    m_report.logWriteFailed = m_log.Failed();
    return m_report;
}

DownloadRun::Outcome DownloadRun::RunFirmwarePackage()
{
    Outcome outcome = StartChecks();
    for (int part = 0; outcome == Outcome::Continue && part < kPhaseCount; ++part) {
        m_context.firmwarePartsBehind = std::min(part, kFirmwarePhaseCount);
        outcome = EndPart(part, kPhases[part].run(m_context));
    }
    return outcome;
}

DownloadRun::Outcome DownloadRun::RunDatabaseOnly()
{
    if (const Outcome outcome = ReadPackage(kLargestDatabase); outcome != Outcome::Continue)
        return outcome;
    m_plan.databaseSize = static_cast<uint32_t>(m_file.GetLength());
    m_plan.databasePackets = DatabasePacketCount(m_plan.databaseSize);
    constexpr int database = static_cast<int>(DownloadPhase::Database);
    for (int part = 0; part < database; ++part)
        m_report.parts[part].state = PartReport::State::Absent;
    return EndPart(database, kPhases[database].run(m_context));
}

DownloadRun::Outcome DownloadRun::EndPart(int part, const PartEnd& end)
{
    PartReport& report = m_report.parts[part];
    report.state = end.state;
    report.bytesSent = end.bytesSent;
    report.port = end.port;
    if (end.failure)
        NoteFailure(*end.failure, report.phase);
    switch (end.next) {
    case PartEnd::Next::GoOn: return Outcome::Continue;
    case PartEnd::Next::EndTheRun: return Outcome::Failed;
    case PartEnd::Next::ExitAtOnce: break;
    }
    return ExitAtOnce(kFileIncorrect);
}

void DownloadRun::NoteFailure(const Failure& failure, std::optional<DownloadPhase> phase)
{
    if (m_report.cause != FailureCause::None)
        return;
    m_report.cause = failure.cause;
    m_report.step = failure.step;
    m_report.refusals = failure.refusals;
    m_report.phase = phase;
}

// ---------------------------------------------------------------------------
// Exits that end the run at once, without the end of the run.

struct DownloadRun::EarlyExit {
    RunExit exit;
    RunOutcome outcome;
    FailureCause cause;
};

const DownloadRun::EarlyExit DownloadRun::kWrongModel{RunExit::WrongModel, RunOutcome::Refused, FailureCause::Model};
const DownloadRun::EarlyExit DownloadRun::kFileOpenFailed{RunExit::FileOpenFailed, RunOutcome::ExitedEarly,
                                                          FailureCause::File};
const DownloadRun::EarlyExit DownloadRun::kFileIncorrect{RunExit::FileIncorrect, RunOutcome::ExitedEarly,
                                                         FailureCause::Trailer};
const DownloadRun::EarlyExit DownloadRun::kNoGps{RunExit::NoGps, RunOutcome::Refused, FailureCause::Model};
const DownloadRun::EarlyExit DownloadRun::kPackageChanged{RunExit::PackageChanged, RunOutcome::Refused,
                                                          FailureCause::File};

DownloadRun::Outcome DownloadRun::ExitAtOnce(const EarlyExit& exit)
{
    m_log.Close();
    m_line.Close(); // the sound query may have left it open
    m_file.Close();
    m_report.outcome = exit.outcome;
    m_report.exit = exit.exit;
    return Outcome::Exited;
}

DownloadRun::Outcome DownloadRun::ExitAtStart(const EarlyExit& exit, const char* step)
{
    NoteFailure({exit.cause, step}, std::nullopt);
    return ExitAtOnce(exit);
}

// ---------------------------------------------------------------------------
// Start checks of a firmware package.

DownloadRun::Outcome DownloadRun::StartChecks()
{
    const uint8_t device = m_request.deviceModel;
    const uint8_t package = m_request.package.model;
    if (FindDeviceModel(device) && FindDeviceModel(package) && device != package)
        return ExitAtStart(kWrongModel, "model");

    if (const Outcome outcome = ReadPackage(kLargestPackage); outcome != Outcome::Continue)
        return outcome;
    if (m_file.GetLength() < kMinFirmwarePackageSize)
        return ExitAtStart(kFileIncorrect, "file length");

    const PackageHeader header = ReadPackageHeader(m_file, kDownloadRules);
    if (header.gpsSize != 0 && LacksGps(device))
        return ExitAtStart(kNoGps, "model");
    const uint32_t sizes[3] = {RoundedSize(header.uiSize), RoundedSize(header.rdSize), RoundedSize(header.gpsSize)};
    for (int i = 0; i < 3; ++i)
        m_plan.firmware[i].size = sizes[i];
    m_plan.soundSize = header.soundSize;
    m_plan.offsets = LocateBlocks(header);
    const uint64_t position = m_file.GetPosition();
    m_plan.databaseSize = FindDatabaseSize(m_file, m_plan.offsets.databaseHeader);
    m_file.Seek(static_cast<int64_t>(position), CPackageFile::begin);
    if (!LayoutFits(header))
        return ExitAtStart(kFileIncorrect, "file length");
    if (sizes[0] != 0 && !CheckUiTrailer(sizes[0]))
        return ExitAtStart(kFileIncorrect, "UI trailer");

    PlanFirmware();
    return Outcome::Continue;
}

DownloadRun::Outcome DownloadRun::ReadPackage(uint64_t maxLength)
{
    if (!m_file.Open(m_request.packagePath))
        return ExitAtStart(kFileOpenFailed, "file open");
    switch (m_file.Load(maxLength)) {
    case CPackageFile::LoadResult::Loaded: break;
    case CPackageFile::LoadResult::TooLarge: return ExitAtStart(kFileIncorrect, "file length");
    default: return ExitAtStart(kFileOpenFailed, "file read");
    }
    // The download reads the header by its own rules: where they place a part
    // elsewhere than the inspection's, the package shown is not the one sent.
    if (m_request.package.firmwarePackage) {
        const std::vector<HeaderDisagreement> disagreements = HeaderReadingsDisagree(m_file);
        if (!disagreements.empty())
            return ExitAtStart(kFileIncorrect, ("header " + std::string(disagreements.front().field)).c_str());
    }
    return CheckInspection();
}

// The package must be what its inspection showed: a file replaced or
// rewritten since then (its fields, or any byte) is shown again instead of sent.
DownloadRun::Outcome DownloadRun::CheckInspection()
{
    PackageReport report = InspectPackage(m_file, m_request.inspection);
    PackageFields fields = m_request.package;
    MergeReport(fields, report);
    m_file.Seek(0, CPackageFile::begin);
    const bool sameBytes = !m_request.packageDigest || report.digest == m_request.packageDigest;
    if (report.accepted && fields == m_request.package && sameBytes) {
        m_report.packageSha256 = Sha256OfLoaded(m_file);
        m_report.packageSize = m_file.GetLength();
        return Outcome::Continue;
    }
    const bool accepted = report.accepted;
    m_report.changedPackage = std::move(report);
    return ExitAtStart(kPackageChanged, accepted ? "package changed" : "package refused");
}

bool DownloadRun::LayoutFits(const PackageHeader& header) const
{
    const auto travels = [](uint64_t count) { return count <= kMaxCount; };
    const DownloadPlan& plan = m_plan;
    return BlocksPastTheEnd(header, plan.databaseSize, m_file.GetLength()).empty() &&
           travels(plan.firmware[1].size / kImageBlockSize) && travels(plan.firmware[2].size / kImageBlockSize) &&
           travels(plan.soundSize / kSoundPacketSize) && travels(DatabasePacketCount(plan.databaseSize));
}

// The UI trailer is looked for forward from where the header reads stopped,
// which meets it when that position is the header length.
bool DownloadRun::CheckUiTrailer(uint32_t uiSize)
{
    m_file.Seek(static_cast<int64_t>(uiSize) - 7, CPackageFile::current);
    uint8_t marker[4];
    ResetReply(marker, sizeof marker);
    m_file.Read(marker, sizeof marker);
    if (!HasTag(marker, kMarker))
        return false;
    ResetReply(m_plan.uiTag, sizeof m_plan.uiTag);
    m_file.Read(m_plan.uiTag, sizeof m_plan.uiTag);
    return true;
}

// Parts whose version the device already has are skipped unless Recovery
// Mode is checked. Each firmware phase that runs takes its block count plus a
// pre-share for its preparation on the bar; a skipped phase takes nothing.
void DownloadRun::PlanFirmware()
{
    DownloadPlan::Firmware* firmware = m_plan.firmware;
    if (!m_sink.RecoveryMode()) {
        const PackageFields& package = m_request.package;
        firmware[0].wanted = m_request.deviceUi != package.ui;
        firmware[1].wanted = m_request.deviceRd != package.rd;
        firmware[2].wanted = m_request.deviceGps != package.gps;
    }
    uint32_t total = 0;
    for (int i = 0; i < 3; ++i) {
        firmware[i].blocks = firmware[i].wanted ? firmware[i].size / kImageBlockSize : 0;
        firmware[i].preShare = firmware[i].wanted ? static_cast<uint8_t>(firmware[i].blocks / 90 * 10) : 0;
        total += firmware[i].preShare + firmware[i].blocks;
    }
    m_bar.SetRange(total + 10);
    m_bar.SetPos(firmware[0].preShare / 8);
    m_plan.soundPackets = m_plan.soundSize / kSoundPacketSize;
    m_plan.databasePackets = DatabasePacketCount(m_plan.databaseSize);
}

// ---------------------------------------------------------------------------
// End of the run: the line is closed twice, before and after the phases are
// over (the window clears the phase text), as the run has always done (the
// second close does nothing).

void DownloadRun::EndOfRun()
{
    m_log.Close();
    m_line.Close();
    m_bar.EndPhases();
    m_line.Close();
}
