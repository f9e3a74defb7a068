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

// Thread rules: one thread at a time calls Start, then Run; StopTaking may
// be called at any time from any thread (a signal's) but from within the
// sink's Tell. Each
// port is asked for its device, and its device flashed, on a thread of its
// own; the sink is told from those threads, from the database's sender and
// from StopTaking's caller, one event at a time. The sink is told nothing
// once the station has ended.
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
    // under way to end (a version query under way ends without a download)
    // and, up to 2 s, for the database to take the records. A port whose
    // device does not answer is asked again every second while it is there;
    // a record that cannot be written is told as Failed (text: why) and
    // stops the station as StopTaking does. Takes nothing after a Start that
    // did not start.
    StationSummary Run();
    // No new devices are taken from now on (Stopping is told once).
    void StopTaking();

    class Work;

private:
    std::unique_ptr<Work> m_work;
};
