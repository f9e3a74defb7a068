#pragma once
#include <optional>

#include "serial/PortHandle.h"

#ifdef _WIN32
#include <windows.h>

#include "serial/EventCharacter.h"
#else
#include <termios.h>

#include "serial/LowLatency.h"
#endif

// One port in the table of held ports (HeldPorts.cpp), as its platform takes
// it and puts it back. Called under the table's lock.
class HeldPort {
public:
    // Notes the port's settings as they are now, and takes it: on Linux
    // exclusively (TIOCEXCL) and at low latency; on Windows with ACK as its
    // event character (EventCharacterRequest).
    explicit HeldPort(PortHandle port);
    // Puts back the settings noted (after the bytes written have gone out,
    // DrainWithin)
    // and ends the hold.
    void PutBack(PortHandle port);

private:
#ifdef _WIN32
    std::optional<DCB> m_line;
    std::optional<COMMTIMEOUTS> m_timeouts;
    EventCharacterRequest m_eventCharacter;
#else
    std::optional<termios> m_line; // empty when it could not be read
    LowLatencyRequest m_lowLatency;
#endif
};

// Closes the port's handle or descriptor.
void ClosePort(PortHandle port);
