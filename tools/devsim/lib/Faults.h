#pragma once
#include <optional>
#include <string>
#include <vector>

#include "devsim/lib/SimDevice.h"
#include "devsim/lib/Wire.h"

namespace devsim {

constexpr uint8_t kAck = 0x06;
constexpr uint8_t kNak = 0x15;

// The faults the device has been told to commit, each until it is used up.
class FaultBook {
public:
    void Add(const Fault& fault);
    void Clear() { m_faults.clear(); }
    // The first fault set for this step of this exchange, used once. An empty
    // command (the handshake, before the command is known) matches any fault.
    std::optional<FaultKind> Take(const std::string& command, Step step, int index);

private:
    std::vector<Fault> m_faults;
};

// The bytes a reply becomes under a fault (no fault: the reply itself).
// Vanish, VanishAfterReply, Late and the data faults (VersionZero, BadDate) leave it as it is:
// the caller acts on those.
Bytes Distort(std::optional<FaultKind> kind, Bytes reply);

} // namespace devsim
