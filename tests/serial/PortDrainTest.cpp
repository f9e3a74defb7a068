#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>

#include "PtyLine.h"
#include "serial/PortDrain.h"

namespace {

// A driver whose output does not move until it is dropped: a device that
// stopped reading under flow control. The seam has no context argument, so
// the driver is a global.
struct StuckDriver {
    std::mutex mutex;
    std::condition_variable changed;
    bool dropped = false;
    int waits = 0, waitsEnded = 0;
};
StuckDriver g_stuck;

void WaitUntilDropped(PortHandle)
{
    std::unique_lock lock(g_stuck.mutex);
    ++g_stuck.waits;
    g_stuck.changed.wait(lock, [] { return g_stuck.dropped; });
    ++g_stuck.waitsEnded;
    g_stuck.changed.notify_all();
}

void Drop(PortHandle)
{
    std::lock_guard lock(g_stuck.mutex);
    g_stuck.dropped = true;
    g_stuck.changed.notify_all();
}

} // namespace

TEST(PortDrain, OutputThatDoesNotMoveIsDroppedAfterTheLimit)
{
    PtyLine line;
    const int port = open(line.Path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(port, 0);

    EXPECT_FALSE(DrainWithin(port, std::chrono::milliseconds(50), WaitUntilDropped, Drop));
    std::unique_lock lock(g_stuck.mutex);
    EXPECT_TRUE(g_stuck.dropped);
    // The drop ends the wait left behind, which lets go of its copy of the port.
    g_stuck.changed.wait(lock, [] { return g_stuck.waitsEnded == 1; });
    EXPECT_EQ(g_stuck.waits, 1);
    close(port);
}

TEST(PortDrain, OutputThatLeavesIsKept)
{
    PtyLine line;
    const int port = open(line.Path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(port, 0);
    ASSERT_EQ(write(port, "\xFE\xFE\xFE", 3), 3);

    EXPECT_TRUE(DrainWithin(port, std::chrono::seconds(60)));
    close(port);
    EXPECT_EQ(line.ReceiveUpTo(3, std::chrono::seconds(5)), (std::vector<uint8_t>{0xFE, 0xFE, 0xFE}));
}
