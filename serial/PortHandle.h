#pragma once
#include <cstdint>

// An open port as the platform knows it: a file descriptor, or a Windows
// HANDLE (whose invalid value, INVALID_HANDLE_VALUE, is -1 as well).
using PortHandle = std::intptr_t;
inline constexpr PortHandle kNoPort = -1;
