#pragma once
#include <string>

#include "serial/PortHandle.h"

// Why a port did not open: a closed set, as libserialport's result codes,
// with the system's own code beside it for the texts that quote it.
enum class OpenError {
    None,
    NoSuchPort,   // the system knows no port of that name
    NoPermission, // the user may not open it
    InUse,        // another program holds or claims it (PortClaim)
    NotSerial,    // it opened, but is no serial port
    Failed,       // any other failure; the system's code says which
};

// What an open gave: the port, or why there is none.
struct PortOpening {
    PortHandle port = kNoPort;
    OpenError error = OpenError::None;
    // errno on Linux, a GetLastError code on Windows; 0 when the port opened.
    int systemCode = 0;
};

// The one way a port is opened, for a download as for a look at it: raw,
// exclusively (a second open of the port, here or in another program, fails)
// and refused while another program claims it. The port's settings are left
// as they are; the caller holds the port (HoldPort) or closes it
// (CloseOpenedPort). May be called on any thread.
PortOpening OpenPortExclusively(const std::string& path);
// Closes a port OpenPortExclusively opened and nobody holds.
void CloseOpenedPort(PortHandle port);
