#include "serial/HeldPorts.h"

#include <map>
#include <mutex>
#include <optional>

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "serial/LowLatency.h"

namespace {

struct HeldPort {
    std::optional<termios> settings; // as found; empty when they could not be read
    LowLatencyRequest lowLatency;
};

struct Table {
    std::mutex mutex;
    std::map<int, HeldPort> ports;
};

Table& Held()
{
    static auto* table = new Table; // never destroyed: an interrupt may use it while the program ends
    return *table;
}

// TCSADRAIN: the bytes still on their way out leave at the speed they were
// written at, before the speed changes back.
void PutBack(int fd, HeldPort& port)
{
    if (port.settings)
        tcsetattr(fd, TCSADRAIN, &*port.settings);
    port.lowLatency.Restore(fd);
    ioctl(fd, TIOCNXCL);
}

} // namespace

void HoldPort(int fd)
{
    HeldPort port;
    termios settings{};
    if (tcgetattr(fd, &settings) == 0)
        port.settings = settings;
    std::lock_guard lock(Held().mutex);
    ioctl(fd, TIOCEXCL);
    port.lowLatency.Apply(fd);
    Held().ports[fd] = port;
}

void LetGoOfPort(int fd)
{
    std::lock_guard lock(Held().mutex);
    if (auto it = Held().ports.find(fd); it != Held().ports.end()) {
        PutBack(fd, it->second);
        Held().ports.erase(it);
    }
    close(fd);
}

void ReleaseAllPortsForExit()
{
    Held().mutex.lock(); // kept until the process ends
    for (auto& [fd, port] : Held().ports)
        PutBack(fd, port);
    Held().ports.clear();
}
