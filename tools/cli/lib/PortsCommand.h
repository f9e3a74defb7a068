#pragma once
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "serial/PortInfo.h"

// The `ports` command's findings on one port.
struct PortReport {
    SerialPortInfo info;
    std::optional<bool> answers; // whether the device beacons there; empty when not probed
    std::vector<std::string> alsoNamed; // the other names given for the same device
    // Linux: an adapter's latency timer while the tool holds the port, when
    // it is above 1 ms otherwise (LatencyTimerWhileHeld).
    std::optional<int> heldLatencyTimerMs;
};

// Describes the given port paths (empty: the system's serial ports), each
// device once under the first of its names (see GroupByDevice), and, with
// probe, listens on each for the device's beacon as the device search does,
// without answering it.
std::vector<PortReport> SurveyPorts(const std::vector<std::string>& ports, bool probe);

// An array with one object per port: path, by_id, driver, vid, pid,
// manufacturer, product, serial, latency_timer_ms, answers, also_named,
// latency_timer_held_ms; null when unknown (answers: when not probed).
nlohmann::ordered_json PortsJson(const std::vector<PortReport>& reports);
// Each port's path, then one indented line for each thing known about it.
void PrintPorts(std::ostream& out, const std::vector<PortReport>& reports);
