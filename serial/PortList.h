#pragma once
#include <functional>
#include <string>
#include <vector>

// The ordered list of port paths that the device search walks through.
using PortListSource = std::function<std::vector<std::string>()>;

// The host's real serial ports (USB CDC ACM, USB-serial adapters, platform
// ports that exist), as device paths in a stable order.
std::vector<std::string> ListSystemSerialPorts();

// The same list read from a tty class folder laid out like /sys/class/tty,
// with the device nodes named under devDir. A terminal counts when it has a
// device bound to a driver; a serial-core port counts only when its "type" is
// not 0 (unknown), which leaves out the ttyS entries of absent UARTs. Sorted
// naturally: ttyUSB2 before ttyUSB10.
std::vector<std::string> ListSerialPortsIn(const std::string& ttyClassDir, const std::string& devDir);

// Natural order of names: digit runs compare by value, the rest byte by byte.
bool NaturalLess(const std::string& a, const std::string& b);
