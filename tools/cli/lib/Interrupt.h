#pragma once
#include <string>

// Ctrl-C and SIGTERM during a command: blocks both signals in the calling
// thread and in every thread it starts from then on, and waits for them on a
// thread of its own. When one comes, that thread ends a progress line left
// open on a terminal, prints message on stderr and exits with 130. Exiting
// closes every port the program holds, which ends their exclusive hold: the
// device sees the host go away and beacons again.
//
// Call before any other thread is started.
void ExitOnInterrupt(const std::string& message);
