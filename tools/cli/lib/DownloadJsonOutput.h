#pragma once
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/lib/Commands.h"
#include "cli/lib/Interrupt.h"

// The JSON of a --json download, printed also when an interrupt ends the
// run, so that a script can tell an interrupt from a crash: then it holds
// what is known of the run by then (see InterruptedDownloadJson). For one
// device an object; for several (eachDevice) an array with an object for
// each device whose download had begun, its "port" first.
class DownloadJsonOutput {
public:
    DownloadJsonOutput(std::ostream& out, bool eachDevice) : m_out(out), m_eachDevice(eachDevice) {}

    // Keeps what the run on port has shown so far. Any thread.
    void Observe(const std::string& port, const DownloadState& state);
    // Prints the run's own JSON. Once this has begun the interrupt prints
    // nothing; after an interrupt this prints nothing.
    void Print(const nlohmann::ordered_json& json);

private:
    void PrintOnce(const nlohmann::ordered_json& json);
    nlohmann::ordered_json KnownSoFar() const;

    std::mutex m_mutex;
    std::ostream& m_out;
    const bool m_eachDevice;
    std::vector<std::pair<std::string, nlohmann::ordered_json>> m_runs; // by port, in the order they began
    bool m_printed = false;
    const InterruptCleanup m_printOnInterrupt{[this] {
        const std::lock_guard lock(m_mutex);
        PrintOnce(KnownSoFar());
    }};
};
