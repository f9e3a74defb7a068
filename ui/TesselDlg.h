#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/DeviceView.h"
#include "engine/PackageView.h"
#include "package/PackageFile.h"
#include "protocol/Download.h"
#include "protocol/PortOwner.h"
#include "protocol/VersionQuery.h"
#include "serial/DeviceSearch.h"
#include "serial/SerialPort.h"
#include "ui/services/WindowServices.h"

// The main dialog: its working state, its message map and its commands (Open,
// Read Version, Start Download, auto connect, Close), start-up and the
// auto-connect watcher. It runs without a toolkit; the screen is reached only
// through IWindowServices. The commands are spread over files by command:
// TesselDlg.cpp, ReadVersion.cpp, StartDownload.cpp, AutoConnect*.cpp, and
// the Open command and the file-name box (OpenPackage.cpp).
//
// Thread rules:
// - The port belongs to m_portOwner: a thread uses it only while it holds a
//   lease (LockPort), and the device's values (m_device) are touched only
//   under a lease too.
// - The interface thread runs the handlers; a worker reaches the screen only
//   through m_wnd, and asks for a command with SendCommand.
// - Flags shared between threads are atomic.
class CTesselDlg : public ICommandTarget {
public:
    explicit CTesselDlg(IWindowServices& wnd);
    ~CTesselDlg() override;

    // The message map: BN_CLICKED of 1000, 1002, 1013, 1032, 1033 and
    // EN_CHANGE of 1001 go to their handlers.
    void OnCommand(int id, int notifyCode) override;

    bool OnInitDialog();
    void OnBnClickedAutoConnect();
    // Switches the auto connect mode; switching it off ends the watcher's
    // pause at once.
    void SetAutoConnect(bool on);
    void OnBnClickedClose();

    // The Open command: file-open dialog, inspection of the chosen file (GPS
    // size 24-bit), display, and "latest_file" written for an accepted file.
    void OnBnClickedOpen();
    // The file-name box's change notification: ParsePackage and nothing else.
    void OnEnChangeFileName();
    // Inspects m_strFilePath (GPS size 32-bit) without a dialog and without
    // writing settings. Changes nothing when the file cannot be opened, which
    // includes the file the Open command holds open at that moment.
    void ParsePackage();

    // Version query and the Read Version command.
    bool ReadDeviceVersions();
    bool OnBnClickedReadVersion();

    // The Start Download command: the version query, then the run on a
    // worker with the request made here and the lease taken here.
    void OnBnClickedStartDownload();

    // A lease on the port. On the interface thread the wait keeps carrying out
    // the requests of workers, so that a worker waiting on the interface thread
    // can finish and give the port back.
    PortOwner::Lease LockPort();
    // Starts a worker thread, joining those that have finished; the dialog
    // waits for its workers when destroyed.
    void StartWorker(std::function<void()> body);
    // Waits (pumping on the interface thread) until no worker runs.
    void WaitForWorkers();
    // Workers started and not yet finished.
    int RunningWorkers() const { return m_nRunningWorkers; }

    // What the app, the tests and the benchmarks see of the dialog.
    IWindowServices& Window() { return m_wnd; }
    const InspectedPackage& Package() const { return m_package; }
    const std::string& FileName() const { return m_strFileName; }
    // The package file the file-name box's parse reads and Start Download
    // sends (the Open command and the settings file set it too).
    const std::string& FilePath() const { return m_strFilePath; }
    void SetFilePath(const std::string& path) { m_strFilePath = path; }
    // An inspection holds the package file open.
    bool HoldsPackageFile() const { return m_file.IsOpen(); }
    // Full path of the settings file; empty means settings are not written.
    const std::string& SettingsPath() const { return m_szIniPath; }
    void SetSettingsPath(const std::string& path) { m_szIniPath = path; }
    const DownloadResult& LastDownload() const { return m_lastDownload; }
    const DeviceVersions& LastVersions() const { return m_lastVersions; }
    // The device's values, read under a lease.
    const DeviceValues& Device() const { return m_device; }
    // The port, its device search and their owner (tracing lines, a search
    // over chosen ports).
    CSerialPort& Port() { return m_port; }
    DeviceSearch& Search() { return m_deviceSearch; }
    PortOwner& Ports() { return m_portOwner; }
    bool Busy() const { return m_bBusy != 0; }
    bool AutoConnect() const { return m_bAutoConnect != 0; }
    bool NeedsVersionRead() const { return m_bNeedVersionRead != 0; }
    bool DownloadCompleted() const { return m_bDownloadCompleted != 0; }
    bool WatcherRunning() const { return m_pAutoConnectThread; }
    // The database phase appends its events to "test_log.txt".
    bool LogEnabled() const { return m_bLogEnabled == 1; }
    void SetLogEnabled(bool on) { m_bLogEnabled = on ? 1 : 0; }
    // What the Close button does to end the process (tests replace it).
    void SetExitProcess(std::function<void(int)> exitProcess) { m_exitProcess = std::move(exitProcess); }
    // The host's serial ports for the device search; the settings file may
    // name more ports, which the search walks after these (tests replace it).
    void SetSystemPorts(PortListSource ports) { m_systemPorts = std::move(ports); }
    // The watcher's pause between passes (tests lengthen it).
    void SetWatcherPause(std::chrono::milliseconds pause) { m_watcherPause = pause; }

private:
    // Tests put the dialog in states that only a device could bring about.
    friend struct DialogStates;

