#pragma once
#include <cstddef>
#include <optional>
#include <string>

#include "devsim/lib/SimDevice.h"
#include "devsim/lib/Wire.h"

namespace devsim {

// How long after its prompt the device sends the reply of `length` bytes at
// this step of the exchange `command` ("" at the handshake): the configured
// share of the host's time limit for the step (see SimDevice.h), or, under a
// Late fault, just after the host gave up: the limit, one read of the host's
// port (10 ms a byte and 50 ms, which a limit running out in the middle of it
// still waits for) and a tenth of the limit, at least 20 ms, to spare.
Nanos ReplyDelay(const Config& config, const std::string& command, Step step, size_t length,
                 std::optional<FaultKind> fault);

} // namespace devsim
