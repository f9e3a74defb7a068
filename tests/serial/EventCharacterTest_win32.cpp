#include <gtest/gtest.h>

#include "serial/EventCharacter.h"

namespace {

// One port's DCB and event mask as FTDI's driver keeps them; the seam has no
// context argument, so the driver under test is a global.
struct FakeDriver {
    DCB line{};
    DWORD mask = 0;
    bool refusesState = false;
};
FakeDriver g_driver;

BOOL WINAPI GetState(HANDLE, LPDCB line)
{
    *line = g_driver.line;
    return TRUE;
}
BOOL WINAPI SetState(HANDLE, LPDCB line)
{
    if (g_driver.refusesState)
        return FALSE;
    g_driver.line = *line;
    return TRUE;
}
BOOL WINAPI GetMask(HANDLE, LPDWORD mask)
{
    *mask = g_driver.mask;
    return TRUE;
}
BOOL WINAPI SetMask(HANDLE, DWORD mask)
{
    g_driver.mask = mask;
    return TRUE;
}

} // namespace

TEST(EventCharacter, AckWhileHeldThenWhatWasThere)
{
    g_driver = {};
    g_driver.line.DCBlength = sizeof(DCB);
    g_driver.line.EvtChar = 0x7E;
    g_driver.mask = EV_RXCHAR;
    EventCharacterRequest request({GetState, SetState, GetMask, SetMask});

    request.Apply(nullptr);
    EXPECT_EQ(g_driver.line.EvtChar, 0x06);
    EXPECT_EQ(g_driver.mask, static_cast<DWORD>(EV_RXCHAR | EV_RXFLAG));

    g_driver.line.BaudRate = 115200; // the open's own settings stay
    request.Restore(nullptr);
    EXPECT_EQ(g_driver.line.EvtChar, 0x7E);
    EXPECT_EQ(g_driver.mask, static_cast<DWORD>(EV_RXCHAR));
    EXPECT_EQ(g_driver.line.BaudRate, 115200u);
}

TEST(EventCharacter, ADriverThatRefusesIsLeftAsItWas)
{
    g_driver = {};
    g_driver.refusesState = true;
    g_driver.mask = EV_RXCHAR;
    EventCharacterRequest request({GetState, SetState, GetMask, SetMask});

    request.Apply(nullptr);
    request.Restore(nullptr);
    EXPECT_EQ(g_driver.line.EvtChar, 0);
    EXPECT_EQ(g_driver.mask, static_cast<DWORD>(EV_RXCHAR));
}
