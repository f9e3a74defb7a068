#include "platform/EndRequest.h"

#include <csignal>
#include <thread>

#include <pthread.h>

void OnEndRequest(std::function<void()> onRequest)
{
    OnEachEndRequest([onRequest = std::move(onRequest)](EndRequestKind) { onRequest(); });
}

void OnEachEndRequest(std::function<void(EndRequestKind kind)> onRequest)
{
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&signals, signal);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread([signals, onRequest = std::move(onRequest)] {
        for (;;) {
            int signal = 0;
            sigwait(&signals, &signal);
            onRequest(signal == SIGINT ? EndRequestKind::Interrupt : EndRequestKind::Terminate);
        }
    }).detach();
}
