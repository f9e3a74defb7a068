// The download run's start checks, its early exits, the end of the run and
// its bookkeeping.
#include "protocol/DownloadRun.h"

#include <array>
#include <filesystem>

#include "protocol/Link.h"

namespace {

const char* const kPartNames[] = {"UI", "RD", "GPS", "sound", "database"};
// Every read of the model check waits at most this long, as the version query's do.
constexpr uint32_t kModelCheckLimitMs = 100;

} // namespace

DownloadResult RunDownload(ISerialLine& line, IDeviceSearch& search, const DownloadRequest& request,
                           IDownloadSink& sink)
{
    return DownloadRun(line, search, request, sink).Run();
}

DownloadResult DownloadRun::Run()
{
    for (const char* name : kPartNames)
        m_report.parts.push_back({name});
    m_devicePort = m_request.devicePort;
    const Outcome outcome = m_request.package.firmwarePackage ? RunFirmwarePackage() : RunDatabaseOnly();
    if (outcome == Outcome::Failed)
        m_result = false;
    if (outcome != Outcome::Exited) {
        EndOfRun();
        m_report.outcome = m_result ? RunOutcome::Completed : RunOutcome::Failed;
    }
    m_file.Close();
    m_report.logWriteFailed = m_log.Failed();
    return m_report;
}

DownloadRun::Outcome DownloadRun::RunFirmwarePackage()
{
    Outcome outcome = StartChecks();
    if (outcome != Outcome::Continue)
        return outcome;
    outcome = RunFirmwarePhases();
    if (outcome != Outcome::Continue)
        return outcome;
    outcome = RunSoundPhase();
    if (outcome != Outcome::Continue)
        return outcome;
    return RunDatabasePhase();
}

DownloadRun::Outcome DownloadRun::RunDatabaseOnly()
{
    if (const Outcome outcome = ReadPackage(kLargestDatabase); outcome != Outcome::Continue)
        return outcome;
    m_dbSize = static_cast<uint32_t>(m_file.GetLength());
    m_dbPacketCount = DatabasePacketCount(m_dbSize);
    for (int part = 0; part < kDatabasePart; ++part)
        m_report.parts[part].state = PartReport::State::Absent;
    return RunDatabasePhase();
}

// ---------------------------------------------------------------------------
// Exits that end the run at once, without the end of the run.

struct DownloadRun::EarlyExit {
    const char* message;
    RunOutcome outcome;
    FailureCause cause;
    bool messageBeforeControls;
};

const DownloadRun::EarlyExit DownloadRun::kWrongModel{"Not correct model! Download failed.", RunOutcome::Refused,
                                                      FailureCause::Model, true};
const DownloadRun::EarlyExit DownloadRun::kFileOpenFailed{"File open failed!", RunOutcome::ExitedEarly,
                                                          FailureCause::File, false};
const DownloadRun::EarlyExit DownloadRun::kFileIncorrect{"File incorrect!", RunOutcome::ExitedEarly,
                                                         FailureCause::Trailer, false};
const DownloadRun::EarlyExit DownloadRun::kNoGps{"KZT3 is No GPS, can't download.", RunOutcome::Refused,
                                                 FailureCause::Model, false};
// No box of its own: the window shows the package as the run read it.
const DownloadRun::EarlyExit DownloadRun::kPackageChanged{"", RunOutcome::Refused, FailureCause::File, false};

DownloadRun::Outcome DownloadRun::ExitAtOnce(const EarlyExit& exit, const char* step)
{
    m_log.Close();
    m_line.Close(); // the sound query may have left it open
    m_file.Close();
    Fail(exit.cause, step);
    EndPart(PartReport::State::Failed);
    m_report.outcome = exit.outcome;
    m_report.exitMessage = exit.message;
    m_report.messageBeforeControls = exit.messageBeforeControls;
    return Outcome::Exited;
}

// ---------------------------------------------------------------------------
// Start checks of a firmware package.

