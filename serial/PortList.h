#pragma once
#include <functional>
#include <string>
#include <vector>

// The ordered list of port names that the device search walks through.
using PortListSource = std::function<std::vector<std::string>()>;

// The host's real serial ports in a stable order. On Linux the device paths
// of USB CDC ACM devices, USB-serial adapters and the platform ports that
// exist (ListSerialPortsIn); on Windows the COM names of the system's list
// (HKLM\HARDWARE\DEVICEMAP\SERIALCOMM), in the order of its values.
std::vector<std::string> ListSystemSerialPorts();

// Whether the port is there at all: a pulled USB adapter's port is gone.
bool PortExists(const std::string& port);

// A list of port names as a person writes it, separated by ';' (the
// FLASHWRIGHT_PORT variable, the settings' "Extra Ports"): each name without
// the blanks and tabs around it, empty names left out. "a; b;;c" gives
// {"a", "b", "c"}.
std::vector<std::string> SplitPortList(const std::string& text);

// Natural order of names: digit runs compare by value, the rest byte by byte.
bool NaturalLess(const std::string& a, const std::string& b);

#ifdef _WIN32
// The path a port's name opens as: "\\.\" and the name ("COM3" opens as
// "\\.\COM3", which also reaches COM10 and above); a name given as such a
// path already stays as it is.
std::string PortDevicePath(const std::string& port);
// The name a port's path gives in the system's device names: "COM3" for
// "\\.\COM3" as for "COM3".
std::string PortDeviceName(const std::string& port);
#else
// The same list read from a tty class folder laid out like /sys/class/tty,
// with the device nodes named under devDir. A terminal counts when it has a
// device bound to a driver; a serial-core port counts only when its "type" is
// not 0 (unknown), which leaves out the ttyS entries of absent UARTs. Sorted
// naturally: ttyUSB2 before ttyUSB10.
std::vector<std::string> ListSerialPortsIn(const std::string& ttyClassDir, const std::string& devDir);
#endif
