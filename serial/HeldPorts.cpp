/*
 * Keeps one process-wide table from each port's handle to the state saved when it was taken, used
 * only under its mutex.
 */
#include "serial/HeldPorts.h"

#include <map>
#include <mutex>

#include "serial/HeldPort.h"
#include "serial/PortClaim.h"

namespace {

struct Table {
    std::mutex mutex;
    std::map<PortHandle, HeldPort> ports;
};

Table& Held()
{
    static auto* table = new Table; // never destroyed: an interrupt may use it while the program ends
    return *table;
}

} // namespace

void HoldPort(PortHandle port)
{
    std::lock_guard lock(Held().mutex);
    Held().ports.insert_or_assign(port, HeldPort(port));
}

void LetGoOfPort(PortHandle port)
{
    std::lock_guard lock(Held().mutex);
    if (auto it = Held().ports.find(port); it != Held().ports.end()) {
        it->second.PutBack(port);
        Held().ports.erase(it);
    }
    // Closed last, still under the lock: the system may reuse the handle's value at once, and a
    // HoldPort for it must not meet the old entry.
    ClosePort(port);
}

void ReleaseAllPortsForExit()
{
    Held().mutex.lock(); // kept until the process ends
    for (auto& [port, held] : Held().ports)
        held.PutBack(port);
    Held().ports.clear();
    ReleaseAllClaimsForExit();
}
