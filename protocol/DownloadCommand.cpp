// The Start Download command, the download thread's start and the end of its
// run.
#include <array>

#include "protocol/Download.h"
#include "protocol/Link.h"

const char kDownloadFailedText[] =
    " D O W N L O A D  F A I L E D ! ! ! \r\n\r\n P l e a s e   r e t r y   a g a i n ,\r\n"
    " a f t e r   r e c o n n e c t   t h e   U S B   c a b l e .";
static_assert(sizeof kDownloadFailedText - 1 == 140);

void CDeviceProtocol::OnBnClickedStartDownload()
{
    OnBnClickedReadVersion();
    // A watcher pass or version query under way ends before the controls are
    // taken (its end enables them); the busy flag, set before the port is let
    // go, keeps the watcher off the port until the download has ended.
    auto portLock = LockPort();
    m_bBusy = 1;
    for (int id : {IDC_START_DOWNLOAD, IDC_OPEN, IDC_READ_VERSION, IDC_CLOSE})
        m_wnd.EnableWindow(id, false);
    m_wnd.SetProgressPos(0);
    m_wnd.EnableCloseCommand(false);
    // Without its RD firmware (or GPS firmware on a model with GPS) the
    // device always gets the UI image as well.
    if (m_strDevRdVer == "0" || (m_strDevGpsVer == "0" && m_nDeviceModel != 1))
        m_strDevUiVer = std::string("0"); // not = "0": GCC 12 warns falsely (-Wrestrict)
    StartWorker([this] { DownloadThread(this); });
}

unsigned CDeviceProtocol::DownloadThread(CDeviceProtocol* dlg)
{
    CDownloadRun run(*dlg);
    run.Run();
    return 0;
}

void CDeviceProtocol::EnableControlsAfterDownload()
{
    for (int id : {IDC_START_DOWNLOAD, IDC_OPEN, IDC_READ_VERSION, IDC_CLOSE})
        m_wnd.EnableWindow(id, true);
    m_wnd.EnableCloseCommand(true);
}

void CDownloadRun::Run()
{
    m_dlg.m_bBusy = 1;
    // A version query or watcher pass still under way finishes first.
    m_portLock = m_dlg.LockPort();
    const Outcome outcome = m_dlg.m_bFirmwarePackage == 1 ? RunFirmwarePackage() : RunDatabaseOnly();
    if (outcome == Outcome::Exited)
        return;
    if (outcome == Outcome::Failed)
        m_result = 0;
    EndOfRun();
}

CDownloadRun::Outcome CDownloadRun::RunFirmwarePackage()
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

CDownloadRun::Outcome CDownloadRun::RunDatabaseOnly()
{
    if (!m_dlg.m_file.Open(m_dlg.m_strFilePath))
        return ExitAtOnce(kFileOpenFailed);
    m_dlg.m_nGpsDbSize = static_cast<uint32_t>(m_dlg.m_file.GetLength());
    m_dbPacketCount = DatabasePacketCount(m_dlg.m_nGpsDbSize);
    return RunDatabasePhase();
}

// ---------------------------------------------------------------------------
// Exits that end the thread at once, without the end of the run.

namespace {
enum class ExitStep : uint8_t { None, Message, HandBack, CloseFile, ClearBusy };
using enum ExitStep;
} // namespace

struct CDownloadRun::EarlyExit {
    const char* message;
    std::array<ExitStep, 4> order;
};

const CDownloadRun::EarlyExit CDownloadRun::kWrongModel{"Not correct model! Download failed.",
                                                        {Message, HandBack, ClearBusy, None}};
const CDownloadRun::EarlyExit CDownloadRun::kFileOpenFailed{"File open failed!", {HandBack, Message, ClearBusy, None}};
const CDownloadRun::EarlyExit CDownloadRun::kFileIncorrect{"File incorrect!",
                                                           {HandBack, CloseFile, ClearBusy, Message}};
