#include "ui/TesselDlg.h"

PortOwner::Lease CTesselDlg::LockPort()
{
    if (!m_wnd.IsUiThread())
        return m_portOwner.Acquire();
    // The window may ask again after the lease is taken: asking must not
    // give it back.
    PortOwner::Lease lease;
    m_wnd.PumpUntil([&] {
        if (!lease.Held())
            lease = m_portOwner.TryAcquire();
        return lease.Held();
    });
    return lease;
}

void CTesselDlg::StartWorker(std::function<void()> body)
{
    std::lock_guard guard(m_workersMutex);
    JoinFinishedWorkers();
    ++m_nRunningWorkers;
    auto finished = std::make_unique<std::atomic<bool>>(false);
    std::thread thread([this, body = std::move(body), done = finished.get()] {
        body();
        *done = true;
        --m_nRunningWorkers;
        m_wnd.Wake();
    });
    m_workers.push_back({std::move(thread), std::move(finished)});
}

void CTesselDlg::JoinFinishedWorkers()
{
    std::erase_if(m_workers, [](Worker& worker) {
        if (!*worker.finished)
            return false;
        worker.thread.join();
        return true;
    });
}

void CTesselDlg::WaitForWorkers()
{
    // On the interface thread the workers' requests are carried out until they
    // have all ended; elsewhere the joins below wait.
    if (m_wnd.IsUiThread())
        m_wnd.PumpUntil([&] { return m_nRunningWorkers == 0; });
    std::lock_guard guard(m_workersMutex);
    for (Worker& worker : m_workers)
        worker.thread.join();
    m_workers.clear();
}
