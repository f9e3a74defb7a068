#include "cli/lib/Interrupt.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "cli/lib/Terminal.h"
#include "platform/EndRequest.h"
#include "serial/HeldPorts.h"

namespace {

struct Cleanups {
    std::mutex mutex;
    std::list<std::function<void()>> list;
};

Cleanups& Registered()
{
    static auto* cleanups = new Cleanups; // never destroyed: the interrupt may use it while the program ends
    return *cleanups;
}

void RunCleanupsForExit()
{
    Registered().mutex.lock(); // kept until the exit: no cleanup's object ends meanwhile
    for (const auto& cleanup : Registered().list)
        cleanup();
}

} // namespace

InterruptCleanup::InterruptCleanup(std::function<void()> cleanup)
{
    std::lock_guard lock(Registered().mutex);
    m_entry = Registered().list.insert(Registered().list.end(), std::move(cleanup));
}

InterruptCleanup::~InterruptCleanup()
{
    std::lock_guard lock(Registered().mutex);
    Registered().list.erase(m_entry);
}

void ExitOnInterrupt(const std::string& message)
{
    OnEndRequest([text = message + "\n"] { EndForInterrupt(text); });
}

void ExitOnSecondInterrupt(std::function<void()> onFirst, const std::string& message)
{
    // On Windows each request comes on a thread of its own, at once.
    auto interrupted = std::make_shared<std::atomic<bool>>(false);
    OnEachEndRequest([onFirst = std::move(onFirst), text = message + "\n", interrupted](EndRequestKind kind) {
        if (kind == EndRequestKind::Interrupt && !interrupted->exchange(true))
            return onFirst();
        EndForInterrupt(text);
    });
}

void EndForInterrupt(const std::string& text)
{
    ReleaseAllPortsForExit();
    RunCleanupsForExit();
    if (IsTerminal(kStandardOutput))
        WriteOut(kStandardOutput, "\n");
    WriteOut(kStandardError, text);
    std::_Exit(130);
}
