#pragma once
#include <windows.h>

// FTDI's adapters hold the bytes they receive until their latency timer fires
// (16 ms unless the device manager's setting is lowered, which takes an
// administrator), except that they send what they hold at once when their
// event character comes (though not as the first byte held, FTDI's
// application note AN232B-04 says). FTDI's Windows driver takes the character
// from the DCB (EvtChar) and turns it on when the port's event mask asks for
// EV_RXFLAG. The device's replies end in ACK, so the request makes ACK the
// event character while the tool holds the port, and puts back the character
// and the mask that were there. Other drivers keep the character and the mask
// without effect.
class EventCharacterRequest {
public:
    // The communications calls; tests put in a fake driver.
    struct Driver {
        BOOL(WINAPI* getState)(HANDLE, LPDCB);
        BOOL(WINAPI* setState)(HANDLE, LPDCB);
        BOOL(WINAPI* getMask)(HANDLE, LPDWORD);
        BOOL(WINAPI* setMask)(HANDLE, DWORD);
    };
    static Driver SystemDriver();

    explicit EventCharacterRequest(Driver driver = SystemDriver()) : m_driver(driver) {}

    // Makes ACK the port's event character and adds EV_RXFLAG to its mask.
    void Apply(HANDLE port);
    // Puts back the character and the mask Apply found; the rest of the DCB
    // is read afresh, so that only those change back.
    void Restore(HANDLE port);

    static constexpr char kAck = 0x06;

private:
    Driver m_driver;
    bool m_applied = false;
    char m_eventChar = 0;
    DWORD m_mask = 0;
};
