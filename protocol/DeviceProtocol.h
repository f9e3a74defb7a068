#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "package/PackageInspection.h"
#include "serial/SerialPort.h"

// The device half of the main dialog: the port, the device's texts, the flags
// the threads coordinate by, the version query and the download command.
//
// Thread rules: m_port and the device texts (m_nDeviceModel, m_strDev*) are
// touched only while holding the port lock (LockPort). Flags shared between
// threads are atomic.
class CDeviceProtocol : public CPackageInspection {
public:
    explicit CDeviceProtocol(IWindowServices& wnd) : CPackageInspection(wnd) {}
    ~CDeviceProtocol() override;

    // Version query and the Read Version command.
    bool ReadDeviceVersions();
    bool OnBnClickedReadVersion();
    void ShowDevUiVer(const std::string& text);
    void ShowDevRdVer(const std::string& text);
    void ShowDevGpsVer(const std::string& text);

    // Download command and its worker.
    void OnBnClickedStartDownload();
    static unsigned DownloadThread(CDeviceProtocol* dlg);
    void EnableControlsAfterDownload();

    // Holds the port for one user at a time. On the interface thread the wait
    // keeps carrying out the requests of workers, so that a worker waiting on
    // the interface thread can finish and release the port.
    std::unique_lock<std::timed_mutex> LockPort();
    // Starts a worker thread, joining those that have finished; the dialog
    // waits for its workers when destroyed.
    void StartWorker(std::function<void()> body);
    // Waits (pumping on the interface thread) until no worker runs.
    void WaitForWorkers();
    // Workers started and not yet finished.
    int RunningWorkers() const { return m_nRunningWorkers; }

    CSerialPort m_port;
    uint8_t m_nDeviceModel = 0;
    std::string m_strDevUiVer;
    std::string m_strDevRdVer;
    std::string m_strDevGpsVer;

    std::atomic<uint8_t> m_bBusy{0};
    std::atomic<uint8_t> m_bNeedVersionRead{1};
    std::atomic<uint8_t> m_bAutoConnect{0};
    std::atomic<uint8_t> m_bDownloadCompleted{0};
    std::atomic<int32_t> m_bLogEnabled{0};
    // Set by a download that has sent the Read Version command after its
    // success, until that command has run: the one Read Version command that
    // goes ahead while m_bBusy is set.
    std::atomic<uint8_t> m_bDownloadAwaitsRead{0};

private:
    friend class CPortHold;

    std::timed_mutex m_portMutex;
    // The thread that holds the port through a CPortHold; none otherwise.
    std::atomic<std::thread::id> m_portHolder{};
    struct Worker {
        std::thread thread;
        std::unique_ptr<std::atomic<bool>> finished;
    };
    // Joins the workers that have finished (m_workersMutex held).
    void JoinFinishedWorkers();

    std::mutex m_workersMutex;
    std::vector<Worker> m_workers;
    std::atomic<int> m_nRunningWorkers{0};
};

// Holds the port across several steps of one worker thread, so that a device
// search and the version read after it are one use of the port. While the
// hold lasts, LockPort on that thread returns at once with a lock that owns
// nothing. Worker threads only: the interface thread pumps while it waits and
// could run a handler in the middle of the held steps.
class CPortHold {
public:
    explicit CPortHold(CDeviceProtocol& dlg);
    ~CPortHold();
    CPortHold(const CPortHold&) = delete;
    CPortHold& operator=(const CPortHold&) = delete;

private:
    CDeviceProtocol& m_dlg;
    std::unique_lock<std::timed_mutex> m_lock;
};
