#include "platform/EndRequest.h"

#include <csignal>
#include <thread>

#include <pthread.h>

void OnEndRequest(std::function<void()> onRequest)
{
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&signals, signal);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread([signals, onRequest = std::move(onRequest)] {
        int signal = 0;
        sigwait(&signals, &signal);
        onRequest();
    }).detach();
}
