// The Read Version command: the version query and its presentation in the
// "Device" group.
#include "ui/CommandButtons.h"
#include "ui/TesselDlg.h"

namespace {

int ControlOf(DeviceText text)
{
    static const int controls[] = {IDC_DEV_MODEL, IDC_DEV_UI_VER, IDC_DEV_RD_VER, IDC_DEV_GPS_VER, IDC_DEV_DB_DATE};
    return controls[static_cast<int>(text)];
}

} // namespace

bool CTesselDlg::ReadDeviceVersions()
{
    PortOwner::Lease lease = LockPort();
    return ReadDeviceVersions(lease);
}

bool CTesselDlg::ReadDeviceVersions(PortOwner::Lease& lease)
{
    const DeviceVersions result = QueryDeviceVersions(lease.Line(), lease.Search());
    KeepDeviceVersions(result);
    ShowDeviceVersions(result);
    ShowPortsInUse(result.connected);
    return result.connected;
}

// A device not reached while another program holds a port the search would
// have listened on: the line under the bar says so, as the command line
// does; it is cleared once the device is reached.
void CTesselDlg::ShowPortsInUse(bool connected)
{
    const std::vector<std::string>& inUse = m_deviceSearch.PortsInUse();
    if (!connected && !inUse.empty()) {
        m_wnd.SetDlgItemText(IDC_PHASE_TEXT, inUse.front() + " is in use by another program");
        m_bPortInUseShown = true;
    } else if (m_bPortInUseShown) {
        m_wnd.SetDlgItemText(IDC_PHASE_TEXT, "");
        m_bPortInUseShown = false;
    }
}

void CTesselDlg::KeepDeviceVersions(const DeviceVersions& result)
{
    m_lastVersions = result;
    m_device.Keep(result);
}

void CTesselDlg::ShowDeviceVersions(const DeviceVersions& result)
{
    for (const DeviceTextChange& change : DeviceTextChanges(result))
        m_wnd.SetDlgItemText(ControlOf(change.text), change.value);
    EnableCommandButtons(m_wnd, true, true, ButtonOrder::ReadVersionFirst);
    m_wnd.EnableCloseCommand(true);
    m_wnd.SetDlgItemText(IDC_STATUS, ConnectionStatusText(result.connected));
}

bool CTesselDlg::OnBnClickedReadVersion()
{
    if (m_bAutoConnect) {
        // The watcher owns the port; it reads the versions when it next finds the device.
        m_bNeedVersionRead = 1;
        return false;
    }
    // While a download runs the command does nothing: it would take the port
    // before the download thread does (an ending watcher's command, sent just
    // before Start Download was pressed) and give the buttons back in the
    // middle of the run. The download reads the versions itself when it
    // succeeds, after it has cleared busy.
    if (m_bBusy)
        return false;
    EnableCommandButtons(m_wnd, false, false);
    return ReadDeviceVersions();
}

DeviceGroup ReadDeviceGroup(IWindowServices& wnd)
{
    return {wnd.GetDlgItemText(IDC_STATUS),      wnd.GetDlgItemText(IDC_DEV_MODEL),
            wnd.GetDlgItemText(IDC_DEV_UI_VER),  wnd.GetDlgItemText(IDC_DEV_RD_VER),
            wnd.GetDlgItemText(IDC_DEV_GPS_VER), wnd.GetDlgItemText(IDC_DEV_DB_DATE)};
}
