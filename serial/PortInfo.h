#pragma once
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// What the system knows about one serial port. Empty texts and empty optionals
// mean unknown (a platform port has no USB identity, a CDC ACM device no
// latency timer).
struct SerialPortInfo {
    std::string path;         // /dev/ttyUSB0
    std::string byId;         // the /dev/serial/by-id link that resolves to the port
    std::string driver;       // ftdi_sio, cdc_acm, serial8250, ...
    std::string vid, pid;     // USB vendor and product id, four hex digits each
    std::string manufacturer; // the USB device's own strings
    std::string product;
    std::string serial;
    std::optional<int> latencyTimerMs; // USB-serial adapters that have one (ftdi_sio)

    bool operator==(const SerialPortInfo&) const = default;
};

// Where the system shows its devices; tests point these into a fake tree.
struct SystemFolders {
    std::string sysfs = "/sys";
    std::string dev = "/dev";
    std::string byId = "/dev/serial/by-id";
};

// Describes the tty whose device node is path. The tty's name is the file
// name that path resolves to (a by-id link names its port).
SerialPortInfo DescribeSerialPort(const std::string& path, const SystemFolders& folders = {});
// ListSerialPortsIn's ports, each described.
std::vector<SerialPortInfo> DescribeSerialPorts(const SystemFolders& folders = {});

// Why path cannot be used as a port for the device search, in one plain
// sentence ("no such port: PATH", not a serial port, no permission, in use by
// another program); empty when it can. Opens the port for a moment without
// changing its settings.
std::string PortPathProblem(const std::string& path);

// The device number behind path, following links, so that two names of one
// port (/dev/ttyUSB0 and its by-id link) give the same value. Empty when path
// does not exist or is not a character device.
std::optional<dev_t> PortDeviceNumber(const std::string& path);
