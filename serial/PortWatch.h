#pragma once
#include <chrono>
#include <memory>
#include <string>
#include <vector>

// Watches the serial ports for ports that appear and go. The ports are the
// paths given, which need not exist yet, or the system's serial ports
// (ListSystemSerialPorts) when none are.
//
// Thread rules: one thread calls Present and WaitForChange; Wake may be called
// from any thread.
class PortWatch {
public:
    explicit PortWatch(std::vector<std::string> paths);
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

    class Signals; // what tells the platform's watch of a change

private:
    const std::vector<std::string> m_paths;
    std::unique_ptr<Signals> m_signals;
};
