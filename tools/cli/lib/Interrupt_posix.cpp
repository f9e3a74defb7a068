/*
 * Blocks the three signals, then lets a detached thread wait for one and end the program outside
 * any signal handler.
 */
#include "cli/lib/Interrupt.h"

#include <csignal>
#include <thread>

#include <pthread.h>

void ExitOnInterrupt(const std::string& message)
{
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&signals, signal);
    // Threads inherit this mask, so call this before starting others; an unblocked thread would
    // take the signal's default action.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread([signals, text = message + "\n"] {
        int signal = 0;
        sigwait(&signals, &signal);
        EndForInterrupt(text);
    }).detach();
}
