#include "serial/PortList.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// A serial-core port exposes its UART type; 0 means no UART answers there.
bool HasUnknownUartType(const fs::path& ttyDir)
{
    std::ifstream typeFile(ttyDir / "type");
    int type = -1;
    return typeFile >> type && type == 0;
}

bool IsRealPort(const fs::path& ttyDir)
{
    std::error_code ec;
    return fs::exists(ttyDir / "device" / "driver", ec) && !HasUnknownUartType(ttyDir);
}

} // namespace

std::vector<std::string> ListSerialPortsIn(const std::string& ttyClassDir, const std::string& devDir)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(ttyClassDir, ec)) {
        if (IsRealPort(entry.path()))
            names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end(), NaturalLess);
    std::vector<std::string> paths;
    for (const auto& name : names)
        paths.push_back((fs::path(devDir) / name).string());
    return paths;
}

std::vector<std::string> ListSystemSerialPorts()
{
    return ListSerialPortsIn("/sys/class/tty", "/dev");
}

bool PortExists(const std::string& port)
{
    std::error_code error;
    return fs::exists(port, error);
}
