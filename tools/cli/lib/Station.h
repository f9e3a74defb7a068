#pragma once
#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "cli/lib/StationEvents.h"

// A flashing station: watches the serial ports and downloads one package to
// each device that answers on one, once, with the same flow and rules as
// `download` (several at once, each on its own port and thread); a device is
// flashed again only after its port has gone and come back. Each download
// ends in a record (DeviceRecordJson) appended to the record file and, when
// an address is given, put into the database.

struct StationOptions {
    std::string package;
    std::vector<std::string> ports; // watched; need not exist yet. Empty: the system's serial ports
    bool recovery = false;
    std::string recordFile = "flashwright-records.jsonl";
    std::string recordTo; // database address; empty: the file only
    std::string name;     // the station's name in its records; empty: the host's name
};

struct StationSummary {
    std::size_t done = 0, failed = 0; // downloads that completed, that did not
};

// Thread rules: one thread makes the station and calls Start and Run;
// StopTaking may be called from any thread (a signal's).
class Station {
public:
    Station(StationOptions options, IStationSink& sink);
    ~Station();
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    // Reads and checks the package once, checks the record file can be
    // written and the database address parsed. Returns why the station
    // cannot start, in one plain sentence; empty when it can (then Ready has
    // been told).
    std::string Start();
    // Watches and flashes until StopTaking, then waits for the downloads
    // under way to end.
    StationSummary Run();
    // No new devices are taken from now on (Stopping is told once).
    void StopTaking();

    class Work;

private:
    std::unique_ptr<Work> m_work;
};
