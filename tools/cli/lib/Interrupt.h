#pragma once
#include <functional>
#include <list>
#include <string>

// Ctrl-C, SIGTERM and SIGHUP (the terminal went away) during a command; on
// Windows the console's Ctrl-C, Ctrl-Break and close events (OnEndRequest).
// There EndForInterrupt ends the program.
//
// Call before any other thread is started.
void ExitOnInterrupt(const std::string& message);

// As ExitOnInterrupt, except that the first Ctrl-C (SIGINT; on Windows the
// console's Ctrl-C) runs onFirst instead, on the request's thread, and the
// program goes on; a second Ctrl-C, and SIGTERM, SIGHUP, Ctrl-Break or the
// console closing at any time, end it there. onFirst must stay callable until
// the program ends.
//
// Call before any other thread is started.
void ExitOnSecondInterrupt(std::function<void()> onFirst, const std::string& message);

// The end of an interrupted command: puts back every port the program holds
// as it was found and ends their exclusive hold (ReleaseAllPortsForExit: the
// device sees the host go away and beacons again), runs the cleanups
// registered at that moment, ends a progress line left open on a terminal,
// prints text on stderr and exits with 130.
[[noreturn]] void EndForInterrupt(const std::string& text);

// A cleanup the interrupt runs before the program exits (writing out a trace,
// removing temporary files), for as long as the object lives. Declare it after
// what the cleanup uses: once the interrupt has begun, the object's end waits
// for the exit.
class InterruptCleanup {
public:
    explicit InterruptCleanup(std::function<void()> cleanup);
    ~InterruptCleanup();
    InterruptCleanup(const InterruptCleanup&) = delete;
    InterruptCleanup& operator=(const InterruptCleanup&) = delete;

private:
    std::list<std::function<void()>>::iterator m_entry;
};
