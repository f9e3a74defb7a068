// The Read Version command: the version query and its presentation in the
// "Device" group.
#include "ui/TesselDlg.h"

namespace {

std::string VersionText(const std::optional<VersionWord>& word)
{
    return word ? std::to_string(word->version) : "0";
}

// Shows the model of a UI version word ("??" for a code that is neither model).
void ShowDeviceModel(IWindowServices& wnd, uint8_t code)
{
    const std::string name = ModelName(code);
    wnd.SetDlgItemText(IDC_DEV_MODEL, name.empty() ? "??" : name);
    if (code == 1)
        wnd.SetDlgItemText(IDC_DEV_GPS_VER, "000");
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
    m_nDeviceModel = result.Model();
    m_strDevUiVer = VersionText(result.ui);
    m_strDevRdVer = VersionText(result.rd);
    if (result.gpsQueried)
        m_strDevGpsVer = VersionText(result.gps);
}

void CTesselDlg::ShowDeviceVersions(const DeviceVersions& result)
{
    ShowDevUiVer(VersionText(result.ui));
    if (result.modelCode)
        ShowDeviceModel(m_wnd, *result.modelCode);
    ShowDevRdVer(VersionText(result.rd));
    if (!result.gpsQueried) {
        m_wnd.SetDlgItemText(IDC_DEV_GPS_VER, "000");
        m_wnd.SetDlgItemText(IDC_DEV_DB_DATE, ",000");
    } else {
        ShowDevGpsVer(VersionText(result.gps));
        m_wnd.SetDlgItemText(IDC_DEV_DB_DATE, result.dateText ? FormatDateText(*result.dateText) : ",---");
    }

    for (int id : {IDC_READ_VERSION, IDC_OPEN, IDC_START_DOWNLOAD, IDC_CLOSE})
        m_wnd.EnableWindow(id, true);
    m_wnd.EnableCloseCommand(true);
    m_wnd.SetDlgItemText(IDC_STATUS, result.connected ? "Connected!" : "Disconnected!");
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
    m_wnd.EnableWindow(IDC_START_DOWNLOAD, false);
    m_wnd.EnableWindow(IDC_OPEN, false);
    m_wnd.EnableWindow(IDC_READ_VERSION, false);
    return ReadDeviceVersions();
}

void CTesselDlg::ShowDevUiVer(const std::string& text)
{
    if (text == "0") {
        m_wnd.SetDlgItemText(IDC_DEV_UI_VER, "___.");
        m_wnd.SetDlgItemText(IDC_DEV_MODEL, "___");
        return;
    }
    m_wnd.SetDlgItemText(IDC_DEV_UI_VER, PadVersionText(text) + ".");
}

void CTesselDlg::ShowDevRdVer(const std::string& text)
{
    m_wnd.SetDlgItemText(IDC_DEV_RD_VER, text == "0" ? "___." : PadVersionText(text) + ".");
}

void CTesselDlg::ShowDevGpsVer(const std::string& text)
{
    m_wnd.SetDlgItemText(IDC_DEV_GPS_VER, text == "0" ? "___" : PadVersionText(text));
}
