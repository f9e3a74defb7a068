#include "ui/services/InterfaceQueue.h"

CInterfaceQueue::CInterfaceQueue() : m_interfaceThread(std::this_thread::get_id())
{
}

bool CInterfaceQueue::OnInterfaceThread() const
{
    return std::this_thread::get_id() == m_interfaceThread;
}

void CInterfaceQueue::Call(const std::function<void()>& fn)
{
    if (OnInterfaceThread()) {
        fn();
        return;
    }
    bool done = false;
    std::function<void()> notify;
    std::unique_lock lock(m_mutex);
    m_requests.push_back({fn, &done});
    // Copied under the lock but called after unlocking, so the callback may use the queue itself
    // without deadlock.
    notify = m_notify;
    m_queued.notify_all();
    lock.unlock();
    if (notify)
        notify();
    lock.lock();
    // The request points at done on this stack, so returning earlier would leave it dangling. The
    // predicate also covers a request finished before the wait began.
    m_finished.wait(lock, [&] { return done; });
}

void CInterfaceQueue::Post(std::function<void()> fn)
{
    if (OnInterfaceThread()) {
        fn();
        return;
    }
    std::function<void()> notify;
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back({std::move(fn), nullptr});
        notify = m_notify;
    }
    m_queued.notify_all();
    if (notify)
        notify();
}

void CInterfaceQueue::Pump()
{
    std::unique_lock lock(m_mutex);
    while (!m_requests.empty()) {
        Request request = std::move(m_requests.front());
        m_requests.pop_front();
        // Unlocked while the function runs, so other threads can queue more; the loop then picks
        // those up too.
        lock.unlock();
        request.fn();
        lock.lock();
        if (request.done) {
            *request.done = true;
            m_finished.notify_all();
        }
    }
}

bool CInterfaceQueue::PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                                std::chrono::milliseconds slice)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        Pump();
        if (done())
            return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return done();
        // The slice bounds how long a change in done() without a wake-up goes unnoticed: with
        // timeout 100 and slice 30, idle waits end near 30, 60, 90 and 100.
        WaitUntil(std::min(deadline, now + slice));
    }
}

void CInterfaceQueue::WaitUntil(std::chrono::steady_clock::time_point until)
{
    std::unique_lock lock(m_mutex);
    m_queued.wait_until(lock, until, [&] { return !m_requests.empty() || m_woken; });
    // The flag stays set until a wait consumes it, so a Wake that comes just before the wait is
    // not lost.
    m_woken = false;
}

void CInterfaceQueue::Wake()
{
    {
        std::lock_guard lock(m_mutex);
        m_woken = true;
    }
    m_queued.notify_all();
}

void CInterfaceQueue::SetNotify(std::function<void()> notify)
{
    std::lock_guard lock(m_mutex);
    m_notify = std::move(notify);
}
