#include "cli/lib/Interrupt.h"

#include <csignal>
#include <cstdlib>
#include <thread>

#include <pthread.h>
#include <unistd.h>

void ExitOnInterrupt(const std::string& message)
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread([signals, text = message + "\n"] {
        int signal = 0;
        sigwait(&signals, &signal);
        if (::isatty(STDOUT_FILENO) == 1)
            (void)!::write(STDOUT_FILENO, "\n", 1);
        (void)!::write(STDERR_FILENO, text.data(), text.size());
        std::_Exit(130);
    }).detach();
}
