#pragma once
#include <functional>

// The requests from outside to end the program: on Linux SIGINT (Ctrl-C),
// SIGTERM and SIGHUP (the terminal went away), which are blocked in the
// calling thread and in every thread it starts from then on, and waited for
// on a thread of its own; on Windows the console's Ctrl-C, Ctrl-Break and
// close events, which come on a thread the system starts. The first request
// runs onRequest on that thread, which must end the program.
//
// Call once, before any other thread is started.
void OnEndRequest(std::function<void()> onRequest);
