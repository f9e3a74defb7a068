#pragma once
#include "serial/PortHandle.h"

// The serial ports this process holds, with what each must get back when it
// is let go: its line settings as they were at the open and the end of its
// exclusive hold. On Linux also its low-latency flag; and the hold (TIOCEXCL)
// would otherwise outlast the process on a pseudo-terminal whose other side
// stays open, and every later open by a user who is not root would fail. On
// Windows the settings are the DCB and time-outs, which the driver keeps
// after the handle closes.
//
// One mutex guards the table; a port is taken and let go under it, so that a
// port closing on one thread and the exit path on another never both touch
// the same port.

// Enters the open port in the table with its settings as they are now, and
// takes it as the platform does (HeldPort).
void HoldPort(PortHandle port);

// Puts back what HoldPort and later settings changed (after the bytes written
// have gone out, DrainWithin), ends the exclusive hold and closes the port.
void LetGoOfPort(PortHandle port);

// For a process about to end: puts back every held port as LetGoOfPort does,
// without closing any (the exit does that, so no handle is freed for another
// open to reuse while other threads still use it). From then on HoldPort and
// LetGoOfPort wait for good: no port is taken or closed until the process
// ends. The process's port claims (PortClaim) end too. Call on the thread that ends the process, not in a signal handler.
void ReleaseAllPortsForExit();
