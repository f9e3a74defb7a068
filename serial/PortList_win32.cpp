#include "serial/PortList.h"

#include <windows.h>

#include "platform/Utf8Path.h"

namespace {

constexpr char kDevicePrefix[] = "\\\\.\\";

// The registry key that closes itself.
class RegistryKey {
public:
    RegistryKey(HKEY parent, const wchar_t* name)
    {
        if (RegOpenKeyExW(parent, name, 0, KEY_READ, &m_key) != ERROR_SUCCESS)
            m_key = nullptr;
    }
    ~RegistryKey()
    {
        if (m_key)
            RegCloseKey(m_key);
    }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    HKEY get() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

// The text of the key's value at index; empty for a value that is no text.
// False once there is no value at index.
bool ReadTextValue(HKEY key, DWORD index, std::wstring* text)
{
    wchar_t name[256];
    DWORD nameLength = sizeof name / sizeof name[0];
    wchar_t data[256] = {};
    DWORD type = 0, dataBytes = sizeof data - sizeof data[0]; // room for a terminator the data may lack
    const LONG result =
        RegEnumValueW(key, index, name, &nameLength, nullptr, &type, reinterpret_cast<BYTE*>(data), &dataBytes);
    if (result == ERROR_NO_MORE_ITEMS)
        return false;
    *text = result == ERROR_SUCCESS && type == REG_SZ ? std::wstring(data) : std::wstring();
    return true;
}

} // namespace

// Each value of the key stands for one port, its data the port's name (the
// values' own names are the drivers' device names).
std::vector<std::string> ListSystemSerialPorts()
{
    std::vector<std::string> ports;
    const RegistryKey key(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM");
    if (!key.get())
        return ports;
    std::wstring name;
    for (DWORD index = 0; ReadTextValue(key.get(), index, &name); ++index)
        if (!name.empty())
            ports.push_back(Utf8FromWide(name));
    return ports;
}

std::string PortDevicePath(const std::string& port)
{
    return port.rfind(kDevicePrefix, 0) == 0 ? port : kDevicePrefix + port;
}

std::string PortDeviceName(const std::string& port)
{
    return port.rfind(kDevicePrefix, 0) == 0 ? port.substr(sizeof kDevicePrefix - 1) : port;
}

// A port's name stays among the system's device names while its device is
// there.
bool PortExists(const std::string& port)
{
    wchar_t target[512];
    return QueryDosDeviceW(WideFromUtf8(PortDeviceName(port)).c_str(), target, sizeof target / sizeof target[0]) != 0;
}
