// The Start Download command, the download thread, and the presentation of
// the run's progress and result in the window.
#include <chrono>
#include <utility>
#include <vector>

#include "engine/DownloadSteps.h"
#include "ui/TesselDlg.h"
#include "ui/CommandButtons.h"

namespace {

// The run's progress as the window shows it: the bar, the phase text under
// it, and the Recovery Mode box.
//
// Positions go to the window in batches, at most one a kBatchInterval: each
// batch wakes the interface thread, and a position for every database packet
// would wake it eighty times a second on a real line. The window still gets
// every position, in order: a batch goes before any other call of the sink,
// and the rest when the run ends.
class WindowSink : public IDownloadSink {
public:
    explicit WindowSink(IWindowServices& wnd) : m_wnd(wnd) {}
    void SetProgressRange(uint16_t upper) override
    {
        SendPositions();
        m_wnd.SetProgressRange(upper);
    }
    void SetProgressPos(int pos) override
    {
        m_positions.push_back(pos);
        if (Clock::now() - m_lastBatch >= kBatchInterval)
            SendPositions();
    }
    void PhaseStarted(DownloadPhase phase) override { ShowPhaseText(PhaseText(phase)); }
    void WaitingForDevice(std::chrono::milliseconds limit) override
    {
        const std::string text = "Waiting for the device (" + std::to_string((limit.count() + 999) / 1000) + " s)";
        ShowPhaseText(text.c_str());
    }
    void PhasesOver() override { ShowPhaseText(""); }
    bool RecoveryMode() override
    {
        SendPositions();
        return m_wnd.GetCheck(IDC_RECOVERY_MODE);
    }
    void ShowPhaseText(const char* text)
    {
        SendPositions();
        m_wnd.SetDlgItemText(IDC_PHASE_TEXT, text);
    }
    void SendPositions()
    {
        if (m_positions.empty())
            return;
        m_wnd.SetProgressPositions(std::exchange(m_positions, {}));
        m_lastBatch = Clock::now();
    }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kBatchInterval{50};

    IWindowServices& m_wnd;
    std::vector<int> m_positions;
    Clock::time_point m_lastBatch{};
};

} // namespace

void CTesselDlg::OnBnClickedStartDownload()
{
    OnBnClickedReadVersion();
    // A watcher pass or version query under way ends before the controls are
    // taken (its end enables them). The lease goes to the download thread, so
    // nothing else can take the port in between.
    auto lease = std::make_shared<PortOwner::Lease>(LockPort());
    m_bBusy = 1;
    EnableCommandButtons(m_wnd, false, true);
    m_wnd.SetProgressPos(0);
    m_wnd.EnableCloseCommand(false);
    m_device.ForgetUiWhenIncomplete();
    const DownloadRequest request =
        MakeDownloadRequest(m_strFilePath, m_package, m_device, m_lastVersions, m_bLogEnabled == 1);
    StartWorker([this, request, lease] { RunDownloadThread(request, std::move(*lease)); });
}

void CTesselDlg::RunDownloadThread(const DownloadRequest& request, PortOwner::Lease lease)
{
    WindowSink sink(m_wnd);
    const DownloadResult result = RunDownload(lease.Line(), lease.Search(), request, sink);
    sink.SendPositions();
    PresentDownloadResult(result, lease);
}

void CTesselDlg::EnableControlsAfterDownload()
{
    EnableCommandButtons(m_wnd, true, true);
    m_wnd.EnableCloseCommand(true);
}

// The run has closed the package file and the line. The port is given back
// and busy cleared before anything gives the buttons back, and the buttons
// come back in one request on the interface thread: a Start Download click
// the moment they are back starts a clean run, and nothing of this one
// touches the controls after that.
void CTesselDlg::PresentDownloadResult(const DownloadResult& result, PortOwner::Lease& lease)
{
    m_lastDownload = result;
    const auto endBusy = [&] {
        lease.Release();
        m_bBusy = 0;
        m_wnd.Wake();
    };
    switch (EndingOf(result)) {
    case RunEnding::PackageChanged:
        // Nothing was sent. The window shows the package as the run read it;
        // one the inspection takes without a word still gets the box that
        // says the file is not the one shown.
        endBusy();
        m_wnd.RunOnUiThread([&] {
            EnableControlsAfterDownload();
            ShowInspection(*result.changedPackage, m_package.rules, InspectionEntry::FileNameBox);
            if (result.changedPackage->messages.empty())
                m_wnd.MessageBox(kNotCorrectFileText, false);
        });
        return;
    case RunEnding::EarlyExit:
        if (result.messageBeforeControls)
            m_wnd.MessageBox(result.exitMessage, false);
        endBusy();
        m_wnd.RunOnUiThread([&] {
            EnableControlsAfterDownload();
            if (!result.messageBeforeControls)
                m_wnd.MessageBox(result.exitMessage, false);
        });
        return;
    case RunEnding::Failed:
        m_wnd.SetProgressPos(0);
        m_wnd.MessageBox(kDownloadFailedText, true);
        endBusy();
        m_wnd.RunOnUiThread([&] { EnableControlsAfterDownload(); });
        return;
    case RunEnding::Completed:
        break;
    }
    m_wnd.SetProgressRange(1);
    m_wnd.SetProgressPos(1);
    m_wnd.MessageBox(kDownloadCompletedText, false);
    m_bDownloadCompleted = 1;
    if (m_bAutoConnect) {
        // Read here while the port is still held; shown with the controls.
        const DeviceVersions versions = QueryDeviceVersions(lease.Line(), lease.Search());
        KeepDeviceVersions(versions);
        endBusy();
        m_wnd.RunOnUiThread([&] {
            ShowDeviceVersions(versions);
            EnableControlsAfterDownload();
        });
        return;
    }
    endBusy();
    m_wnd.RunOnUiThread([&] {
        m_wnd.SendCommand(IDC_READ_VERSION);
        EnableControlsAfterDownload();
    });
}
