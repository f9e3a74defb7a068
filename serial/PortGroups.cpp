/*
 * Groups port names by device in one pass, comparing each with the groups made so far.
 */
#include "serial/PortGroups.h"

#include <optional>

#include "serial/PortInfo.h"

std::vector<PortNames> GroupByDevice(const std::vector<std::string>& ports)
{
    std::vector<PortNames> groups;
    // Runs parallel to groups: identities[i] belongs to groups[i], so both grow together.
    std::vector<std::optional<std::string>> identities;
    for (const auto& port : ports) {
        const std::optional<std::string> identity = PortIdentity(port);
        std::size_t i = 0;
        // Names without an identity match only by equal text, so two missing ports stay apart.
        while (i < groups.size() && groups[i].port != port && !(identity && identities[i] == identity))
            ++i;
        if (i == groups.size()) {
            groups.push_back({port, {}});
            identities.push_back(identity);
        } else if (groups[i].port != port) {
            // For A, a link to A, then A again, only the link is added here.
            groups[i].alsoNamed.push_back(port);
        }
    }
    return groups;
}

std::vector<std::string> OneNamePerDevice(const std::vector<std::string>& ports)
{
    std::vector<std::string> names;
    for (const auto& group : GroupByDevice(ports))
        names.push_back(group.port);
    return names;
}
