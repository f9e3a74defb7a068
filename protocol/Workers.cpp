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
    ++m_nRunningWorkers;
    m_workers.emplace_back([this, body = std::move(body)] {
        body();
        --m_nRunningWorkers;
    });
}

void CDeviceProtocol::WaitForWorkers()
{
    while (m_nRunningWorkers > 0) {
        if (m_wnd.IsUiThread())
            m_wnd.PumpEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::vector<std::thread> finished;
    {
        std::lock_guard guard(m_workersMutex);
        finished.swap(m_workers);
    }
    for (auto& thread : finished)
        thread.join();
}
