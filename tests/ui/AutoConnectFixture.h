#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/DeviceFixture.h"
#include "ui/TesselDlg.h"

// Every wait of these tests is bounded by this; a healthy run takes a small
// part of it even on a loaded machine or under ThreadSanitizer.
constexpr std::chrono::seconds kBound{60};

// Versions the simulated device reports before and after a completed download
// of the fixture's package.
const DeviceGroup kDeviceShown{"Connected!", "KZT5", "005.", "006.", "007", ",2019/05/22"};
const DeviceGroup kUpdatedShown{"Connected!", "KZT5", "011.", "012.", "013", ",2019/05/22"};
const DeviceGroup kGoneShown{"Searching....", "___", "___.", "___.", "___", ",---"};

// The device's version texts as the dialog keeps them.
struct DeviceTexts {
    std::string ui, rd, gps;
    bool operator==(const DeviceTexts&) const = default;
};

// The dialog with its message map, the simulated device (UI, RD, GPS 5, 6, 7;
// a completed download of the package installs 11, 12, 13) and a settings
// file in a temporary folder. The test's thread is the interface thread.
class WatcherFixture : public DeviceFixture<CTesselDlg> {
public:
    explicit WatcherFixture(const std::vector<devsim::Fault>& faults = {});
    ~WatcherFixture();

    // The user clicks the auto connect box into the given state.
    void ClickAutoConnect(bool checked);
    // Pumps the window's requests until done() holds; false after kBound.
    bool PumpUntil(const std::function<bool()>& done);
    // Pumps until the watcher has ended and no worker runs.
    bool PumpUntilNoWorker();

    // Chooses a firmware package (UI, RD, GPS versions 11, 12, 13).
    void ChoosePackage();
    // Presses Start Download and pumps until the download has ended. The
    // message box it ended with; empty when it did not end in time.
    std::string Download();
    // A download has ended: busy is clear and it has given the buttons back.
    bool RunEnded() const;

    // What the watcher has done so far, taken under the port lock: never in
    // the middle of a pass or a version read.
    struct State {
        DeviceGroup shown;
        DeviceTexts texts;
        int needVersionRead = 0;
        std::vector<std::string> statuses; // every status text written, in order
        int deviceReads = 0;
    };
    // Pumps until done() holds for the state; that state, or nothing after
    // kBound. The window changes only when pumped, so its events stay as they
    // were when done() held until the test pumps again.
    std::optional<State> PumpUntilState(const std::function<bool(const State&)>& done);

    std::string StoredAutoConnectState() const;
    std::vector<std::string> StatusTexts() const { return wnd.TextsOf(IDC_STATUS); }
    // Full version reads the device has served (each sends "RDV" once).
    int DeviceReads() const;

    std::string dir;
};

// Ends the test program when the test body hangs, so that a deadlock fails
// with a message instead of running into the test runner's time limit.
class Watchdog {
public:
    explicit Watchdog(const char* what, std::chrono::seconds limit = 3 * kBound);
    ~Watchdog();

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread;
};
