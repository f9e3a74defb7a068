#pragma once
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// The one way a worker thread asks the interface thread for something. The
// thread that constructs the queue is the interface thread.
//
// Thread rules:
// - Call and Post may be used from any thread; on the interface thread they
//   run the request at once. Requests run on the interface thread in the order
//   they were queued, whether they were called or posted.
// - Call waits until its request has run; Post returns at once (the request
//   must own what it needs).
// - Pump, WaitUntil and PumpUntil run on the interface thread only. WaitUntil
//   sleeps on a condition: it wakes when a request is queued, when Wake is
//   called (from any thread), or when its time has come. PumpUntil pumps and
//   waits in turn.
// - The notify hook runs on the queuing thread after each request is queued
//   (a toolkit's event loop can be woken from it).
class CInterfaceQueue {
public:
    CInterfaceQueue();

    bool OnInterfaceThread() const;
    void Call(const std::function<void()>& fn);
    void Post(std::function<void()> fn);
    // Runs every request queued so far.
    void Pump();
    // Sleeps until a request is queued, Wake is called (since the last
    // wait) or `until` has come.
    void WaitUntil(std::chrono::steady_clock::time_point until);
    // Pumps until done() holds or the timeout passes; done() at the end. Each
    // sleep lasts at most `slice`.
    bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                   std::chrono::milliseconds slice = std::chrono::hours(1));
    void Wake();
    void SetNotify(std::function<void()> notify);

private:
    struct Request {
        std::function<void()> fn;
        bool* done = nullptr; // a Call's flag; null for a Post
    };

    std::thread::id m_interfaceThread;
    std::mutex m_mutex;
    std::condition_variable m_queued;   // a request came, or Wake
    std::condition_variable m_finished; // a called request has run
    std::deque<Request> m_requests;
    bool m_woken = false;
    std::function<void()> m_notify;
};
