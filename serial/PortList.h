#pragma once
#include <functional>
#include <string>
#include <vector>

// The ordered list of port paths that the device search walks through.
using PortListSource = std::function<std::vector<std::string>()>;

// The host's real serial ports (USB CDC ACM, USB-serial adapters, platform
// ports that exist), as device paths in a stable order.
std::vector<std::string> ListSystemSerialPorts();