    // Section "Serial Ports", key "Extra Ports": port paths separated by ";"
    // that the device search walks after the host's own ports, each device
    // once under the first of its names (OneNamePerDevice).
    void UseExtraPortsFromSettings();

    // The version query on the lease held; its result in the dialog's values
    // (under the lease) and on the screen (ReadVersion.cpp).
    bool ReadDeviceVersions(PortOwner::Lease& lease);
    void KeepDeviceVersions(const DeviceVersions& result);
    void ShowDeviceVersions(const DeviceVersions& result);
    void ShowPortsInUse(bool connected);

    // The auto-connect watcher (AutoConnectThread.cpp).
    static unsigned AutoConnectThread(CTesselDlg* dlg);
    void WatchForDevice();
    void ShowDeviceGone();
    bool EndWatcher();
    void PauseWatcher();

    // The download thread's body on the lease it holds, and what follows the
    // run (StartDownload.cpp).
    class DownloadView;
    void RunDownloadThread(const DownloadRequest& request, PortOwner::Lease lease);
    void EnableControlsAfterDownload();
    // The inspection's report in the dialog's values and on the screen.
    void ShowInspection(const PackageReport& report, InspectionRules rules, InspectionEntry entry);

    struct Worker {
        std::thread thread;
        std::unique_ptr<std::atomic<bool>> finished;
    };
    // Joins the workers that have finished (m_workersMutex held).
    void JoinFinishedWorkers();

    std::mutex m_workersMutex;
    std::vector<Worker> m_workers;
    std::atomic<int> m_nRunningWorkers{0};

    // The watcher's pause waits on this; m_bAutoConnect is switched under the
    // mutex, so that the pause sees the switch or is woken by it.
    std::mutex m_watcherPauseMutex;
    std::condition_variable m_watcherPauseEnd;

    IWindowServices& m_wnd;

    // The package as the inspections so far found it: the last report (the
    // Open command's or the parse's), the rules it read the file by, and the
    // values and sizes merged over those of earlier packages.
    InspectedPackage m_package;
    CPackageFile m_file;
    std::string m_strFileName;
    std::string m_strFilePath;
    std::string m_szIniPath;

    // What the last download did; the last version query's result.
    DownloadResult m_lastDownload;
    DeviceVersions m_lastVersions;

    CSerialPort m_port;
    DeviceSearch m_deviceSearch{m_port};
    PortOwner m_portOwner{m_port, m_deviceSearch};
    // The device's model and versions as the last query found them.
    DeviceValues m_device;

    std::atomic<uint8_t> m_bBusy{0};
    std::atomic<uint8_t> m_bNeedVersionRead{1};
    std::atomic<uint8_t> m_bAutoConnect{0};
    std::atomic<uint8_t> m_bDownloadCompleted{0};
    std::atomic<int32_t> m_bLogEnabled{0};
    bool m_bPortInUseShown = false; // under a lease, as the device texts

    std::function<void(int)> m_exitProcess;

    // A watcher runs. Set by whoever claims it with a compare-exchange from
    // false (so at most one watcher runs), cleared by the watcher as it ends.
    std::atomic<bool> m_pAutoConnectThread{false};
    std::chrono::milliseconds m_watcherPause{500};

    PortListSource m_systemPorts = ListSystemSerialPorts;
};

// The device group as the window shows it now.
DeviceGroup ReadDeviceGroup(IWindowServices& wnd);
