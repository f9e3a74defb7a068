#pragma once
#include <cstdint>

// Milliseconds from a monotonic clock, truncated to 32 bits. Elapsed time is
// always the unsigned difference of two readings, so the wrap after ~49 days
// is harmless.
namespace serial {
uint32_t MillisecondTick();
} // namespace serial
