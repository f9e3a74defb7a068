/*
 * Builds one report per port, then renders those reports as JSON or as text. SurveyPorts starts
 * from the system's ports or the given names, reads latency timers where the platform has them,
 * and listens for the beacon last. A report with a problem stays in the list but is not probed:
 * PortsJson includes it, while PrintPorts passes over it.
 */
#include "cli/lib/PortsCommand.h"

#include "cli/lib/Commands.h"
#include "serial/DeviceSearch.h"
#include "serial/SerialPort.h"

namespace {

// The device search's probe: beacon byte, probe rate, and the tries a download makes.
constexpr uint8_t kBeacon = 0xFD;
constexpr uint32_t kProbeBaud = 4800;
constexpr int kProbeTries = 3;

template <typename T>
nlohmann::ordered_json ValueOrNull(const std::optional<T>& value)
{
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

// "0403:6001 FTDI FT232R USB UART, serial A50285BI", with what is known.
std::string UsbLine(const SerialPortInfo& info)
{
    // The caller has checked that vid is known; the maker, product and serial are each left out
    // when empty.
    std::string line = info.vid + ":" + info.pid;
    for (const std::string* text : {&info.manufacturer, &info.product})
        if (!text->empty())
            line += " " + *text;
    if (!info.serial.empty())
        line += ", serial " + info.serial;
    return line;
}

// What an adapter's latency timer costs while the tool holds the port: each
// one-byte reply may wait that long, and a full download has about 10,800.
std::string HeldLatencyNote(const std::optional<int>& heldMs)
{
    // Empty when the held timer was not read, as for a port whose timer is unknown or already at 1
    // ms or less.
    if (!heldMs)
        return {};
    if (*heldMs <= 1)
        return " (" + std::to_string(*heldMs) + " ms while the tool holds the port)";
    constexpr int kRepliesInAFullDownload = 10'800;
    // Whole-number arithmetic drops the fraction: 16 ms gives 16 * 10,800 / 1000 = 172 s.
    return ", and the tool could not lower it: each reply may wait up to " + std::to_string(*heldMs) +
           " ms, up to " + std::to_string(*heldMs * kRepliesInAFullDownload / 1000) +
           " s more in a full download (about 10,800 replies)";
}

} // namespace

std::vector<PortReport> SurveyPorts(const std::vector<std::string>& ports, bool probe)
{
    std::vector<PortReport> reports;
    if (ports.empty()) {
        // The system's own ports get no problem text, so a probe tries all of them.
        for (auto& info : DescribeSerialPorts())
            reports.push_back({std::move(info), std::nullopt, {}, {}, std::nullopt});
    } else {
        for (auto& [path, alsoNamed] : GroupByDevice(ports))
            reports.push_back(
                {DescribeSerialPort(path), std::nullopt, std::move(alsoNamed), PortPathProblem(path), std::nullopt});
    }
#ifndef _WIN32
    // An empty optional compares less than any number, so a port without a known timer is passed
    // over too.
    for (auto& report : reports)
        if (report.info.latencyTimerMs > 1)
            report.heldLatencyTimerMs = LatencyTimerWhileHeld(report.info.path);
#endif
    if (probe) {
        // One port object serves the probes in turn. A port with a problem keeps answers empty,
        // which is distinct from false: not asked, rather than no beacon heard.
        CSerialPort port;
        for (auto& report : reports)
            if (report.problem.empty())
                report.answers = HearsBeacon(port, report.info.path, kBeacon, kProbeBaud, kProbeTries);
    }
    return reports;
}

nlohmann::ordered_json PortsJson(const std::vector<PortReport>& reports)
{
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    // These names bind to PortReport's members by position. A member added or moved there has to
    // be matched here, in PrintPorts and in the braces SurveyPorts fills.
    for (const auto& [info, answers, alsoNamed, problem, heldLatency] : reports) {
        array.push_back({{"path", info.path},
                         {"by_id", TextOrNull(info.byId)},
                         {"driver", TextOrNull(info.driver)},
                         {"vid", TextOrNull(info.vid)},
                         {"pid", TextOrNull(info.pid)},
                         {"manufacturer", TextOrNull(info.manufacturer)},
                         {"product", TextOrNull(info.product)},
                         {"serial", TextOrNull(info.serial)},
                         {"latency_timer_ms", ValueOrNull(info.latencyTimerMs)},
                         {"answers", ValueOrNull(answers)},
                         {"also_named", alsoNamed},
                         {"problem", TextOrNull(problem)},
                         {"latency_timer_held_ms", ValueOrNull(heldLatency)}});
    }
    return array;
}

void PrintPorts(std::ostream& out, const std::vector<PortReport>& reports)
{
    if (reports.empty())
        out << "no serial ports found\n";
    for (const auto& [info, answers, alsoNamed, problem, heldLatency] : reports) {
        // When every report has a problem nothing is printed at all, since the line above is for
        // an empty list only.
        if (!problem.empty())
            continue;
        out << info.path;
        if (answers)
            out << (*answers ? "  the device answers here" : "  no device answers");
        out << '\n';
        for (const std::string& name : alsoNamed)
            out << "    also named: " << name << '\n';
        if (!info.byId.empty())
            out << "    by-id:   " << info.byId << '\n';
        if (!info.driver.empty())
            out << "    driver:  " << info.driver << '\n';
        if (!info.vid.empty())
            out << "    usb:     " << UsbLine(info) << '\n';
        if (info.latencyTimerMs)
            out << "    latency timer: " << *info.latencyTimerMs << " ms" << HeldLatencyNote(heldLatency) << "\n";
    }
}
