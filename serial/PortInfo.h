#pragma once
#include <optional>
#include <string>
#include <vector>

// What the system knows about one serial port. Empty texts and empty optionals
// mean unknown (a platform port has no USB identity, a CDC ACM device no
// latency timer).
struct SerialPortInfo {
    std::string path;         // /dev/ttyUSB0; on Windows COM3
    std::string byId;         // the /dev/serial/by-id link that resolves to the port (Linux)
    std::string driver;       // ftdi_sio, cdc_acm, serial8250, ...; on Windows the driver's service (usbser, FTSER2K)
    std::string vid, pid;     // USB vendor and product id, four hex digits each
    std::string manufacturer; // the USB device's own strings; on Windows the driver's manufacturer
    std::string product;      // on Windows the device's description
    std::string serial;
    std::optional<int> latencyTimerMs; // USB-serial adapters that have one (ftdi_sio; FTDI's Windows driver)

    bool operator==(const SerialPortInfo&) const = default;
};

#ifdef _WIN32
// Describes the port of that COM name, from what the system's device manager
// knows of it.
SerialPortInfo DescribeSerialPort(const std::string& path);
// ListSystemSerialPorts' ports, each described.
std::vector<SerialPortInfo> DescribeSerialPorts();

// The USB identity a device's instance id holds: "USB\VID_0403&PID_6001\A50285BI"
// or FTDI's "FTDIBUS\VID_0403+PID_6001+A50285BIA\0000". The serial number is
// the last part of a USB id when the device has one (the system makes up one
// with '&' in it when not), the third field of an FTDI id.
void ReadInstanceId(const std::string& instanceId, SerialPortInfo* info);
#else
// Where the system shows its devices; tests point these into a fake tree.
struct SystemFolders {
    std::string sysfs = "/sys";
    std::string dev = "/dev";
    std::string byId = "/dev/serial/by-id";
};

// The adapter's latency timer while the tool holds the port: the port opened
// for a moment and low latency asked of its driver (LowLatencyRequest) as an
// open for a download does, then put back. Empty when the port cannot be
// opened or another program holds it or has claimed it (PortClaim).
std::optional<int> LatencyTimerWhileHeld(const std::string& path, const SystemFolders& folders = {});

// Describes the tty whose device node is path. The tty's name is the file
// name that path resolves to (a by-id link names its port).
SerialPortInfo DescribeSerialPort(const std::string& path, const SystemFolders& folders = {});
// ListSerialPortsIn's ports, each described.
std::vector<SerialPortInfo> DescribeSerialPorts(const SystemFolders& folders = {});
#endif

// Why path cannot be used as a port for the device search, in one plain
// sentence ("no such port: PATH", not a serial port, no permission, in use by
// another program); empty when it can. Opens the port for a moment without
// changing its settings.
std::string PortPathProblem(const std::string& path);

// What identifies the port behind a name, whatever name it is given by, so
// that two names of one port (/dev/ttyUSB0 and its by-id link; on Windows
// COM3 and \\.\COM3) give the same value: on Linux its device number,
// following links, on Windows the device its COM name leads to. Empty when
// the port does not exist (on Linux also when it is not a character device).
std::optional<std::string> PortIdentity(const std::string& path);
