#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "PtyStandIn.h"
#include "serial/PortList.h"
#include "serial/PortWatch.h"
#include "support/TempFiles.h"

namespace fs = std::filesystem;

namespace {

// Longer than the test may run: a wait that misses what it should notice
// hangs until the test's timeout instead of passing late.
constexpr std::chrono::milliseconds kForever = std::chrono::hours(1);

const PortWatchOptions kNoticesOnly{true, kForever};
const PortWatchOptions kLooksOnly{false, std::chrono::milliseconds(250)};

enum class Change { Appears, AppearsInNewFolder, Goes };

struct WatchCase {
    const char* name;
    Change change;
    PortWatchOptions options;
};

class PortWatchChange : public ::testing::TestWithParam<WatchCase> {
protected:
    bool Present(const PortWatch& watch) const
    {
        const std::vector<std::string> present = watch.Present();
        return std::find(present.begin(), present.end(), m_link.string()) != present.end();
    }
    PtyStandIn m_pty;
    TempFolder m_folder;
    // A link to the pty, as the simulated device's --link makes.
    fs::path m_link = m_folder.Folder() / "later" / "port";
};

TEST_P(PortWatchChange, IsSeenAfterTheWait)
{
    const WatchCase& c = GetParam();
    if (c.change != Change::AppearsInNewFolder)
        fs::create_directory(m_link.parent_path());
    if (c.change == Change::Goes)
        fs::create_symlink(m_pty.Path(), m_link);
    PortWatch watch({m_link.string()}, c.options);
    ASSERT_EQ(Present(watch), c.change == Change::Goes);

    if (c.change == Change::AppearsInNewFolder) {
        // Seen through the parent, after which the new folder itself is watched.
        fs::create_directory(m_link.parent_path());
        watch.WaitForChange(kForever);
    }
    if (c.change == Change::Goes)
        fs::remove(m_link);
    else
        fs::create_symlink(m_pty.Path(), m_link);
    // The change since the last look ends the wait.
    watch.WaitForChange(kForever);
    EXPECT_EQ(Present(watch), c.change != Change::Goes);
}

INSTANTIATE_TEST_SUITE_P(Cases, PortWatchChange,
                         ::testing::Values(WatchCase{"Appears", Change::Appears, kNoticesOnly},
                                           WatchCase{"AppearsInNewFolder", Change::AppearsInNewFolder, kNoticesOnly},
                                           WatchCase{"Goes", Change::Goes, kNoticesOnly},
                                           WatchCase{"AppearsByLooks", Change::Appears, kLooksOnly},
                                           WatchCase{"AppearsInNewFolderByLooks", Change::AppearsInNewFolder,
                                                     kLooksOnly},
                                           WatchCase{"GoesByLooks", Change::Goes, kLooksOnly}),
                         [](const auto& info) { return std::string(info.param.name); });

class PortWatchWake : public ::testing::TestWithParam<bool> {};

TEST_P(PortWatchWake, EndsTheWaitFromAnotherThread)
{
    TempFolder folder;
    PortWatch watch({(folder.Folder() / "port").string()}, {GetParam(), kForever});
    std::thread waker([&] { watch.Wake(); });
    watch.WaitForChange(kForever);
    waker.join();
}

INSTANTIATE_TEST_SUITE_P(Signals, PortWatchWake, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Notices" : "LooksOnly"; });

TEST(PortWatch, WithoutPathsWatchesTheSystemsPorts)
{
    PortWatch watch({});
    EXPECT_EQ(watch.Present(), ListSystemSerialPorts());
    // Nothing comes and goes here: the wait ends by looking again.
    watch.WaitForChange(kForever);
}

} // namespace
