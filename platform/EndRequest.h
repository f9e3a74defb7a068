#pragma once
#include <functional>

// The requests from outside to end the program: on Linux SIGINT (Ctrl-C),
// SIGTERM and SIGHUP (the terminal went away), which are blocked in the
// calling thread and in every thread it starts from then on, and waited for
// on a thread of its own; on Windows the console's Ctrl-C, Ctrl-Break and
// close events, which come on a thread the system starts.

// Which request came.
enum class EndRequestKind {
    Interrupt, // Ctrl-C (SIGINT)
    Terminate, // SIGTERM, SIGHUP; on Windows Ctrl-Break, the console closing, log-off, shut-down
};

// The first request runs onRequest on that thread, which must end the
// program. Call once, before any other thread is started.
void OnEndRequest(std::function<void()> onRequest);

// Each request runs onRequest on that thread, with which request it is; when
// onRequest returns, the next request is waited for. A Terminate must end the
// program: on Windows the system ends it soon after the handler returns.
// Call once (instead of OnEndRequest), before any other thread is started.
void OnEachEndRequest(std::function<void(EndRequestKind kind)> onRequest);
