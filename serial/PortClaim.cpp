#include "serial/PortClaim.h"

#include <map>
#include <mutex>

#include "serial/PortClaimSystem.h"

namespace {

struct Claims {
    std::mutex mutex;
    std::map<std::string, SystemClaim> held; // by the claim's key
};

Claims& Table()
{
    static auto* claims = new Claims; // never destroyed: claims may end while the program ends
    return *claims;
}

// Claims the key for this process; false when another program holds it.
bool AddClaim(const std::string& key)
{
    std::lock_guard lock(Table().mutex);
    auto it = Table().held.find(key);
    if (it != Table().held.end()) {
        ++it->second.count;
        return true;
    }
    std::optional<SystemClaim> claim = TakeSystemClaim(key);
    if (!claim)
        return false;
    Table().held.emplace(key, *claim);
    return true;
}

// Ends one claim of this process on the key.
void EndClaim(const std::string& key)
{
    std::lock_guard lock(Table().mutex);
    auto it = Table().held.find(key);
    if (it == Table().held.end() || --it->second.count > 0)
        return;
    DropSystemClaim(key, it->second);
    Table().held.erase(it);
}

} // namespace

bool ClaimedByAnotherProgram(const std::string& port)
{
    const std::string key = ClaimKey(port);
    if (key.empty())
        return false;
    std::lock_guard lock(Table().mutex);
    return Table().held.count(key) == 0 && SystemClaimHeldElsewhere(key);
}

void ReleaseAllClaimsForExit()
{
    std::lock_guard lock(Table().mutex);
    for (const auto& [key, claim] : Table().held)
        DropSystemClaim(key, claim);
    Table().held.clear();
}

bool PortClaim::Take(const std::string& port)
{
    const std::string key = ClaimKey(port);
    if (key == m_key)
        return true;
    Release();
    if (key.empty())
        return true; // nothing there to claim
    if (!AddClaim(key))
        return false;
    m_key = key;
    return true;
}

void PortClaim::Release()
{
    if (!m_key.empty())
        EndClaim(m_key);
    m_key.clear();
}
