#include "ui/TesselDlg.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/Utf8Path.h"
#include "serial/PortGroups.h"
#include "serial/PortList.h"
#include "settings/PrivateProfile.h"
#include "settings/ProfileFile.h"

namespace {

const char kSettingsFileName[] = "Marvex KZT3_5 Flashwright V1.01.ini";

// Full path of the settings file in the current directory; empty when the
// current directory cannot be told (settings then keep their defaults).
std::string SettingsPathInCurrentDirectory()
{
    std::error_code error;
    const std::filesystem::path dir = std::filesystem::current_path(error);
    if (error)
        return {};
    return Utf8FromPath(dir / kSettingsFileName);
}

} // namespace

CTesselDlg::CTesselDlg(IWindowServices& wnd)
    : m_wnd(wnd), m_exitProcess([](int code) {
          // _Exit runs no destructors or atexit handlers, so Close does not wait for workers;
          // buffered output is flushed first because _Exit need not do it.
          std::fflush(nullptr);
          std::_Exit(code);
      })
{
    // An interface thread waiting for the port looks again when it is given back.
    m_portOwner.SetReleaseHook([this] { m_wnd.Wake(); });
    m_wnd.SetCommandTarget(this);
}

CTesselDlg::~CTesselDlg()
{
    // Worker threads hold a pointer to the dialog: end the watcher's mode, stop
    // taking commands, and let every worker finish before the members go.
    SetAutoConnect(false);
    m_wnd.SetCommandTarget(nullptr);
    WaitForWorkers();
}

void CTesselDlg::OnCommand(int id, int notifyCode)
{
    if (notifyCode == EN_CHANGE) {
        if (id == IDC_FILE_NAME)
            OnEnChangeFileName();
        return;
    }
    if (notifyCode != BN_CLICKED)
        return;
    switch (id) {
    case IDC_OPEN:
        OnBnClickedOpen();
        break;
    case IDC_START_DOWNLOAD:
        OnBnClickedStartDownload();
        break;
    case IDC_CLOSE:
        OnBnClickedClose();
        break;
    case IDC_READ_VERSION:
        OnBnClickedReadVersion();
        break;
    case IDC_AUTO_CONNECT:
        OnBnClickedAutoConnect();
        break;
    default:
        break;
    }
}

bool CTesselDlg::OnInitDialog()
{
    CreateProfileFileIfAbsent(kSettingsFileName);
    m_szIniPath = SettingsPathInCurrentDirectory();
    // Must come before auto connect can start the watcher, whose searches on another thread walk
    // this list.
    UseExtraPortsFromSettings();

    const std::string autoConnectState =
        GetPrivateProfileString("Auto Connect Check Box", "Auto Connect State", " ", 10, m_szIniPath);
    m_bBusy = 0;
    if (autoConnectState == "Check On") {
        m_wnd.SetCheck(IDC_AUTO_CONNECT, true);
        OnBnClickedAutoConnect();
    }
    // With auto connect on, the watcher makes the first version read itself.
    if (!m_bAutoConnect) {
        m_bNeedVersionRead = 1;
        m_wnd.SendCommand(IDC_READ_VERSION);
    }

    const std::string filePath = GetPrivateProfileString("latest_file", "FILE_PATH", " ", kWholeValue, m_szIniPath);
    const std::string fileName = GetPrivateProfileString("latest_file", "FILE_NAME", " ", kWholeValue, m_szIniPath);
    // Set before the box's text, because the change notification opens the file at this path.
    m_strFilePath = filePath;
    m_wnd.SetDlgItemText(IDC_FILE_NAME, fileName); // runs ParsePackage through EN_CHANGE
    m_bLogEnabled = GetPrivateProfileInt("logging", "log enabled", 0, m_szIniPath);
    return true;
}

void CTesselDlg::UseExtraPortsFromSettings()
{
    const std::vector<std::string> extraPorts =
        SplitPortList(GetPrivateProfileString("Serial Ports", "Extra Ports", "", 32768, m_szIniPath));
    m_deviceSearch.SetPortListSource([systemPorts = m_systemPorts, extraPorts] {
        std::vector<std::string> ports = systemPorts ? systemPorts() : std::vector<std::string>();
        ports.insert(ports.end(), extraPorts.begin(), extraPorts.end());
        return OneNamePerDevice(ports);
    });
}

void CTesselDlg::OnBnClickedClose()
{
    m_exitProcess(0);
}
