#include "settings/PrivateProfile.h"
#include "ui/TesselDlg.h"

// The auto connect check box: switches the mode, starts the watcher when the
// box is checked and none runs, and stores the mode in the settings file. A
// watcher that is still running is left to go on; one that is ending looks at
// the mode once more after giving up its claim (EndWatcher), so a click in
// that interval still leaves a watcher running.
void CTesselDlg::OnBnClickedAutoConnect()
{
    const bool checked = m_wnd.GetCheck(IDC_AUTO_CONNECT);
    SetAutoConnect(checked);
    m_bDownloadCompleted = 0;
    bool running = false;
    if (checked && m_pAutoConnectThread.compare_exchange_strong(running, true)) {
        m_bNeedVersionRead = 1;
        StartWorker([this] { AutoConnectThread(this); });
    }
    WritePrivateProfileString("Auto Connect Check Box", "Auto Connect State", checked ? "Check On" : "Check Off",
                              m_szIniPath);
}

void CTesselDlg::SetAutoConnect(bool on)
{
    {
        std::lock_guard lock(m_watcherPauseMutex);
        m_bAutoConnect = on ? 1 : 0;
    }
    m_watcherPauseEnd.notify_all();
}
