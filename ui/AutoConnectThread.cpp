// The auto-connect watcher: while auto connect is on it searches for the
// device every 500 ms, reads its versions when it appears, shows "Connected!"
// while it stays and "Searching...." with the placeholders while it is gone.
// It leaves the port alone while a download runs and ends by itself once the
// box is unchecked.
#include "protocol/Link.h"
#include "ui/CommandButtons.h"
#include "ui/TesselDlg.h"

unsigned CTesselDlg::AutoConnectThread(CTesselDlg* dlg)
{
    for (;;) {
        const bool autoConnect = dlg->m_bAutoConnect != 0;
        const bool busy = dlg->m_bBusy != 0;
        if (autoConnect && !busy) {
            dlg->WatchForDevice();
        } else if (!autoConnect && !busy) {
            if (dlg->EndWatcher())
                return 0;
            continue; // the box was checked again meanwhile: go on as a new watcher
        }
        // With a download running the pass does nothing: the watcher waits for
        // it to end, whatever the box says.
        dlg->PauseWatcher();
    }
}

// Waits m_watcherPause, or less when auto connect goes off with no download
// running: the watcher then ends without waiting the pause out.
void CTesselDlg::PauseWatcher()
{
    std::unique_lock lock(m_watcherPauseMutex);
    m_watcherPauseEnd.wait_for(lock, m_watcherPause, [this] { return !m_bAutoConnect && !m_bBusy; });
}

// One pass with auto connect on: search and, when the device is there, read
// its versions or show that it is connected. The search and the read that
// follows it are one use of the port; the device texts are touched only while
// the port is held.
void CTesselDlg::WatchForDevice()
{
    PortOwner::Lease lease = LockPort();
    // A download that started while this pass waited for the port has it now
    // (or is about to read the versions itself): leave the port alone.
    if (m_bBusy)
        return;
    if (!SearchForDevice(lease.Search(), kQuerySearchTries)) {
        ShowDeviceGone();
        return;
    }
    if (!m_bNeedVersionRead) {
        m_wnd.SetDlgItemText(IDC_STATUS, "Connected!");
        return;
    }
    if (m_bDownloadCompleted)
        return; // the download has had the versions read already
    EnableCommandButtons(m_wnd, false, false);
    // Cleared before the read, so that a Read Version command given during
    // the read asks for another one instead of being lost; a failed read is
    // made again at the next pass.
    m_bNeedVersionRead = 0;
    if (!ReadDeviceVersions(lease))
        m_bNeedVersionRead = 1;
}

// The search missed the device: a read is due when it returns.
void CTesselDlg::ShowDeviceGone()
{
    m_bNeedVersionRead = 1;
    m_bDownloadCompleted = 0;
    m_wnd.SetDlgItemText(IDC_STATUS, "Searching....");
    m_wnd.SetDlgItemText(IDC_DEV_MODEL, "___");
    m_wnd.SetDlgItemText(IDC_DEV_RD_VER, "___.");
    m_wnd.SetDlgItemText(IDC_DEV_UI_VER, "___.");
    m_wnd.SetDlgItemText(IDC_DEV_GPS_VER, "___");
    m_wnd.SetDlgItemText(IDC_DEV_DB_DATE, ",---");
    m_device.ui = m_device.rd = m_device.gps = "0";
}

// The ending pass: with auto connect now off, the interface thread reads the
// device's versions in full (unless a completed download has just had them
// read), then the watcher gives up its claim. True when the watcher ends;
// false when a click checked the box again before the claim was given up:
// that click found a watcher running and started none, so this one goes on.
bool CTesselDlg::EndWatcher()
{
    if (!m_bDownloadCompleted)
        m_wnd.SendCommand(IDC_READ_VERSION);
    m_pAutoConnectThread = false;
    bool running = false;
    if (!m_bAutoConnect || !m_pAutoConnectThread.compare_exchange_strong(running, true))
        return true;
    m_bNeedVersionRead = 1;
    return false;
}
