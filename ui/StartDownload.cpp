// The Start Download command, the download thread, and the presentation of
// the run's progress and result in the window.
#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include "engine/DownloadFlow.h"
#include "ui/CommandButtons.h"
#include "ui/TesselDlg.h"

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
    void ItemsTaken(uint32_t, uint32_t) override {} // the bar shows them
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

// The run's ending in the window. The run has closed the package file and
// the line. The port is given back and busy cleared before anything gives the
// buttons back, and the buttons come back in one request on the interface
// thread: a Start Download click the moment they are back starts a clean
// run, and nothing of this one touches the controls after that.
class CTesselDlg::DownloadView : public IDownloadView {
public:
    DownloadView(CTesselDlg& dlg, WindowSink& sink, PortOwner::Lease& lease)
        : m_dlg(dlg), m_wnd(dlg.m_wnd), m_sink(sink), m_lease(lease)
    {
    }

    void ShowVersions(const DeviceVersions& versions) override { m_dlg.ShowDeviceVersions(versions); }
    void ShowEnding(const DownloadEnding& ending) override
    {
        RunOver(ending);
        ShowBoxes(ending);
    }
    bool ReadsVersionsAfterRun() override { return m_dlg.m_bAutoConnect != 0; }
    void GiveControlsBack(const DownloadEnding& ending, const std::optional<DeviceVersions>& versionsAfter) override
    {
        RunOver(ending);
        // Read while the port was still held; shown with the controls.
        if (versionsAfter)
            m_dlg.KeepDeviceVersions(*versionsAfter);
        m_lease.Release();
        m_dlg.m_bBusy = 0;
        m_wnd.Wake();
        m_wnd.RunOnUiThread([&] {
            if (versionsAfter)
                ShowVersions(*versionsAfter);
            else if (ending.kind == RunEnding::Completed)
                m_wnd.SendCommand(IDC_READ_VERSION);
            m_dlg.EnableControlsAfterDownload();
            if (!ending.beforeControls)
                ShowBoxes(ending);
        });
    }

private:
    // The bar's last positions and the run's report, before anything of the
    // ending.
    void RunOver(const DownloadEnding& ending)
    {
        if (std::exchange(m_runOver, true))
            return;
        m_sink.SendPositions();
        m_dlg.m_lastDownload = *ending.run;
    }
    void ShowBoxes(const DownloadEnding& ending)
    {
        switch (ending.kind) {
        case RunEnding::PackageChanged:
            // Nothing was sent: the window shows the package as the run read it.
            m_dlg.ShowInspection(*ending.changedPackage, m_dlg.m_package.rules, InspectionEntry::FileNameBox);
            break;
        case RunEnding::Failed: m_wnd.SetProgressPos(0); break;
        case RunEnding::Completed:
            m_wnd.SetProgressRange(1);
            m_wnd.SetProgressPos(1);
            break;
        case RunEnding::EarlyExit: break;
        }
        for (const EndingBox& box : ending.boxes)
            m_wnd.MessageBox(box.text, box.errorIcon);
        if (ending.kind == RunEnding::Completed)
            m_dlg.m_bDownloadCompleted = 1;
    }

    CTesselDlg& m_dlg;
    IWindowServices& m_wnd;
    WindowSink& m_sink;
    PortOwner::Lease& m_lease;
    bool m_runOver = false;
};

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
    const DownloadRequest request =
        RequestAtClick(m_strFilePath, m_package, m_device, m_lastVersions, m_bLogEnabled == 1);
    StartWorker([this, request, lease] { RunDownloadThread(request, std::move(*lease)); });
}

void CTesselDlg::RunDownloadThread(const DownloadRequest& request, PortOwner::Lease lease)
{
    WindowSink sink(m_wnd);
    DownloadView view(*this, sink, lease);
    RunAndShowDownload(lease.Line(), lease.Search(), request, sink, view);
}

void CTesselDlg::EnableControlsAfterDownload()
{
    EnableCommandButtons(m_wnd, true, true);
    m_wnd.EnableCloseCommand(true);
}
