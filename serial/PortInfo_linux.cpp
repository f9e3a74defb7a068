#include "serial/PortInfo.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <sys/stat.h>

#include "serial/LowLatency.h"
#include "serial/PortList.h"
#include "serial/PortOpen.h"

namespace fs = std::filesystem;

namespace {

// The first line of a sysfs attribute; empty when it cannot be read.
std::string ReadAttribute(const fs::path& file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

fs::path Resolved(const fs::path& path)
{
    std::error_code ec;
    const fs::path resolved = fs::canonical(path, ec);
    return ec ? fs::path() : resolved;
}

// The USB device folder (the one with idVendor) at or above dir, without
// leaving the sysfs root; empty for a port that is not on USB.
fs::path UsbDeviceAbove(fs::path dir, const fs::path& sysfsRoot)
{
    std::error_code ec;
    for (; !dir.empty() && dir != sysfsRoot && dir != dir.parent_path(); dir = dir.parent_path()) {
        if (fs::exists(dir / "idVendor", ec))
            return dir;
    }
    return {};
}

// Since Linux 6.5 a serial-core tty belongs to a port and a controller device
// on the serial-base bus, whose drivers ("port", "ctrl") say nothing about the
// hardware; the device that does is above them.
fs::path HardwareDevice(fs::path device)
{
    while (Resolved(device / "subsystem").filename() == "serial-base")
        device = device.parent_path();
    return device;
}

// Whether two paths lead to one file, following links. Compared by stat:
// std::filesystem::equivalent refuses two device nodes.
bool SameFile(const std::string& one, const std::string& other)
{
    struct stat a {}, b {};
    return ::stat(one.c_str(), &a) == 0 && ::stat(other.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

// The link in byIdDir that resolves to the same file as path.
std::string StableName(const std::string& path, const std::string& byIdDir)
{
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(byIdDir, ec)) {
        if (SameFile(entry.path().string(), path))
            return entry.path().string();
    }
    return {};
}

void ReadUsbIdentity(const fs::path& usbDevice, SerialPortInfo* info)
{
    info->vid = ReadAttribute(usbDevice / "idVendor");
    info->pid = ReadAttribute(usbDevice / "idProduct");
    info->manufacturer = ReadAttribute(usbDevice / "manufacturer");
    info->product = ReadAttribute(usbDevice / "product");
    info->serial = ReadAttribute(usbDevice / "serial");
}

std::optional<int> ReadLatencyTimer(const fs::path& portDevice)
{
    std::ifstream in(portDevice / "latency_timer");
    int ms = 0;
    if (in >> ms)
        return ms;
    return std::nullopt;
}

std::string OwningGroup(const struct stat& info)
{
    const group* owner = ::getgrgid(info.st_gid);
    return owner ? owner->gr_name : std::to_string(info.st_gid);
}

// Why the port behind info did not open, in the user's words.
std::string OpenProblem(const std::string& path, const PortOpening& opening, const struct stat& info)
{
    switch (opening.error) {
    case OpenError::NoPermission: {
        const std::string group = OwningGroup(info);
        return "no permission to open " + path + ": join the group that owns it (" + group +
               "), e.g. 'sudo usermod -aG " + group + " $USER', then log in again";
    }
    case OpenError::InUse: return path + " is in use by another program: close that program and try again";
    case OpenError::NotSerial: return path + " is not a serial port";
    default: return "cannot open " + path + ": " + std::strerror(opening.systemCode);
    }
}

} // namespace

SerialPortInfo DescribeSerialPort(const std::string& path, const SystemFolders& folders)
{
    SerialPortInfo info;
    info.path = path;
    info.byId = StableName(path, folders.byId);
    const fs::path node = Resolved(path);
    if (node.empty())
        return info;
    const fs::path portDevice = Resolved(fs::path(folders.sysfs) / "class" / "tty" / node.filename() / "device");
    if (portDevice.empty())
        return info;
    info.driver = Resolved(HardwareDevice(portDevice) / "driver").filename().string();
    info.latencyTimerMs = ReadLatencyTimer(portDevice);
    const fs::path usbDevice = UsbDeviceAbove(portDevice, Resolved(folders.sysfs));
    if (!usbDevice.empty())
        ReadUsbIdentity(usbDevice, &info);
    return info;
}

std::vector<SerialPortInfo> DescribeSerialPorts(const SystemFolders& folders)
{
    std::vector<SerialPortInfo> infos;
    for (const auto& path : ListSerialPortsIn((fs::path(folders.sysfs) / "class" / "tty").string(), folders.dev))
        infos.push_back(DescribeSerialPort(path, folders));
    return infos;
}

std::string PortPathProblem(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            return "no such port: " + path;
        return "cannot open " + path + ": " + std::strerror(error);
    }
    if (!S_ISCHR(info.st_mode))
        return path + " is not a serial port";
    const PortOpening opening = OpenPortExclusively(path);
    if (opening.error != OpenError::None)
        return OpenProblem(path, opening, info);
    CloseOpenedPort(opening.port);
    return {};
}

std::optional<std::string> PortIdentity(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISCHR(info.st_mode))
        return std::nullopt;
    return std::to_string(info.st_rdev);
}

std::optional<int> LatencyTimerWhileHeld(const std::string& path, const SystemFolders& folders)
{
    const PortOpening opening = OpenPortExclusively(path);
    if (opening.error != OpenError::None)
        return std::nullopt;
    const int fd = static_cast<int>(opening.port);
    LowLatencyRequest request;
    request.Apply(fd);
    const std::optional<int> latency = DescribeSerialPort(path, folders).latencyTimerMs;
    request.Restore(fd);
    CloseOpenedPort(opening.port);
    return latency;
}
