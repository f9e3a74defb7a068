#pragma once
#include <chrono>
#include <string>

#include "cli/lib/Commands.h"
#include "cli/lib/DeviceRecord.h"

// What a station tells its face, as typed events: the station decides, the
// face (a terminal's lines, JSON lines) only presents.

enum class StationEventKind {
    Ready,       // the package was read and checked; watching the ports (package)
    Seen,        // a device answered on a port (versions)
    Started,     // its download started (versions)
    Progress,    // the download's state changed (state)
    Done,        // the download completed (record)
    Failed,      // it did not (record: its reason), or its record could not be written (text: why)
    Removed,     // the port of a device flashed has gone
    Stopping,    // no new devices are taken; the downloads under way go on (text)
    RecordStore, // the database took records, or could not (text, storeFailed, waiting)
};

struct StationEvent {
    StationEventKind kind = StationEventKind::Ready;
    std::chrono::system_clock::time_point at;
    std::string port;                               // the device's port; empty for the station's own events
    const RecordedPackage* package = nullptr;       // Ready
    DeviceVersions versions;                        // Seen, Started
    const DownloadState* state = nullptr;           // Progress; valid during the call
    const nlohmann::ordered_json* record = nullptr; // Done, Failed; valid during the call
    std::string text;                               // Stopping, RecordStore, Failed: a plain sentence
    bool storeFailed = false;                       // RecordStore: the database could not take them
    std::size_t waiting = 0;                        // RecordStore: records not yet in the database
};

// Where a station's events go. Called from the station's threads, one call at
// a time.
class IStationSink {
public:
    virtual ~IStationSink() = default;
    virtual void Tell(const StationEvent& event) = 0;
};
