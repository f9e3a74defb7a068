// The window program's start-up before Qt: --help and --version, and a plain
// refusal without a display that answers. Runs the built program with a controlled environment.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "FlashwrightVersion.h"
#include "support/ProgramRun.h"

namespace {

// Runs the built window program once for each row of a table and compares its exit code and its
// two output streams with the row. A row gives the arguments and environment; the test body adds
// PATH, starts the program in a folder of its own and then checks that the folder is still empty.
// Rows that expect 1 are refusals, rows that expect 0 are help and version output, and rows that
// expect kQtAbort show that the choice of platform reached Qt. The texts they share are constants
// built before the tests run.
struct StartupCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> environment; // besides PATH
    int exitCode;
    std::string outFragment, errFragment; // empty: that stream is empty
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// StartupCase. Without it a failure would print the parameter as raw bytes.
void PrintTo(const StartupCase& c, std::ostream* os)
{
    *os << c.name;
}

const char kNoDisplay[] =
    "flashwright: no display (DISPLAY and WAYLAND_DISPLAY are not set); "
    "use flashwright-cli in a terminal\n";

// An X display number that no server on this machine serves: neither its
// socket nor its lock file exists.
std::string UnusedDisplay()
{
    // Counts up with no upper limit and takes the first number that has neither file: if
    // /tmp/.X1000-lock exists, the result is ":1001".
    for (int number = 1000;; ++number) {
        const std::string n = std::to_string(number);
        if (!std::filesystem::exists("/tmp/.X11-unix/X" + n) && !std::filesystem::exists("/tmp/.X" + n + "-lock"))
            return ":" + n;
    }
}
// Has to stay above kDisplayDoesNotAnswer, which is built from it: namespace-scope objects in one
// source file are initialised in the order of their definitions.
const std::string kUnusedDisplay = UnusedDisplay();
const std::string kDisplayDoesNotAnswer =
    "flashwright: no display (cannot connect to DISPLAY " + kUnusedDisplay + "); use flashwright-cli in a terminal\n";

class WindowStartup : public testing::TestWithParam<StartupCase> {};

TEST_P(WindowStartup, ExitCodeAndOutput)
{
    const StartupCase& c = GetParam();
    // A copy, because the parameter is const and PATH is still to be added.
    std::vector<std::string> environment = c.environment;
    environment.push_back("PATH=/usr/bin:/bin");
    // The case name goes into the path, so cases that run side by side do not share a folder.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("fw-startup-" + std::string(c.name));
    std::filesystem::create_directories(dir);

    const ProgramRun run = RunProgram(std::string(FW_BINARY_DIR) + "/app/flashwright", c.args, environment, dir);

    EXPECT_EQ(run.exitCode, c.exitCode);
    // Empty needs a branch of its own: find("") succeeds at position 0 in any text, so unexpected
    // output would pass.
    if (c.outFragment.empty())
        EXPECT_EQ(run.out, "");
    else
        EXPECT_NE(run.out.find(c.outFragment), std::string::npos) << run.out;
    if (c.errFragment.empty())
        EXPECT_EQ(run.err, "");
    else
        EXPECT_NE(run.err.find(c.errFragment), std::string::npos) << run.err;
    // The fragment alone would also match inside longer output; counting newlines holds a refusal
    // to a single line.
    if (c.exitCode == 1) {
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << "one line on stderr: " << run.err;
    }
    // Nothing was started that would write the settings file.
    EXPECT_TRUE(std::filesystem::is_empty(dir));
    std::filesystem::remove_all(dir);
}

const std::string kVersionLine =
    std::string("flashwright ") + kFlashwrightVersion + "\nMIT licence, copyright (c) 2027 the Flashwright authors\n";
// Qt's own abort (SIGABRT) shows that the program left the platform to Qt.
constexpr int kQtAbort = 128 + 6;

// The last argument names each test after its row, as in
// CommandLines/WindowStartup.ExitCodeAndOutput/NoDisplay. Row names must therefore be unique and
// hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, WindowStartup,
    testing::Values(
        StartupCase{"NoDisplay", {}, {}, 1, "", kNoDisplay},
        StartupCase{"EmptyDisplayVariables", {}, {"DISPLAY=", "WAYLAND_DISPLAY="}, 1, "", kNoDisplay},
        StartupCase{"HelpWithoutDisplay", {"--help"}, {}, 0, "usage: flashwright", ""},
        StartupCase{"ShortHelp", {"-h"}, {}, 0, "QT_QPA_PLATFORM=offscreen", ""},
        StartupCase{"VersionWithoutDisplay", {"--version"}, {}, 0, kVersionLine, ""},
        StartupCase{"VersionWinsOverAPlatform", {"-platform", "offscreen", "--version"}, {}, 0, kVersionLine, ""},
        StartupCase{
            "PlatformVariableIsLeftToQt", {}, {"QT_QPA_PLATFORM=no-such-platform"}, kQtAbort, "", "no-such-platform"},
        StartupCase{
            "PlatformOptionIsLeftToQt", {"-platform", "no-such-platform"}, {}, kQtAbort, "", "no-such-platform"},
        StartupCase{"DisplayThatDoesNotAnswer", {}, {"DISPLAY=" + kUnusedDisplay}, 1, "", kDisplayDoesNotAnswer},
        StartupCase{"DisplayNameThatNamesNone",
                    {},
                    {"DISPLAY=:no-such-display"},
                    1,
                    "",
                    "flashwright: no display (cannot connect to DISPLAY :no-such-display); "},
        StartupCase{"NeitherDisplayAnswers",
                    {},
                    {"DISPLAY=" + kUnusedDisplay, "WAYLAND_DISPLAY=/nonexistent/wayland-0"},
                    1,
                    "",
                    "(cannot connect to DISPLAY " + kUnusedDisplay + " nor WAYLAND_DISPLAY /nonexistent/wayland-0)"},
        StartupCase{"WaylandNameWithoutRuntimeFolder",
                    {},
                    {"WAYLAND_DISPLAY=wayland-0"},
                    1,
                    "",
                    "(cannot connect to WAYLAND_DISPLAY wayland-0)"},
        StartupCase{"ChosenPlatformIsLeftToQt",
                    {},
                    {"DISPLAY=" + kUnusedDisplay, "QT_QPA_PLATFORM=xcb"},
                    kQtAbort,
                    "",
                    "could not connect to display"}),
    [](const testing::TestParamInfo<StartupCase>& info) { return std::string(info.param.name); });

} // namespace
