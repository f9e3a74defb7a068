#include "cli/lib/Interrupt.h"

#include <csignal>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <unistd.h>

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
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&signals, signal);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread([signals, text = message + "\n"] {
        int signal = 0;
        sigwait(&signals, &signal);
        ReleaseAllPortsForExit();
        RunCleanupsForExit();
        if (::isatty(STDOUT_FILENO) == 1)
            (void)!::write(STDOUT_FILENO, "\n", 1);
        (void)!::write(STDERR_FILENO, text.data(), text.size());
        std::_Exit(130);
    }).detach();
}
