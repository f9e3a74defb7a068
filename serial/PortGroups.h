#pragma once
#include <string>
#include <vector>

// The given port names with the names of one device (the same PortIdentity,
// as /dev/ttyUSB0 and its by-id link, or one path given twice) put together
// under the first of them, in the order given.
struct PortNames {
    std::string port;
    std::vector<std::string> alsoNamed;
};
std::vector<PortNames> GroupByDevice(const std::vector<std::string>& ports);
// The first name of each device.
std::vector<std::string> OneNamePerDevice(const std::vector<std::string>& ports);
