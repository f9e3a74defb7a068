#pragma once
#include <chrono>

#include "serial/PortHandle.h"

// A wait on the port itself, as the platform's driver does it.
using PortWait = void (*)(PortHandle port);
// Waits until the bytes written to the port have left (tcdrain; on Windows
// FlushFileBuffers when the driver still holds bytes to send).
void WaitForOutputToLeave(PortHandle port);
// Drops the bytes written that have not left yet, which also ends a wait
// for them.
void DropUnsentOutput(PortHandle port);

// Lets the bytes written to the port leave before its settings change or it
// closes, so that the last bytes (the found reply, an acknowledgement) reach
// the line at the speed they were written at. The wait runs on a thread of
// its own, on a copy of the port's handle, and lasts at most limit: a device
// that stopped reading under flow control, or a driver that hangs, cannot
// hold the caller, nor an interrupt that puts the ports back. What has not
// left by then is dropped. True when it all left in time.
bool DrainWithin(PortHandle port, std::chrono::milliseconds limit, PortWait waitForOutput = WaitForOutputToLeave,
                 PortWait dropOutput = DropUnsentOutput);

// How long a port's last bytes are given: a full driver buffer (4 KiB) at
// 115200 baud leaves in 0.36 s.
inline constexpr std::chrono::milliseconds kDrainLimit{1000};

// A second handle to the same open port, closed with ClosePort; kNoPort when
// the system gives none.
PortHandle DuplicatePort(PortHandle port);
