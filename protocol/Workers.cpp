#include "protocol/DeviceProtocol.h"

#include <chrono>

CDeviceProtocol::~CDeviceProtocol()
{
    WaitForWorkers();
}

std::unique_lock<std::timed_mutex> CDeviceProtocol::LockPort()
{
    std::unique_lock lock(m_portMutex, std::defer_lock);
    if (m_portHolder.load() == std::this_thread::get_id())
        return lock; // held already by this thread's CPortHold
    if (!m_wnd.IsUiThread()) {
        lock.lock();
        return lock;
    }
    // try_lock between pumps rather than a timed wait: ThreadSanitizer does
    // not see a mutex taken by a timed wait on the monotonic clock.
    while (!lock.try_lock()) {
        m_wnd.PumpEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return lock;
}

CPortHold::CPortHold(CDeviceProtocol& dlg) : m_dlg(dlg), m_lock(dlg.LockPort())
{
    m_dlg.m_portHolder = std::this_thread::get_id();
}

CPortHold::~CPortHold()
{
    m_dlg.m_portHolder = std::thread::id();
}

void CDeviceProtocol::StartWorker(std::function<void()> body)
{
    std::lock_guard guard(m_workersMutex);
    JoinFinishedWorkers();
    ++m_nRunningWorkers;
    auto finished = std::make_unique<std::atomic<bool>>(false);
    std::thread thread([this, body = std::move(body), done = finished.get()] {
        body();
        --m_nRunningWorkers;
        *done = true;
    });
    m_workers.push_back({std::move(thread), std::move(finished)});
}

void CDeviceProtocol::JoinFinishedWorkers()
{
    std::erase_if(m_workers, [](Worker& worker) {
        if (!*worker.finished)
            return false;
        worker.thread.join();
        return true;
    });
}

void CDeviceProtocol::WaitForWorkers()
{
    while (m_nRunningWorkers > 0) {
        if (m_wnd.IsUiThread())
            m_wnd.PumpEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // No worker runs any more, so every thread is at its end or past it.
    std::lock_guard guard(m_workersMutex);
    for (Worker& worker : m_workers)
        worker.thread.join();
    m_workers.clear();
}
