// --version of the command-line programs: "<program> <version>", then the
// licence, and exit 0, whatever else is on the command line.
#include <gtest/gtest.h>

#include "FlashwrightVersion.h"
#include "support/ProgramRun.h"

namespace {

struct VersionCase {
    const char* name;
    std::string program; // under the build folder
    std::vector<std::string> args;
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name instead of the
// bytes of the struct.
void PrintTo(const VersionCase& c, std::ostream* os)
{
    *os << c.name;
}

class ToolVersion : public testing::TestWithParam<VersionCase> {};

TEST_P(ToolVersion, PrintsNameAndVersion)
{
    const VersionCase& c = GetParam();
    const std::string program = c.program.substr(c.program.rfind('/') + 1);

    const ProgramRun run = RunProgram(std::string(FW_BINARY_DIR) + "/" + c.program, c.args, {});

    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out,
              program + " " + kFlashwrightVersion + "\nMIT licence, copyright (c) 2027 the Flashwright authors\n");
    EXPECT_EQ(run.err, "");
}

// The last argument turns each case's name into the test's suffix, as in
// Programs/ToolVersion.PrintsNameAndVersion/Cli. GoogleTest needs these names to be unique and
// without spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Programs, ToolVersion,
    testing::Values(VersionCase{"Cli", "tools/flashwright-cli", {"--version"}},
                    VersionCase{"Devsim", "tools/flashwright-devsim", {"--version"}},
                    VersionCase{"DevsimWithOtherOptions", "tools/flashwright-devsim", {"--paced", "--version"}},
                    VersionCase{"Pack", "tools/flashwright-pack", {"--version"}},
                    VersionCase{"PackWithOtherOptions", "tools/flashwright-pack", {"--demo", "--version"}}),
    [](const testing::TestParamInfo<VersionCase>& info) { return std::string(info.param.name); });

} // namespace
