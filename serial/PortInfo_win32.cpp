#include "serial/PortInfo.h"

#include <windows.h>

#include <devguid.h>
#include <setupapi.h>

#include <cctype>

#include "platform/Utf8Path.h"
#include "serial/PortList.h"
#include "serial/PortOpen.h"

namespace {

// The system's device list of one class that closes itself.
class DeviceList {
public:
    // DIGCF_PRESENT leaves out devices that were installed once but are not attached now.
    explicit DeviceList(const GUID& deviceClass)
        : m_list(SetupDiGetClassDevsW(&deviceClass, nullptr, nullptr, DIGCF_PRESENT))
    {
    }
    ~DeviceList()
    {
        if (m_list != INVALID_HANDLE_VALUE)
            SetupDiDestroyDeviceInfoList(m_list);
    }
    // A copy would destroy the same list a second time.
    DeviceList(const DeviceList&) = delete;
    DeviceList& operator=(const DeviceList&) = delete;

    // The device at index; false past the last one.
    bool Device(DWORD index, SP_DEVINFO_DATA* device) const
    {
        // The set-up API refuses a structure whose cbSize is not filled in.
        device->cbSize = sizeof *device;
        return m_list != INVALID_HANDLE_VALUE && SetupDiEnumDeviceInfo(m_list, index, device);
    }
    HDEVINFO get() const { return m_list; }

private:
    HDEVINFO m_list;
};

// The driver key of a device (DIREG_DEV: its "Device Parameters").
class DeviceKey {
public:
    // This call reports failure as INVALID_HANDLE_VALUE, not as null, so the checks below compare
    // with that.
    DeviceKey(HDEVINFO list, SP_DEVINFO_DATA* device)
        : m_key(SetupDiOpenDevRegKey(list, device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ))
    {
    }
    ~DeviceKey()
    {
        if (m_key != INVALID_HANDLE_VALUE)
            RegCloseKey(m_key);
    }
    DeviceKey(const DeviceKey&) = delete;
    DeviceKey& operator=(const DeviceKey&) = delete;