DownloadRun::Outcome DownloadRun::StartChecks()
{
    const uint8_t device = m_request.deviceModel;
    const uint8_t package = m_request.package.model;
    const auto known = [](uint8_t model) { return model == 1 || model == 3; };
    if (known(device) && known(package) && device != package)
        return ExitAtOnce(kWrongModel, "model");

    if (const Outcome outcome = ReadPackage(kLargestPackage); outcome != Outcome::Continue)
        return outcome;
    if (m_file.GetLength() < kMinFirmwarePackageSize)
        return ExitAtOnce(kFileIncorrect, "file length");

    const PackageHeader header = ReadPackageHeader(m_file, kDownloadRules);
    m_uiSize = RoundedSize(header.uiSize);
    m_rdSize = RoundedSize(header.rdSize);
    m_gpsSize = header.gpsSize;
    m_headerLen = header.headerLen;
    m_soundSize = header.soundSize;
    if (m_gpsSize != 0) {
        if (device == 1)
            return ExitAtOnce(kNoGps, "model");
        m_gpsSize = RoundedSize(m_gpsSize);
    }

    m_offsets = LocateBlocks(header);
    const uint64_t position = m_file.GetPosition();
    m_dbSize = FindDatabaseSize(m_file, m_offsets.databaseHeader);
    m_file.Seek(static_cast<int64_t>(position), CPackageFile::begin);
    if (!LayoutFits(header))
        return ExitAtOnce(kFileIncorrect, "file length");

    if (m_uiSize != 0 && !CheckUiTrailer())
        return ExitAtOnce(kFileIncorrect, "UI trailer");
    m_file.Seek(m_headerLen, CPackageFile::begin);

    ApplyRecoveryRule();
    SizeProgressBar();
    return Outcome::Continue;
}

DownloadRun::Outcome DownloadRun::ReadPackage(uint64_t maxLength)
{
    if (!m_file.Open(m_request.packagePath))
        return ExitAtOnce(kFileOpenFailed, "file open");
    switch (m_file.Load(maxLength)) {
    case CPackageFile::LoadResult::Loaded: return CheckInspection();
    case CPackageFile::LoadResult::TooLarge: return ExitAtOnce(kFileIncorrect, "file length");
    default: return ExitAtOnce(kFileOpenFailed, "file read");
    }
}

// The package must be what its inspection showed: a file replaced or
// rewritten since then is shown again instead of sent.
DownloadRun::Outcome DownloadRun::CheckInspection()
{
    PackageReport report = InspectPackage(m_file, m_request.inspection);
    PackageFields fields = m_request.package;
    MergeReport(fields, report);
    m_file.Seek(0, CPackageFile::begin);
    if (report.accepted && fields == m_request.package)
        return Outcome::Continue;
    const bool accepted = report.accepted;
    m_report.changedPackage = std::move(report);
    return ExitAtOnce(kPackageChanged, accepted ? "package changed" : "package refused");
}

bool DownloadRun::LayoutFits(const PackageHeader& header) const
{
    const auto travels = [](uint64_t count) { return count <= kMaxCount; };
    return BlocksPastTheEnd(header, m_dbSize, m_file.GetLength()).empty() &&
           travels(m_rdSize / kImageBlockSize) && travels(m_gpsSize / kImageBlockSize) &&
           travels(m_soundSize / kSoundPacketSize) && travels(DatabasePacketCount(m_dbSize));
}

uint32_t DownloadRun::RoundedSize(uint32_t size)
{
    // The fields are 32 bits wide: a section length past 4 GiB keeps its low bits.
    return size == 0 ? 0 : static_cast<uint32_t>(SectionLength(size));
}

uint32_t DownloadRun::DatabasePacketCount(uint32_t databaseSize)
{
    // An image shorter than its trailer has no packets (the phase refuses it).
    return databaseSize < kDatabaseTrailerSize ? 0 : (databaseSize - kDatabaseTrailerSize) / kDatabasePacketSize;
}

// The UI trailer is looked for forward from where the header reads stopped,
// which meets it when that position is the header length.
bool DownloadRun::CheckUiTrailer()
{
    m_file.Seek(static_cast<int64_t>(m_uiSize) - 7, CPackageFile::current);
    uint8_t marker[4];
    ResetReply(marker, sizeof marker);
    m_file.Read(marker, sizeof marker);
    if (!HasTag(marker, kMarker))
        return false;
    ResetReply(m_uiTag, sizeof m_uiTag);
    m_file.Read(m_uiTag, sizeof m_uiTag);
    return true;
}

// Parts whose version the device already has are skipped unless Recovery
// Mode is checked.
void DownloadRun::ApplyRecoveryRule()
{
    if (m_sink.RecoveryMode())
        return;
    m_phaseFlag[0] = m_request.deviceUi == m_request.package.ui ? 0 : 1;
    m_phaseFlag[1] = m_request.deviceRd == m_request.package.rd ? 0 : 1;
    m_phaseFlag[2] = m_request.deviceGps == m_request.package.gps ? 0 : 1;
}

