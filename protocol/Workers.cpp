#include "protocol/DeviceProtocol.h"

#include <chrono>

CDeviceProtocol::~CDeviceProtocol()
{
    WaitForWorkers();
}

std::unique_lock<std::timed_mutex> CDeviceProtocol::LockPort()
{
    std::unique_lock lock(m_portMutex, std::defer_lock);
    if (!m_wnd.IsUiThread()) {
        lock.lock();
        return lock;
    }
    while (!lock.try_lock_for(std::chrono::milliseconds(5)))
        m_wnd.PumpEvents();
    return lock;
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
