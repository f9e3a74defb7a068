/*
 * Works out how long a reply is held back, from a table of the host's time limits by command and
 * step. A normal reply takes a percentage of the limit, and a Late fault goes beyond it.
 */
#include "devsim/lib/HostLimits.h"

#include <algorithm>

namespace devsim {
namespace {

constexpr Nanos kShortestHandshakeLimit = 100 * kMillis;
constexpr Nanos kLongestHandshakeLimit = 200 * kMillis;
constexpr Nanos kLeastSpare = 20 * kMillis;

// The host's time limit for the reply at a step of a known exchange.
Nanos HostLimit(const std::string& command, Step step)
{
    const bool sound = command == "UMV" || command == "VVR";
    const bool firmware = command == "DUI" || command == "RMU" || command == "FSW";
    switch (step) {
    case Step::Answer: return (sound ? 1000 : 100) * kMillis;
    case Step::Ready: return (firmware ? 300 : 200) * kMillis;
    case Step::Block: return (command == "UMV" ? 3000 : 1000) * kMillis;
    case Step::Erase: return 1000 * kMillis;
    case Step::End:
        if (command == "DBW")
            return 1000 * kMillis;
        return (sound ? 200 : 100) * kMillis;
    default: return (sound ? 200 : 100) * kMillis;
    }
}

Nanos ReadUnit(size_t length)
{
    // A 3-byte word gives 10 * 3 + 50 = 80 ms.
    return static_cast<Nanos>(10 * length + 50) * kMillis;
}

} // namespace

Nanos ReplyDelay(const Config& config, const std::string& command, Step step, size_t length,
                 std::optional<FaultKind> fault)
{
    const bool handshake = step == Step::Handshake;
    if (fault == FaultKind::Late) {
        // The handshake has two limits: a late reply must miss even the longest, a normal one is
        // measured against the shortest. A late 3-byte handshake reply waits 200 + 80 + 20 = 300
        // ms.
        const Nanos limit = handshake ? kLongestHandshakeLimit : HostLimit(command, step);
        return limit + ReadUnit(length) + std::max(limit / 10, kLeastSpare);
    }
    const Nanos limit = handshake ? kShortestHandshakeLimit : HostLimit(command, step);
    // Multiplying first keeps the integer division from losing the share: 50 percent of 100 ms is
    // 50 ms.
    return limit * config.latePercent / 100;
}

} // namespace devsim