    std::string Text(const wchar_t* name) const
    {
        wchar_t text[256] = {};
        // One character is held back from the size: registry text may be stored without its
        // terminator, and the zeroed last element then ends it.
        DWORD type = 0, bytes = sizeof text - sizeof text[0];
        if (m_key == INVALID_HANDLE_VALUE ||
            RegQueryValueExW(m_key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &bytes) != ERROR_SUCCESS ||
            type != REG_SZ)
            return {};
        return Utf8FromWide(text);
    }
    std::optional<int> Number(const wchar_t* name) const
    {
        DWORD number = 0, type = 0, bytes = sizeof number;
        if (m_key == INVALID_HANDLE_VALUE ||
            RegQueryValueExW(m_key, name, nullptr, &type, reinterpret_cast<BYTE*>(&number), &bytes) != ERROR_SUCCESS ||
            type != REG_DWORD)
            return std::nullopt;
        return static_cast<int>(number);
    }

private:
    HKEY m_key;
};

std::string DeviceProperty(HDEVINFO list, SP_DEVINFO_DATA* device, DWORD property)
{
    // Zeroed and passed one character short, so that the text ends inside the buffer even if the
    // stored value has no terminator.
    wchar_t text[512] = {};
    if (!SetupDiGetDeviceRegistryPropertyW(list, device, property, nullptr, reinterpret_cast<BYTE*>(text),
                                           sizeof text - sizeof text[0], nullptr))
        return {};
    return Utf8FromWide(text);
}

std::string InstanceId(HDEVINFO list, SP_DEVINFO_DATA* device)
{
    wchar_t id[512] = {};
    if (!SetupDiGetDeviceInstanceIdW(list, device, id, sizeof id / sizeof id[0], nullptr))
        return {};
    return Utf8FromWide(id);
}

std::string Upper(std::string text)
{
    // The cast matters: toupper is undefined for negative values, which bytes above 127 are where
    // char is signed.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The four hex digits after tag ("VID_") in the upper-cased id; empty when absent.
std::string IdField(const std::string& id, const std::string& tag)
{
    // All four digits must fit. In "USB\VID_04" the tag is at 4, and 4 + 4 + 4 = 12 is past the
    // length of 10, so the result is empty.
    const std::size_t at = id.find(tag);
    if (at == std::string::npos || at + tag.size() + 4 > id.size())
        return {};
    return id.substr(at + tag.size(), 4);
}

// The parts of text between the separator.
std::vector<std::string> Split(const std::string& text, char separator)
{
    // Starting with one empty part means that text without a separator gives one part, and two
    // separators in a row give an empty part between them.
    std::vector<std::string> parts(1);
    for (char c : text) {
        if (c == separator)
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

// Takes the id in its own case and upper-cases only the bus name for the comparison, so the serial
// number comes out as the system spells it.
std::string SerialNumberIn(const std::string& instanceId)
{
    const std::vector<std::string> parts = Split(instanceId, '\\');
    if (parts.size() < 3)
        return {};
    if (Upper(parts[0]) == "FTDIBUS") {
        const std::vector<std::string> fields = Split(parts[1], '+');
        return fields.size() >= 3 ? fields[2] : std::string();
    }
    if (Upper(parts[0]) == "USB" && parts[2].find('&') == std::string::npos)
        return parts[2];
    return {};
}

void Describe(HDEVINFO list, SP_DEVINFO_DATA* device, const DeviceKey& key, SerialPortInfo* info)
{
    info->driver = DeviceProperty(list, device, SPDRP_SERVICE);
    info->manufacturer = DeviceProperty(list, device, SPDRP_MFG);
    info->product = DeviceProperty(list, device, SPDRP_DEVICEDESC);
    ReadInstanceId(InstanceId(list, device), info);
    info->latencyTimerMs = key.Number(L"LatencyTimer");
}

} // namespace

void ReadInstanceId(const std::string& instanceId, SerialPortInfo* info)
{
    // The tags are searched in an upper-cased copy, so "vid_0403" is found too and hex digits come
    // out in upper case.
    const std::string id = Upper(instanceId);
    info->vid = IdField(id, "VID_");
    info->pid = IdField(id, "PID_");
    info->serial = SerialNumberIn(instanceId);
}

// The port's device is the one among the system's ports whose driver key
// names it ("PortName").
SerialPortInfo DescribeSerialPort(const std::string& path)
{
    SerialPortInfo info;
    info.path = path;
    const std::string name = Upper(PortDeviceName(path));
    const DeviceList ports(GUID_DEVCLASS_PORTS);
    SP_DEVINFO_DATA device{};
    for (DWORD index = 0; ports.Device(index, &device); ++index) {
        // Lives for one turn of the loop, so each key is closed before the next device is looked
        // at.
        const DeviceKey key(ports.get(), &device);
        if (Upper(key.Text(L"PortName")) == name) {
            Describe(ports.get(), &device, key, &info);
            break;
        }
    }
    // Without a match only path is filled in, and the rest stays unknown.
    return info;
}

std::vector<SerialPortInfo> DescribeSerialPorts()
{
    std::vector<SerialPortInfo> infos;
    for (const auto& port : ListSystemSerialPorts())
        infos.push_back(DescribeSerialPort(port));
    return infos;
}

std::string PortPathProblem(const std::string& path)
{
    const PortOpening opening = OpenPortExclusively(path);
    switch (opening.error) {
    case OpenError::None: CloseOpenedPort(opening.port); return {};
    case OpenError::NoSuchPort: return "no such port: " + path;
    case OpenError::InUse: return path + " is in use by another program: close that program and try again";
    case OpenError::NotSerial: return path + " is not a serial port";
    default: return "cannot open " + path + ": " + SystemErrorText(static_cast<DWORD>(opening.systemCode));
    }
}

std::optional<std::string> PortIdentity(const std::string& path)
{
    wchar_t target[512];
    if (QueryDosDeviceW(WideFromUtf8(PortDeviceName(path)).c_str(), target, sizeof target / sizeof target[0]) == 0)
        return std::nullopt;
    // The buffer can hold several strings, the current mapping first; the conversion stops at the
    // first terminator and so takes that one.
    return Utf8FromWide(target);
}
