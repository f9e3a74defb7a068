#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/lib/Station.h"
#include "pack/lib/PackageBuilder.h"
#include "support/ProgramRun.h"
#include "support/TempFiles.h"

// A station in this process, and simulated devices plugged into it: each a
// flashwright-devsim program of its own whose port appears at a link of a
// temporary folder, and goes when the program ends.

// UI and RD images of two blocks each and a database of two packets.
pack::PackageSpec SmallPackage(uint32_t seed);

// One event as the sink was told it, with what the event pointed to copied.
struct ToldEvent {
    StationEventKind kind;
    std::string port;
    std::string text;
    nlohmann::ordered_json record; // Done, Failed
    uint64_t bytesWritten = 0;     // Progress
};

// Keeps every event told, and lets a test wait for those it expects.
class RecordingSink : public IStationSink {
public:
    void Tell(const StationEvent& event) override;

    // Waits until holds(events) is true, or a minute has passed; returns
    // whether it held.
    bool WaitUntil(const std::function<bool(const std::vector<ToldEvent>&)>& holds);
    // Waits until the count of events of that kind on that port reaches n.
    bool WaitForCount(StationEventKind kind, const std::string& port, std::size_t n);
    std::vector<ToldEvent> Events() const;
    std::size_t Count(StationEventKind kind, const std::string& port) const;

    // Calls act on the station's thread at the port's nth Progress event,
    // while the download waits for the call to end (a cable pulled at that
    // moment); once.
    void AtProgress(const std::string& port, std::size_t n, std::function<void()> act);

private:
    std::size_t CountLocked(StationEventKind kind, const std::string& port) const;

    mutable std::mutex m_mutex;
    std::condition_variable m_told;
    std::vector<ToldEvent> m_events;
    struct Act {
        std::size_t n;
        std::function<void()> act;
    };
    std::map<std::string, Act> m_acts;
};

// What a simulated device received, a part a file (--received).
struct ReceivedParts {
    std::optional<std::string> ui, rd, gps, sound, database; // nullopt: no file (the program was killed)
    bool operator==(const ReceivedParts&) const = default;
};
// What a device that received the package whole holds.
ReceivedParts WholePackage(const pack::PackageSpec& spec);

// A simulated device plugged in: flashwright-devsim with its port at link,
// a device that takes the package's versions once it has received them.
class PluggedDevice {
public:
    PluggedDevice(const std::string& link, const std::vector<std::string>& extraArgs = {});
    ~PluggedDevice(); // pulls it when it is still plugged in
    PluggedDevice(const PluggedDevice&) = delete;
    PluggedDevice& operator=(const PluggedDevice&) = delete;

    // Waits until its port is there (the program has said so), a minute at
    // most; returns whether it is.
    bool WaitUntilPlugged() const;
    // Sends the signal now without waiting: SIGTERM pulls the cable (the
    // port goes, what was received is written), SIGKILL kills the device
    // (its link is left dangling, nothing is written).
    void Signal(int signal);
    // Pulls it (SIGTERM, unless Signal was sent) and waits until it has gone;
    // then what it received.
    ReceivedParts Pull();

private:
    TempFolder m_received{"fw-received-"};
    StartedProgram m_program;
    bool m_signalled = false;
    std::optional<ReceivedParts> m_parts;
};

// A station started on the test's thread and run on a thread of its own.
class RunningStation {
public:
    RunningStation(const StationOptions& options, RecordingSink& sink);
    ~RunningStation(); // stops it when it was not stopped
    RunningStation(const RunningStation&) = delete;
    RunningStation& operator=(const RunningStation&) = delete;

    // Start's sentence: empty when it runs.
    const std::string& Problem() const { return m_problem; }
    Station& Itself() { return m_station; }
    // Waits for Run's end (a minute at most; nothing when it did not end).
    std::optional<StationSummary> End();
    // StopTaking, then End.
    std::optional<StationSummary> Stop();

private:
    Station m_station;
    std::string m_problem;
    std::future<StationSummary> m_run;
};

// A temporary folder with the package file and the station's record file,
// and the station's options over links in it.
class StationFolder {
public:
    explicit StationFolder(const pack::PackageSpec& spec = SmallPackage(1));

    std::string Link(int i) const { return m_folder.Path("port" + std::to_string(i)); }
    std::vector<std::string> Links(int count) const;
    StationOptions Options(const std::vector<std::string>& ports) const;
    std::string RecordFile() const { return m_folder.Path("records.jsonl"); }
    // The records in the record file.
    std::vector<nlohmann::ordered_json> Records() const;
    const std::string& Package() const { return m_package; }

private:
    TempFolder m_folder{"fw-station-"};
    std::string m_package;
};
