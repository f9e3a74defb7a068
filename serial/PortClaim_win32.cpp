// Port claims as named mutexes (see PortClaim.h).
#include <windows.h>

#include <algorithm>
#include <cctype>

#include "platform/Utf8Path.h"
#include "serial/PortClaimSystem.h"
#include "serial/PortList.h"

std::string ClaimKey(const std::string& port)
{
    std::string name = PortDeviceName(port);
    if (name.empty())
        return {};
    // Mutex names are case-sensitive but COM names are not: com3 and COM3 must give one key.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
    return "Global\\Flashwright.port." + name;
}

std::optional<SystemClaim> TakeSystemClaim(const std::string& key)
{
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, WideFromUtf8(key).c_str());
    if (!mutex)
        return std::nullopt; // made by another user's program
    // CreateMutexW also returns a handle when the mutex exists already, so only the last error
    // tells. That handle must be closed, or it would keep the other program's claim alive.
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return std::nullopt;
    }
    return SystemClaim{.handle = reinterpret_cast<PortHandle>(mutex), .locked = true};
}

void DropSystemClaim(const std::string&, const SystemClaim& claim)
{
    CloseHandle(reinterpret_cast<HANDLE>(claim.handle));
}

bool SystemClaimHeldElsewhere(const std::string& key)
{
    // Opens without creating, so that asking never makes a claim.
    const HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, WideFromUtf8(key).c_str());
    if (mutex) {
        CloseHandle(mutex);
        return true;
    }
    // Access denied means the mutex exists but this user may not open it, so it counts as held.
    return GetLastError() == ERROR_ACCESS_DENIED;
}
