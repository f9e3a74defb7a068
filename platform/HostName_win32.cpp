#include "platform/HostName.h"

#include <windows.h>

#include "platform/Utf8Path.h"

std::string HostName()
{
    wchar_t name[256] = {};
    DWORD size = static_cast<DWORD>(sizeof name / sizeof name[0]);
    if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size) || size == 0)
        return "localhost";
    return Utf8FromWide(std::wstring_view(name, size));
}
