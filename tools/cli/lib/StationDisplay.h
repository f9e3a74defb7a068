#pragma once
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/lib/ConsoleProgress.h"
#include "cli/lib/Station.h"
#include "cli/lib/StationEvents.h"

// The faces of a station: how its events are shown. Each is told the events
// one at a time (IStationSink), then the end of the run.

// What a face shows of the station besides its events.
struct StationShown {
    std::vector<std::string> ports; // the ports watched; empty: the system's
    std::string recordFile;
    std::string database; // the address as it may be shown (DatabaseAddressShown); empty: none
};

class StationFace : public IStationSink {
public:
    // The station's run is over: Run returned summary.
    virtual void End(const StationSummary& summary) = 0;
};

// A line per port on a terminal, redrawn in place under a header: the
// package (its file's name, the first 12 hex digits of its SHA-256, its
// versions) and the counts ("done 2  failed 0  under way 1"). A port's line
// follows its device: "ttyUSB0  KZT5 006.044.122 -> 007.045.123  45% RD
// 11.2 kB/s 0:18 left", then "done in 0:34" or "FAILED " and the reason, with
// "remove the device" until its port goes; then the line goes, or says
// "waiting for a device" for a port given to watch. The other news (the
// station stopping, the database) are lines of their own above the block.
// Lines are cut at the width, and the ports that do not fit the height are
// counted in a last line ("and 3 more ports"); the progress is redrawn at
// most ten times a second.
class StationTerminal : public StationFace {
public:
    using Clock = std::chrono::steady_clock;

    // The characters a line may have, and the lines the block may have.
    struct Area {
        std::size_t width = 0, lines = 0;
    };

    // area: asked afresh at each redraw. now: the clock the rates and redraws
    // are measured by.
    StationTerminal(std::ostream& out, std::function<Area()> area, StationShown shown,
                    std::function<Clock::time_point()> now = Clock::now);

    void Tell(const StationEvent& event) override;
    void End(const StationSummary& summary) override;

private:
    struct PortLine {
        std::string name;    // the port's file name
        std::string device;  // "KZT5 006.044.122 -> 007.045.123"; empty: no device
        std::string status;  // what its download is at
        RunPace pace;        // of the download under way
        int deviceWaits = 0; // the times its port had gone and was waited for
        bool underWay = false;
    };

    PortLine& Line(const std::string& port);
    // The port's line afresh, for a new device or none.
    PortLine& NewLine(const std::string& port);
    void ShowProgress(PortLine& line, const DownloadState& state, Clock::time_point now);
    // count: of the downloads that ended so.
    void Ended(PortLine& line, const std::string& result, std::size_t* count);
    void Removed(const std::string& port);
    // Writes text as a line of its own above the block, then the block.
    void Say(const std::string& text);
    void Draw();

    std::ostream& m_out;
    const std::function<Area()> m_area;
    const StationShown m_shown;
    const std::function<Clock::time_point()> m_now;
    std::string m_header; // empty until the station is ready
    PackageFields m_package;
    std::size_t m_done = 0, m_failed = 0, m_underWay = 0;
    std::size_t m_waiting = 0; // records not yet in the database
    bool m_storeFailed = false;
    std::map<std::string, PortLine> m_lines; // by port path
    std::vector<std::string> m_order;        // the port paths, in the order their lines came
    std::size_t m_drawnLines = 0;
    Clock::time_point m_lastDrawn{};
};

// One JSON object a line for each event (see the man page's STATION EVENTS),
// flushed as it is written. A download's progress is told as each phase
// starts ("phase"), not at every change. The database's failures are also
// said on err.
class StationJsonLines : public StationFace {
public:
    using Clock = std::chrono::system_clock;

    StationJsonLines(std::ostream& out, std::ostream& err, StationShown shown,
                     std::function<Clock::time_point()> now = Clock::now);

    void Tell(const StationEvent& event) override;
    void End(const StationSummary& summary) override;

private:
    // The event's line without its "event" and "at"; null for none.
    nlohmann::ordered_json Fields(const StationEvent& event);
    void Write(const char* name, Clock::time_point at, const nlohmann::ordered_json& fields);

    std::ostream& m_out;
    std::ostream& m_err;
    const StationShown m_shown;
    const std::function<Clock::time_point()> m_now;
    std::map<std::string, int> m_phases; // by port, the last phase told of its download; -1 none
};

// The port as a line names it: its file's name ("ttyUSB0" for /dev/ttyUSB0).
std::string PortShownName(const std::string& port);
