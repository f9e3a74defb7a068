/*
 * Checks the ports command along two paths. Some tests run the built program against simulated
 * devices and compare its output and exit code; others hand made-up PortReport values straight to
 * PrintPorts and PortsJson, which covers USB details that a pseudo-terminal does not have.
 * kPortKeys ties the JSON tests to one key order. The simulated devices are started before their
 * paths are used and live until the test ends, so their ports stay present for the runs.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "CliRun.h"
#include "cli/lib/PortsCommand.h"
#include "devsim/lib/SimDevice.h"

namespace {

// The keys of a port object in printed order. The system's own ports are compared with this list
// key by key, so adding, removing or moving a JSON field means changing it here as well.
const std::vector<std::string> kPortKeys{"path",   "by_id",           "driver",  "vid",       "pid",
                                         "manufacturer", "product", "serial", "latency_timer_ms", "answers",
                                         "also_named", "problem", "latency_timer_held_ms"};

std::vector<std::string> Keys(const nlohmann::ordered_json& object)
{
    std::vector<std::string> keys;
    for (const auto& item : object.items())
        keys.push_back(item.key());
    return keys;
}

bool Contains(const std::string& text, const std::string& fragment)
{
    return text.find(fragment) != std::string::npos;
}

// What sysfs shows for an FTDI adapter.
PortReport FtdiAdapter(std::optional<bool> answers)
{
    // The inner braces end with the latency timer, 16 ms. The empty values after answers are shown
    // by PortsJson as an empty also_named, a null problem and a null latency_timer_held_ms. Values
    // are matched by position, so a member added in the middle of PortReport would shift them.
    return {{"/dev/ttyUSB0", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "ftdi_sio", "0403",
             "6001", "FTDI", "FT232R USB UART", "A50285BI", 16},
            answers,
            {},
            {},
            std::nullopt};
}

} // namespace

// A simulated device that beacons, one that never does, and a path that does
// not exist, through the built program.
TEST(PortsCli, ProbesTheNamedPorts)
{
    devsim::SimDevice device;
    devsim::Config silentConfig;
    // A device without a beacon still has a usable port, so probing it gives "no device answers"
    // and exit code 0, not an error.
    silentConfig.beacon = false;
    devsim::SimDevice silent(silentConfig);
    ASSERT_TRUE(device.Start());
    ASSERT_TRUE(silent.Start());
    const std::string p = device.PortPath(), s = silent.PortPath();
    const std::string missing = "/dev/flashwright-no-such-port";

    // outFragments may appear anywhere in stdout, err must equal stderr. The line end in a
    // fragment matters: p + "\n" shows that without --probe nothing follows the path.
    struct Row {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        std::vector<std::string> outFragments;
        std::string err;
    } const rows[] = {
        {"probe", {"ports", "--probe", "--port", p, "--port", s}, 0,
         {p + "  the device answers here\n", s + "  no device answers\n"}, ""},
        {"no probe", {"ports", "--port", p}, 0, {p + "\n"}, ""},
        // An unusable port is named; the others are still listed and probed.
        {"missing port", {"ports", "--probe", "--port", p, "--port", missing}, 1,
         {p + "  the device answers here\n"}, "flashwright-cli: no such port: " + missing + "\n"},
        {"not a port", {"ports", "--port", "/dev/null", "--port", s}, 1, {s + "\n"},
         "flashwright-cli: /dev/null is not a serial port\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const CliRun run = RunCli(row.args);
        EXPECT_EQ(run.exitCode, row.exitCode) << run.err;
        EXPECT_EQ(run.err, row.err);
        // An unusable port is named on stderr and gives exit code 1; listed on stdout it would
        // look like a port that was found.
        EXPECT_FALSE(Contains(run.out, "/dev/null") || Contains(run.out, missing)) << run.out;
        for (const auto& fragment : row.outFragments)
            EXPECT_TRUE(Contains(run.out, fragment)) << fragment << " in:\n" << run.out;
    }
}

TEST(PortsCli, JsonIsAnArrayOfPortObjects)
{
    devsim::SimDevice device;
    ASSERT_TRUE(device.Start());
    const std::string p = device.PortPath();
    const std::string missing = "/dev/flashwright-no-such-port";
    // A pseudo-terminal is in no sysfs class: everything but its path is
    // unknown; so is everything of a path that is no port, but its problem.
    const auto entry = [](const std::string& path, nlohmann::ordered_json answers, nlohmann::ordered_json problem) {
        // Setting the keys to null first fixes their order, because ordered_json keeps a key's
        // place when its value is replaced.
        nlohmann::ordered_json expected;
        for (const auto& key : kPortKeys)
            expected[key] = nullptr;
        expected["path"] = path;
        expected["answers"] = answers;
        expected["also_named"] = nlohmann::ordered_json::array();
        expected["problem"] = problem;
        return expected;
    };

    // Unlike the plain output, JSON has an entry for a missing port too, in argument order and
    // with its problem filled in. answers is null, not false, for a port that was not probed.
    struct Row {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        std::vector<nlohmann::ordered_json> entries;
    } const rows[] = {
        {"probed", {"ports", "--json", "--probe", "--port", p}, 0, {entry(p, true, nullptr)}},
        {"not probed", {"ports", "--json", "--port", p}, 0, {entry(p, nullptr, nullptr)}},
        {"with a missing port", {"ports", "--json", "--probe", "--port", p, "--port", missing}, 1,
         {entry(p, true, nullptr), entry(missing, nullptr, "no such port: " + missing)}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const CliRun run = RunCli(row.args);
        EXPECT_EQ(run.exitCode, row.exitCode) << run.err;
        const auto json = nlohmann::ordered_json::parse(run.out, nullptr, false);
        // Fatal, because json[i] below would read past the end of an array shorter than expected.
        ASSERT_TRUE(json.is_array() && json.size() == row.entries.size()) << run.out;
        for (std::size_t i = 0; i < row.entries.size(); ++i)
            ExpectFields(json[i], row.entries[i]);
    }

    // The system's own ports, however many this machine has: the same shape,
    // and the same ports in the same order as the plain output.
    const CliRun system = RunCli({"ports", "--json"});
    const CliRun plain = RunCli({"ports"});
    ASSERT_EQ(system.exitCode, 0) << system.err;
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    const auto json = nlohmann::ordered_json::parse(system.out, nullptr, false);
    ASSERT_TRUE(json.is_array()) << system.out;
    std::string paths;
    for (const auto& port : json) {
        EXPECT_EQ(Keys(port), kPortKeys) << port.dump();
        paths += port.value("path", "") + "\n";
    }
    std::string plainPaths;
    std::istringstream lines(plain.out);
    // Path lines are told from the rest by their leading slash: detail lines are indented, and "no
    // serial ports found" starts with a letter. On a machine without ports both strings stay empty
    // and match.
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] == '/')
            plainPaths += line + "\n";
    EXPECT_EQ(plainPaths, paths) << plain.out;
}

// The fields of a port that sysfs knows everything about, as both outputs show them.
TEST(PortsCli, ShowsEverythingTheSystemKnows)
{
    const std::vector<PortReport> reports{FtdiAdapter(true)};

    const nlohmann::ordered_json expected{{"path", "/dev/ttyUSB0"},
                                          {"by_id", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"},
                                          {"driver", "ftdi_sio"},
                                          {"vid", "0403"},
                                          {"pid", "6001"},
                                          {"manufacturer", "FTDI"},
                                          {"product", "FT232R USB UART"},
                                          {"serial", "A50285BI"},
                                          {"latency_timer_ms", 16},
                                          {"answers", true},
                                          {"also_named", nlohmann::ordered_json::array()},
                                          {"problem", nullptr},
                                          {"latency_timer_held_ms", nullptr}};
    const nlohmann::ordered_json json = PortsJson(reports);
    ASSERT_EQ(json.size(), 1u);
    ExpectFields(json[0], expected);

    std::ostringstream plain;
    PrintPorts(plain, reports);
    // vid, pid, manufacturer, product and serial share the usb line; the empty also_named, problem
    // and held timer print nothing.
    EXPECT_EQ(plain.str(), "/dev/ttyUSB0  the device answers here\n"
                           "    by-id:   /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0\n"
                           "    driver:  ftdi_sio\n"
                           "    usb:     0403:6001 FTDI FT232R USB UART, serial A50285BI\n"
                           "    latency timer: 16 ms\n");

    // With no reports the output is a sentence, not an empty string.
    std::ostringstream none;
    PrintPorts(none, {});
    EXPECT_EQ(none.str(), "no serial ports found\n");
}

// An adapter whose timer the tool lowers while it holds the port, and one it
// cannot lower, with what that costs.
TEST(PortsCli, SaysWhatALatencyTimerTheToolCannotLowerCosts)
{
    struct Row {
        std::optional<int> held;
        const char* line;
    };
    // Without a held value the bare 16 ms is shown. 1 is below 16, so the timer was lowered; 16 is
    // not, so the cost is added: 16 ms for each of about 10,800 replies is 172.8 s, printed as
    // 172.
    const Row rows[] = {
        {std::nullopt, "    latency timer: 16 ms\n"},
        {1, "    latency timer: 16 ms (1 ms while the tool holds the port)\n"},
        {16, "    latency timer: 16 ms, and the tool could not lower it: each reply may wait up to 16 ms, up to 172 s "
             "more in a full download (about 10,800 replies)\n"},
    };
    for (const Row& row : rows) {
        PortReport report = FtdiAdapter(std::nullopt);
        report.heldLatencyTimerMs = row.held;
        std::ostringstream plain;
        PrintPorts(plain, {report});
        EXPECT_TRUE(Contains(plain.str(), row.line)) << plain.str();
        // A missing value has to become null; a 0 would read as a timer of 0 ms.
        EXPECT_EQ(PortsJson({report})[0]["latency_timer_held_ms"],
                  row.held ? nlohmann::ordered_json(*row.held) : nlohmann::ordered_json(nullptr));
    }
}

// Without -p the ports are FLASHWRIGHT_PORT's, as for the other commands, and
// the names of one device are one entry.
TEST(PortsCli, DescribesTheDefaultPortsAndEachDeviceOnce)
{
    devsim::SimDevice device;
    ASSERT_TRUE(device.Start());
    const std::string p = device.PortPath();
    // canonical follows links to the real device file and throws when the path does not exist, so
    // the device has to be running by now. The result serves as a second name for the same port.
    const std::string real = std::filesystem::canonical(p).string();
    // The name given first becomes the entry's path, another name goes to also_named once. In the
    // last row p;real;p gives the path p and the one extra name real; the repeated p adds nothing.
    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::string envPorts;
        std::string out;
        nlohmann::ordered_json alsoNamed; // of the one entry under --json
    } const rows[] = {
        {"Environment", {"ports"}, p, p + "\n", nlohmann::ordered_json::array()},
        {"LinkAndTarget", {"ports", "-p", p, "-p", real}, "", p + "\n    also named: " + real + "\n", {real}},
        {"EnvironmentNamesOneDeviceTwice", {"ports", "--probe"}, p + ";" + real + ";" + p,
         p + "  the device answers here\n    also named: " + real + "\n", {real}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> environment = CurrentEnvironment();
        // A FLASHWRIGHT_PORT inherited from the shell would change which ports are described, so
        // it is removed first. The "=" in the prefix spares variables with longer names.
        std::erase_if(environment, [](const std::string& entry) { return entry.rfind("FLASHWRIGHT_PORT=", 0) == 0; });
        if (!row.envPorts.empty())
            environment.push_back("FLASHWRIGHT_PORT=" + row.envPorts);

        const CliRun plain = RunProgram(CliPath(), row.args, environment);
        std::vector<std::string> jsonArgs = row.args;
        jsonArgs.push_back("--json");
        const CliRun json = RunProgram(CliPath(), jsonArgs, environment);

        EXPECT_EQ(plain.exitCode, 0) << plain.err;
        EXPECT_EQ(plain.out, row.out);
        const auto array = nlohmann::ordered_json::parse(json.out, nullptr, false);
        // Two or three names must still give one entry; the size check also guards array[0].
        ASSERT_TRUE(array.is_array() && array.size() == 1) << json.out;
        EXPECT_EQ(array[0].value("path", ""), p);
        EXPECT_EQ(array[0]["also_named"], row.alsoNamed);
    }
}
