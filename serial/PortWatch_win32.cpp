#include "serial/PortWatchSignals.h"

// The registry's list of ports is looked at again; no device notifications yet.
std::unique_ptr<PortWatch::Signals> PortWatch::Signals::Make(const std::vector<std::string>&,
                                                             const PortWatchOptions& options)
{
    return MakeLookAgainSignals(options.lookAgain);
}