// Each firmware phase that runs takes its block count plus a pre-share for
// its preparation; a skipped phase takes nothing.
void DownloadRun::SizeProgressBar()
{
    const uint32_t sizes[3] = {m_uiSize, m_rdSize, m_gpsSize};
    uint32_t total = 0;
    for (int i = 0; i < 3; ++i) {
        m_blockCount[i] = m_phaseFlag[i] ? sizes[i] / kImageBlockSize : 0;
        m_preShare[i] = m_phaseFlag[i] ? static_cast<uint8_t>(m_blockCount[i] / 90 * 10) : 0;
        total += m_preShare[i] + m_blockCount[i];
    }
    SetRange(total + 10);
    SetPos(m_preShare[0] / 8);
    m_soundCount = m_soundSize / kSoundPacketSize;
    m_dbPacketCount = DatabasePacketCount(m_dbSize);
}

// ---------------------------------------------------------------------------
// End of the run: the line is closed twice, before and after the phase text,
// as the run has always done (the second close does nothing).

void DownloadRun::EndOfRun()
{
    m_image.Release();
    m_log.Close();
    m_line.Close();
    SetPhaseText("");
    m_line.Close();
}

// ---------------------------------------------------------------------------
// Failures and parts.

bool DownloadRun::Fail(FailureCause cause, const std::string& step)
{
    if (m_report.cause == FailureCause::None) {
        m_report.cause = cause;
        m_report.step = step;
        m_report.refusals = cause == FailureCause::Refused ? m_retryCount : 0;
        m_report.phase = m_part >= 0 ? m_report.parts[m_part].name : "start";
    }
    return false;
}

bool DownloadRun::FailNoAnswer(const std::string& step)
{
    std::error_code error;
    const std::string port = m_search.LastPort();
    const bool gone = !port.empty() && !std::filesystem::exists(port, error);
    return Fail(gone ? FailureCause::PortLost : FailureCause::NoAnswer, step);
}

bool DownloadRun::ExpectWord(uint32_t limitMs, const char* word, const char* step)
{
    switch (ReadWordReply(m_line, limitMs, word)) {
    case WordReply::Expected: return true;
    case WordReply::Other: return Fail(FailureCause::WrongReply, step);
    case WordReply::Missing: break;
    }
    return FailNoAnswer(step);
}

bool DownloadRun::FindDeviceAndOpen()
{
    if (!SearchForTheDevice())
        return false;
    m_line.Open(m_search.LastPort(), kLinkBaud);
    return true;
}

bool DownloadRun::SearchForTheDevice()
{
    if (!SearchForDevice(m_search, kDownloadSearchTries))
        return Fail(FailureCause::NoAnswer, "search");
    const std::string port = m_search.LastPort();
    if (m_part >= 0)
        m_report.parts[m_part].port = port;
    if (!m_devicePort.empty() && port != m_devicePort) {
        if (!ConfirmModelOn(port))
            return false;
        // The query's session is over: the device is found again for the phase.
        if (!SearchForDevice(m_search, kDownloadSearchTries) || m_search.LastPort() != port)
            return Fail(FailureCause::NoAnswer, "search");
    }
    m_devicePort = port;
    return true;
}

// The UI version query on the port just found, which the query's own search
// tries first: its model must be the model of the device the run is for.
bool DownloadRun::ConfirmModelOn(const std::string& port)
{
    uint8_t word[2] = {};
    const bool answered = QueryExchange(m_line, m_search, "UIV", word, sizeof word, kModelCheckLimitMs);
    m_line.Close();
    if (!answered || m_search.LastPort() != port)
        return FailNoAnswer("model check");
    const uint8_t code = DecodeVersionWord(word[0], word[1]).model;
    const uint8_t model = ModelName(code).empty() ? 0 : code;
    return model == m_request.deviceModel || Fail(FailureCause::Model, "model check");
}

DownloadRun::Outcome DownloadRun::FailPhase(FailureCause cause, const std::string& step)
{
    Fail(cause, step);
    return Outcome::Failed;
}

void DownloadRun::BeginPart(int part)
{
    m_part = part;
    m_partStart = m_line.Written();
}

void DownloadRun::EndPart(PartReport::State state)
{
    if (m_part < 0)
        return;
    PartReport& part = m_report.parts[m_part];
    part.state = state;
    part.bytesSent = m_line.Written() - m_partStart;
    m_part = -1;
}

// ---------------------------------------------------------------------------
// Sink helpers.

void DownloadRun::SetPos(int64_t pos)
{
    m_sink.SetProgressPos(static_cast<int>(pos));
}

void DownloadRun::SetRange(uint32_t upper)
{
    m_sink.SetProgressRange(static_cast<uint16_t>(upper));
}

void DownloadRun::SetPhaseText(const char* text)
{
    m_sink.SetPhaseText(text);
}
