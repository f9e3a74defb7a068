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
    std::string problem; // why a given port cannot be used (PortPathProblem); empty when it can
    // Linux: an adapter's latency timer while the tool holds the port, when
    // it is above 1 ms otherwise (LatencyTimerWhileHeld).
    std::optional<int> heldLatencyTimerMs;
};

// Describes the given port paths (empty: the system's serial ports), each
// device once under the first of its names (see GroupByDevice), with why a
// given one cannot be used, and, with probe, listens on each usable one for
// the device's beacon as the device search does, without answering it.
std::vector<PortReport> SurveyPorts(const std::vector<std::string>& ports, bool probe);

// An array with one object per port: path, by_id, driver, vid, pid,
// manufacturer, product, serial, latency_timer_ms, answers, also_named,
// problem, latency_timer_held_ms; null when unknown (answers: when not probed;
// problem: when the port can be used).
nlohmann::ordered_json PortsJson(const std::vector<PortReport>& reports);
// Each usable port's path, then one indented line for each thing known about
// it (the others' problems are the caller's to say).
void PrintPorts(std::ostream& out, const std::vector<PortReport>& reports);