const CDownloadRun::EarlyExit CDownloadRun::kNoGps{"KZT3 is No GPS, can't download.",
                                                   {HandBack, Message, CloseFile, ClearBusy}};

CDownloadRun::Outcome CDownloadRun::ExitAtOnce(const EarlyExit& exit)
{
    m_log.Close();
    m_dlg.m_port.Close(); // the sound query may have left it open
    for (ExitStep step : exit.order) {
        switch (step) {
        case Message: m_dlg.m_wnd.MessageBox(exit.message, false); break;
        case HandBack: m_dlg.EnableControlsAfterDownload(); break;
        case CloseFile: m_dlg.m_file.Close(); break;
        case ClearBusy:
            HandPortBack();
            m_dlg.m_bBusy = 0;
            break;
        case None: break;
        }
    }
    return Outcome::Exited;
}

// ---------------------------------------------------------------------------
// Start checks of a firmware package.

CDownloadRun::Outcome CDownloadRun::StartChecks()
{
    const uint8_t device = m_dlg.m_nDeviceModel;
    const uint8_t package = m_dlg.m_nPackageModel;
    const auto known = [](uint8_t model) { return model == 1 || model == 3; };
    if (known(device) && known(package) && device != package)
        return ExitAtOnce(kWrongModel);

    CPackageFile& file = m_dlg.m_file;
    if (!file.Open(m_dlg.m_strFilePath))
        return ExitAtOnce(kFileOpenFailed);
    if (file.GetLength() < kMinFirmwarePackageSize)
        return ExitAtOnce(kFileIncorrect);

    const PackageHeader header = ReadPackageHeader(file, kDownloadRules);
    m_dlg.m_nUiSize = RoundedSize(header.uiSize);
    m_dlg.m_nRdSize = RoundedSize(header.rdSize);
    m_dlg.m_nGpsSize = header.gpsSize;
    m_dlg.m_nHeaderLen = header.headerLen;
    m_dlg.m_nSoundSize = header.soundSize;
    if (m_dlg.m_nGpsSize != 0) {
        if (device == 1)
            return ExitAtOnce(kNoGps);
        m_dlg.m_nGpsSize = RoundedSize(m_dlg.m_nGpsSize);
    }

    m_offsets = LocateBlocks(header);
    const uint64_t position = file.GetPosition();
    m_dlg.FindDatabaseBlock(m_offsets.databaseHeader); // sets m_nGpsDbSize
    file.Seek(static_cast<int64_t>(position), CPackageFile::begin);

    if (m_dlg.m_nUiSize != 0 && !CheckUiTrailer())
        return ExitAtOnce(kFileIncorrect);
    file.Seek(m_dlg.m_nHeaderLen, CPackageFile::begin);

    ApplyRecoveryRule();
    SizeProgressBar();
    return Outcome::Continue;
}

uint32_t CDownloadRun::RoundedSize(uint32_t size)
{
    // The fields are 32 bits wide: a section length past 4 GiB keeps its low bits.
    return size == 0 ? 0 : static_cast<uint32_t>(SectionLength(size));
}

uint32_t CDownloadRun::DatabasePacketCount(uint32_t databaseSize)
{
    // An image shorter than its trailer has no packets (the phase refuses it).
    return databaseSize < kDatabaseTrailerSize ? 0 : (databaseSize - kDatabaseTrailerSize) / kDatabasePacketSize;
}

// The UI trailer is looked for forward from where the header reads stopped,
// which meets it when that position is the header length.
bool CDownloadRun::CheckUiTrailer()
{
    CPackageFile& file = m_dlg.m_file;
    file.Seek(static_cast<int64_t>(m_dlg.m_nUiSize) - 7, CPackageFile::current);
    uint8_t marker[4];
    ResetReply(marker, sizeof marker);
    file.Read(marker, sizeof marker);
    if (!HasTag(marker, kMarker))
        return false;
    ResetReply(m_uiTag, sizeof m_uiTag);
    file.Read(m_uiTag, sizeof m_uiTag);
    return true;
}

