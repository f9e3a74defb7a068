#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <sstream>

#include "CliRun.h"
#include "pack/lib/PackageBuilder.h"
#include "support/DeviceFixture.h"

namespace {

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : m_name(name) { setenv(name, value.c_str(), 1); }
    ~ScopedEnv() { unsetenv(m_name); }

private:
    // Only the pointer is kept, so the name must outlive the object; the test passes a string
    // literal.
    const char* m_name;
};

TEST(CliConventions, ShortOptionsDefaultPortsVerboseAndTrace)
{
    devsim::SimDevice device(DeviceConfig(3, 5, 45, 123, 20190522));
    ASSERT_TRUE(device.Start());
    pack::PackageSpec spec;
    spec.ui = pack::Image{pack::RandomBytes(700, 3), 11};
    TempFile package(pack::BuildFirmwarePackage(spec).bytes);
    const std::string trace = package.Path() + ".trace";
    const std::string connected = "Connected!\nModel: KZT5\n";

    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::string envPorts; // FLASHWRIGHT_PORT; empty: unset
        int exitCode;
        std::string outStart;
        std::vector<std::string> err;  // fragments of stderr, in order
        std::vector<std::string> file; // fragments of the trace file, in order
    };
    const Row rows[] = {
        {"ShortPort", {"read-version", "-p", device.PortPath()}, "", 0, connected, {}, {}},
        {"PortsFromEnvironment",
         {"read-version"},
         "/dev/flashwright-none-here;" + device.PortPath(),
         1,
         connected,
         {"no such port: /dev/flashwright-none-here"},
         {}},
        {"PortsFromEnvironmentTrimmed",
         {"read-version"},
         " /dev/flashwright-none-here ;\t" + device.PortPath() + " ;",
         1,
         connected,
         {"no such port: /dev/flashwright-none-here\n"},
         {}},
        {"PortFromEnvironment", {"read-version"}, device.PortPath(), 0, connected, {}, {}},
        {"PortOptionBeatsEnvironment",
         {"read-version", "--port", device.PortPath()},
         "/dev/flashwright-none-here",
         0,
         connected,
         {},
         {}},
        {"VerboseShowsSteps",
         {"read-version", "-p", device.PortPath(), "-v"},
         "",
         0,
         connected,
         {"search for beacon FD at 4800 baud", "open at 115200 baud (speed change)", "> SYN", "[SYN] < SYN", "> UIV",
          "[UIV] < "},
         {}},
        {"TraceHasEveryByte",
         {"download", package.Path(), "-p", device.PortPath(), "-q", "--trace", trace},
         "",
         0,
         "Result: completed",
         {},
         {"search for beacon FD at 4800 baud", "open at 115200 baud", "> SYN (53 59 4E)", "[DUI] > ", "[END] < 06",
          "close"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<ScopedEnv> env;
        if (!row.envPorts.empty())
            env = std::make_unique<ScopedEnv>("FLASHWRIGHT_PORT", row.envPorts);

        const CliRun run = RunCli(row.args);

        EXPECT_EQ(run.exitCode, row.exitCode) << run.out << run.err;
        EXPECT_EQ(run.out.rfind(row.outStart, 0), 0u) << run.out;
        std::size_t at = 0;
        for (const auto& fragment : row.err) {
            at = run.err.find(fragment, at);
            EXPECT_NE(at, std::string::npos) << fragment << "\n" << run.err;
        }
        if (row.err.empty()) {
            EXPECT_EQ(run.err, "");
        }
        if (row.file.empty())
            continue;
        const std::string text = ReadWholeFile(trace).value_or("");
        at = 0;
        for (const auto& fragment : row.file) {
            at = text.find(fragment, at);
            EXPECT_NE(at, std::string::npos) << fragment;
        }
        EXPECT_TRUE(std::regex_search(text, std::regex("^[0-9]+\\.[0-9]{6} ")));
        // Records come in the order things happened: their times never go back.
        std::istringstream lines(text);
        double last = 0;
        for (std::string line; std::getline(lines, line);) {
            const double time = std::stod(line);
            EXPECT_GE(time, last) << line.substr(0, 80);
            last = time;
        }
        // A block goes out in full, byte by byte in hex.
        EXPECT_TRUE(std::regex_search(text, std::regex("\\[DUI\\] > ([0-9A-F]{2} ){500}")));
    }
}

} // namespace
