#include <gtest/gtest.h>

#include <cerrno>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <vector>

#include "PtyStandIn.h"
#include "serial/LowLatency.h"
#include "serial/SerialPort.h"

namespace {

// One serial driver as TIOCGSERIAL/TIOCSSERIAL see it; the ioctl seam has no
// context argument, so the driver under test is a global.
struct FakeDriver {
    bool hasSerialSettings = true; // false: a pseudo-terminal
    bool refusesChanges = false;   // TIOCSSERIAL fails (EPERM)
    serial_struct settings{};
    std::vector<int> flagsWritten; // every accepted TIOCSSERIAL, in order
};
FakeDriver g_driver;

int FakeIoctl(int, unsigned long request, serial_struct* settings)
{
    if (!g_driver.hasSerialSettings) {
        errno = ENOTTY;
        return -1;
    }
    if (request == TIOCGSERIAL) {
        *settings = g_driver.settings;
        return 0;
    }
    if (g_driver.refusesChanges) {
        errno = EPERM;
        return -1;
    }
    g_driver.settings = *settings;
    g_driver.flagsWritten.push_back(settings->flags);
    return 0;
}

constexpr int kOtherFlag = ASYNC_SPD_HI; // stands for any flag the request must not touch

} // namespace

TEST(LowLatency, SetsTheFlagOnOpenAndPutsBackWhatWasThere)
{
    struct Row {
        const char* name;
        bool hasSerialSettings;
        bool refusesChanges;
        int flagsBefore;
        int flagsWhileOpen;
        std::vector<int> flagsWritten;
    } const rows[] = {
        {"adapter at its default",
         true,
         false,
         kOtherFlag,
         kOtherFlag | ASYNC_LOW_LATENCY,
         {kOtherFlag | ASYNC_LOW_LATENCY, kOtherFlag}},
        {"already low latency: left as it is", true, false, ASYNC_LOW_LATENCY, ASYNC_LOW_LATENCY, {}},
        {"driver refuses", true, true, kOtherFlag, kOtherFlag, {}},
        {"pseudo-terminal", false, false, 0, 0, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        g_driver = FakeDriver{};
        g_driver.hasSerialSettings = row.hasSerialSettings;
        g_driver.refusesChanges = row.refusesChanges;
        g_driver.settings.flags = row.flagsBefore;
        LowLatencyRequest request(FakeIoctl);

        request.Apply(3);
        EXPECT_EQ(g_driver.settings.flags, row.flagsWhileOpen);
        request.Restore(3);
        EXPECT_EQ(g_driver.settings.flags, row.flagsBefore);
        request.Restore(3); // a second close puts nothing back
        EXPECT_EQ(g_driver.flagsWritten, row.flagsWritten);
    }
}

// Only the flag goes back: a setting another program changed while the port
// was open stays.
TEST(LowLatency, RestoreKeepsOtherChangesMadeMeanwhile)
{
    g_driver = FakeDriver{};
    LowLatencyRequest request(FakeIoctl);
    request.Apply(3);
    g_driver.settings.flags |= kOtherFlag;
    g_driver.settings.custom_divisor = 7;
    request.Restore(3);
    EXPECT_EQ(g_driver.settings.flags, kOtherFlag);
    EXPECT_EQ(g_driver.settings.custom_divisor, 7);
}

// A pseudo-terminal has no serial settings: the request changes nothing there
// and the port opens, works and closes as before, with no error recorded.
TEST(LowLatency, PseudoTerminalOpensAndClosesAsBefore)
{
    PtyStandIn line;
    serial_struct settings{};
    ASSERT_NE(ioctl(line.Master(), TIOCGSERIAL, &settings), 0) << "a pty unexpectedly has serial settings";

    CSerialPort port;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(port.Open(line.Path(), 115200), LineError::None);
        EXPECT_EQ(port.LastOpenError(), 0);
        line.Send({0x42});
        uint8_t byte = 0;
        EXPECT_TRUE(port.ReadByte(1000, &byte));
        EXPECT_EQ(byte, 0x42);
        EXPECT_EQ(port.WriteByte(0x06), (WriteResult{1, LineError::None}));
        EXPECT_EQ(line.ReceiveUpTo(1, std::chrono::milliseconds(1000)), std::vector<uint8_t>{0x06});
        port.Close();
        EXPECT_FALSE(port.IsOpen());
    }
}
