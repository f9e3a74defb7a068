#pragma once
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "serial/PortWatch.h"

// What wakes a PortWatch's wait. Each platform's file (PortWatch_linux.cpp,
// PortWatch_win32.cpp) makes its own kind.
class PortWatch::Signals {
public:
    virtual ~Signals() = default;
    // Returns on a notice of a change, on Wake, after the options' lookAgain
    // or after limit, whichever comes first.
    virtual void Wait(std::chrono::milliseconds limit) = 0;
    virtual void Wake() = 0;

    // The platform's signals for a watch of paths (the system's ports when
    // empty).
    static std::unique_ptr<Signals> Make(const std::vector<std::string>& paths, const PortWatchOptions& options);
};

// Signals without any notice from the system: a wait ends on Wake or when it
// is time to look again.
std::unique_ptr<PortWatch::Signals> MakeLookAgainSignals(std::chrono::milliseconds lookAgain);
