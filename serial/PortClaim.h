#pragma once
#include <string>

// A claim on a port for longer than one open: the device search claims the
// port where it finds the device, and the claim lasts until its holder lets
// it go (the end of a download, a version read or a command), so that no
// other program talks to the device between two of this process's exchanges,
// each of which opens the port afresh.
//
// Linux: a UUCP lock file "LCK..NAME" in /var/lock (NAME the device node the
// port's path leads to, ttyUSB0 for /dev/ttyUSB0 and each of its links),
// holding the process id as ten ASCII digits and a newline: the convention of
// the Filesystem Hierarchy Standard, which minicom, picocom, cu and other
// terminal programs honour, so that they see the port as in use too and the
// tool sees theirs. A lock whose process is gone is stale and taken over.
// Where /var/lock is missing or not writable no lock can be made: the claim
// is then granted without one, and only the exclusive open guards the port.
//
// Windows: a named mutex "Global\Flashwright.port.COM3"; the claim is the
// object's existence, which ends with the last handle (also when the process
// ends).
//
// One process may claim a port several times (a count); every claim is let
// go once. Thread-safe.

// Whether another program holds a claim on the port.
bool ClaimedByAnotherProgram(const std::string& port);
// For a process about to end: ends every claim it holds.
void ReleaseAllClaimsForExit();

#ifndef _WIN32
// The folder of the lock files: "/var/lock", or the folder the environment
// names in FLASHWRIGHT_LOCK_FOLDER; tests point it elsewhere. Before any claim
// is made. Returns the folder it replaces.
std::string SetPortLockFolder(const std::string& folder);
#endif

// The claim one holder keeps: at most one port at a time. It is kept by what
// the port was when claimed (the device node it led to), so that it can be
// let go after the port has gone, and a port that came back as a new node is
// claimed afresh.
class PortClaim {
public:
    PortClaim() = default;
    PortClaim(const PortClaim&) = delete;
    PortClaim& operator=(const PortClaim&) = delete;
    ~PortClaim() { Release(); }

    // Claims the port, letting go of another one held; true when it is
    // held (or there is no such port to claim), false when another program
    // holds it.
    bool Take(const std::string& port);
    void Release();

private:
    std::string m_key; // empty: none held
};
