#include <gtest/gtest.h>

#include <signal.h>
#include <termios.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "CliRun.h"
#include "pack/lib/PackageBuilder.h"
#include "support/DeviceFixture.h"
#include "support/PortAsFound.h"

namespace {

std::string Slurped(const std::filesystem::path& path)
{
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The station's events in its output.
std::vector<nlohmann::ordered_json> Events(const std::string& output)
{
    std::vector<nlohmann::ordered_json> events;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        events.push_back(nlohmann::ordered_json::parse(line, nullptr, false));
    return events;
}

std::vector<std::string> EventNames(const std::vector<nlohmann::ordered_json>& events)
{
    std::vector<std::string> names;
    for (const auto& event : events)
        names.push_back(event.is_object() ? event.value("event", "?") : "not JSON");
    return names;
}

bool Told(const std::filesystem::path& out, const std::string& name)
{
    const std::vector<std::string> names = EventNames(Events(Slurped(out)));
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Waits up to a minute (a loaded machine) for the station to tell the event.
bool WaitForEvent(const std::filesystem::path& out, const std::string& name)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!Told(out, name) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return Told(out, name);
}

// A device that takes about four seconds for the package: a paced line of
// about 11 kB a second.
pack::PackageSpec Package()
{
    pack::PackageSpec spec;
    spec.ui = pack::Image{pack::RandomBytes(40 * 1024, 31), 11};
    spec.rd = pack::Image{pack::RandomBytes(600, 32), 12};
    return spec;
}

devsim::Config PacedDevice()
{
    devsim::Config config = DeviceConfig(3, 5, 6, 7, 20190522);
    config.uiAfterDownload = 11;
    config.rdAfterDownload = 12;
    config.paced = true;
    return config;
}

const char kInterrupted[] =
    "interrupted: the devices under way may be partly written; flash them again (with "
    "--recovery if they do not start)\n";

// The first Ctrl-C stops the station taking devices and lets the download
// under way end; a second Ctrl-C, or SIGTERM at any time, interrupts it as a
// download's Ctrl-C does: the port put back as it was found, exit 130.
TEST(StationCli, FirstCtrlCLetsTheDownloadEndASecondInterruptsIt)
{
    struct Row {
        const char* name;
        std::vector<int> signals; // each once the one before was told ("stopping")
        int exitCode;
    };
    const pack::PackageSpec spec = Package();
    TempFile package(pack::BuildFirmwarePackage(spec).bytes);
    const std::string folder = package.Path().substr(0, package.Path().rfind('/'));
    for (const Row& row :
         {Row{"OneCtrlC", {SIGINT}, 0}, Row{"TwoCtrlC", {SIGINT, SIGINT}, 130}, Row{"Terminate", {SIGTERM}, 130}}) {
        SCOPED_TRACE(row.name);
        devsim::SimDevice device(PacedDevice());
        const std::string link = folder + "/port-" + row.name;
        ASSERT_TRUE(device.Start(link));
        const termios found = SetLikeATerminal(link);
        const std::string records = folder + "/records-" + row.name + ".jsonl";
        const StartedProgram station =
            StartProgram(CliPath(), {"station", package.Path(), "-p", link, "--record", records, "--json"},
                         CurrentEnvironment(), folder);
        ASSERT_GT(station.pid, 0);
        const std::filesystem::path out = station.outputDir / "out";
        ASSERT_TRUE(WaitForEvent(out, "phase")) << Slurped(out) << Slurped(station.outputDir / "err");

        for (std::size_t i = 0; i < row.signals.size(); ++i) {
            if (i > 0) {
                ASSERT_TRUE(WaitForEvent(out, "stopping")) << Slurped(out);
            }
            kill(station.pid, row.signals[i]);
        }
        const CliRun run = FinishProgram(station);

        EXPECT_EQ(run.exitCode, row.exitCode) << run.out << run.err;
        const std::vector<std::string> names = EventNames(Events(run.out));
        // The device's record: the download's, or at the interrupt one that says so.
        const std::vector<nlohmann::ordered_json> recorded = Events(Slurped(records));
        ASSERT_EQ(recorded.size(), 1u) << Slurped(records);
        EXPECT_EQ(recorded[0].value("result", ""), row.exitCode == 0 ? "completed" : "failed");
        EXPECT_EQ(recorded[0]["reason"], row.exitCode == 0
                                             ? nlohmann::ordered_json()
                                             : nlohmann::ordered_json("interrupted before the download ended"));
        if (row.exitCode == 0) {
            // Stopping was told while the download ran, which then completed.
            EXPECT_EQ(names, (std::vector<std::string>{"ready", "seen", "started", "phase", "stopping", "phase", "done",
                                                       "end"}))
                << run.out;
            EXPECT_EQ(run.err, "");
            ExpectDeviceHolds(device.GetReceived(), spec);
            const auto end = nlohmann::ordered_json::parse(run.out.substr(run.out.rfind('{')));
            EXPECT_EQ(end["done"], 1);
            EXPECT_EQ(end["failed"], 0);
        } else {
            EXPECT_EQ(run.err, kInterrupted);
            EXPECT_EQ(std::count(names.begin(), names.end(), "done"), 0) << run.out;
            ExpectPortAsFound(link, found);
            // The device, left by the host, answers the next search.
            const CliRun after = RunCli({"read-version", "--port", link});
            EXPECT_EQ(after.exitCode, 0) << after.out << after.err;
        }
    }
}

// A station that cannot record or read what it is given ends before any
// device, with one line on stderr.
TEST(StationCli, BadInputEndsItBeforeAnyDevice)
{
    TempFile package(pack::BuildFirmwarePackage(Package()).bytes);
    const std::string folder = package.Path().substr(0, package.Path().rfind('/'));
    devsim::SimDevice device(PacedDevice());
    ASSERT_TRUE(device.Start());
    struct Row {
        const char* name;
        std::vector<std::string> args;
    };
    const Row rows[] = {
        {"MissingPackage", {"station", folder + "/missing.bin", "-p", device.PortPath()}},
        {"RecordFileInAMissingFolder",
         {"station", package.Path(), "-p", device.PortPath(), "--record", folder + "/no/such/records.jsonl"}},
        {"UnparsableDatabaseAddress",
         {"station", package.Path(), "-p", device.PortPath(), "--record", folder + "/records.jsonl", "--record-to",
          "postgresql://[::1"}},
        {"UnknownOption", {"station", package.Path(), "--each-device"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const CliRun run = RunCli(row.args, folder);
        EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.out, "");
    }
    EXPECT_TRUE(device.GetReceived().commands.empty());
}

} // namespace