bool CDownloadRun::RecoveryModeChecked()
{
    return m_dlg.m_wnd.GetCheck(IDC_RECOVERY_MODE);
}

// Parts whose version the device already has are skipped unless Recovery
// Mode is checked.
void CDownloadRun::ApplyRecoveryRule()
{
    if (RecoveryModeChecked())
        return;
    m_phaseFlag[0] = m_dlg.m_strDevUiVer == m_dlg.m_strPkgUiVer ? 0 : 1;
    m_phaseFlag[1] = m_dlg.m_strDevRdVer == m_dlg.m_strPkgRdVer ? 0 : 1;
    m_phaseFlag[2] = m_dlg.m_strDevGpsVer == m_dlg.m_strPkgGpsVer ? 0 : 1;
}

// Each firmware phase that runs takes its block count plus a pre-share for
// its preparation; a skipped phase takes nothing.
void CDownloadRun::SizeProgressBar()
{
    const uint32_t sizes[3] = {m_dlg.m_nUiSize, m_dlg.m_nRdSize, m_dlg.m_nGpsSize};
    uint32_t total = 0;
    for (int i = 0; i < 3; ++i) {
        m_blockCount[i] = m_phaseFlag[i] ? sizes[i] / kImageBlockSize : 0;
        m_preShare[i] = m_phaseFlag[i] ? static_cast<uint8_t>(m_blockCount[i] / 90 * 10) : 0;
        total += m_preShare[i] + m_blockCount[i];
    }
    SetRange(total + 10);
    SetPos(m_preShare[0] / 8);
    m_soundCount = m_dlg.m_nSoundSize / kSoundPacketSize;
    m_dbPacketCount = DatabasePacketCount(m_dlg.m_nGpsDbSize);
}

// ---------------------------------------------------------------------------
// End of the run.

void CDownloadRun::EndOfRun()
{
    m_image.Release();
    m_log.Close();
    m_dlg.m_port.Close();
    SetPhaseText("");
    m_dlg.m_port.Close();
    if (m_result == 0) {
        SetPos(0);
        m_dlg.m_wnd.MessageBox(kDownloadFailedText, true);
        HandPortBack();
    } else {
        SetRange(1);
        SetPos(1);
        m_dlg.m_wnd.MessageBox("Download completed!", false);
        ReadVersionsAfterSuccess();
        m_dlg.m_bDownloadCompleted = 1;
    }
    m_dlg.EnableControlsAfterDownload();
    m_dlg.m_file.Close();
    m_dlg.m_bBusy = 0;
}

// The port is handed back first: the version query takes the port lock
// itself, on this thread or on the interface thread.
void CDownloadRun::ReadVersionsAfterSuccess()
{
    HandPortBack();
    if (m_dlg.m_bAutoConnect)
        m_dlg.ReadDeviceVersions();
    else {
        m_dlg.m_bDownloadAwaitsRead = 1;
        m_dlg.m_wnd.SendCommand(IDC_READ_VERSION);
        m_dlg.m_bDownloadAwaitsRead = 0; // not taken when auto connect was switched on meanwhile
    }
}

void CDownloadRun::HandPortBack()
{
    if (m_portLock.owns_lock())
        m_portLock.unlock();
}

// ---------------------------------------------------------------------------
// Window helpers.

void CDownloadRun::SetPos(int64_t pos)
{
    m_dlg.m_wnd.SetProgressPos(static_cast<int>(pos));
}

void CDownloadRun::SetRange(uint32_t upper)
{
    m_dlg.m_wnd.SetProgressRange(static_cast<uint16_t>(upper));
}

void CDownloadRun::SetPhaseText(const char* text)
{
    m_dlg.m_wnd.SetDlgItemText(IDC_PHASE_TEXT, text);
}
