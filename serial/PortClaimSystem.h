#pragma once
// The platform's side of the port claims (PortClaim.h); called under the
// claim table's lock.
#include <optional>
#include <string>

#include "serial/PortHandle.h"

// A claim this process holds on the system, and how often it is claimed.
struct SystemClaim {
    PortHandle handle = kNoPort; // Windows: the mutex; Linux: unused
    bool locked = false;         // Linux: a lock file was made (not when /var/lock cannot be written)
    int count = 1;
};

// What the claim of a port is known by: the lock file's path, or the mutex's
// name; empty when there is no such port to claim.
std::string ClaimKey(const std::string& port);
// Claims the key on the system; nothing when another program holds it.
std::optional<SystemClaim> TakeSystemClaim(const std::string& key);
void DropSystemClaim(const std::string& key, const SystemClaim& claim);
// Another program holds the key (this process holds no claim on it).
bool SystemClaimHeldElsewhere(const std::string& key);
