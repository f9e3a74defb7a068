#pragma once
#include <chrono>
#include <memory>
#include <string>
#include <vector>

// Watches the serial ports for ports that appear and go. The ports are the
// paths given, which need not exist yet, or the system's serial ports
// (ListSystemSerialPorts) when none are.
//
// How a watch learns of a change. The defaults serve the station; tests and
// benchmarks turn the system's notices off or set the looks far apart.
struct PortWatchOptions {
    // The system's notices of ports and files that come and go (on Linux
    // udev's monitor of terminals and inotify on the paths' folders); without
    // them the watch only looks again.
    bool systemNotices = true;
    // The longest a wait goes without a look, so that nothing depends on the
    // notices: a new port is seen within a second of appearing.
    std::chrono::milliseconds lookAgain{250};
};

// Thread rules: one thread calls Present and WaitForChange; Wake may be called
// from any thread.
class PortWatch {
public:
    explicit PortWatch(std::vector<std::string> paths, const PortWatchOptions& options = {});
    ~PortWatch();
    PortWatch(const PortWatch&) = delete;
    PortWatch& operator=(const PortWatch&) = delete;

    // The ports present now: the given paths that exist, in the order given,
    // or the system's serial ports.
    std::vector<std::string> Present() const;
    // Returns when the ports may have changed since the last call, when Wake
    // is called, or when limit has passed, whichever comes first.
    void WaitForChange(std::chrono::milliseconds limit);
    void Wake();

    class Signals; // what tells the platform's watch of a change (PortWatchSignals.h)

private:
    const std::vector<std::string> m_paths;
    std::unique_ptr<Signals> m_signals;
};
