#pragma once

// The serial ports this process holds, with what each must get back when it
// is let go: its terminal settings and its low-latency flag as they were at
// the open, and the end of its exclusive hold (TIOCNXCL). The hold would
// otherwise outlast the process on a pseudo-terminal whose other side stays
// open, and every later open by a user who is not root would fail.
//
// One mutex guards the table; a port is taken and let go under it, so that a
// port closing on one thread and the exit path on another never both touch
// the same descriptor.

// Takes the open terminal fd exclusively (TIOCEXCL), asks its driver for low
// latency (LowLatencyRequest) and enters it in the table with its settings as
// they are now.
void HoldPort(int fd);

// Puts back what HoldPort and later settings changed (after the bytes written
// have gone out), ends the exclusive hold and closes fd.
void LetGoOfPort(int fd);

// For a process about to end: puts back every held port as LetGoOfPort does,
// without closing any (the exit does that, so no descriptor number is freed
// for another open to reuse while other threads still use it). From then on
// HoldPort and LetGoOfPort wait for good: no port is taken or closed until
// the process ends. Call on the thread that ends the process, not in a
// signal handler.
void ReleaseAllPortsForExit();
