#include "protocol/PortOwner.h"

#include <utility>

PortOwner::Lease& PortOwner::Lease::operator=(Lease&& other) noexcept
{
    if (this != &other) {
        Release();
        m_owner = std::exchange(other.m_owner, nullptr);
    }
    return *this;
}

void PortOwner::Lease::Release()
{
    // Clearing m_owner first makes a second release do nothing.
    if (PortOwner* owner = std::exchange(m_owner, nullptr))
        owner->Release();
}

PortOwner::Lease PortOwner::Acquire()
{
    std::unique_lock lock(m_mutex);
    m_released.wait(lock, [&] { return !m_held; });
    m_held = true;
    return Lease(this);
}

PortOwner::Lease PortOwner::TryAcquire()
{
    std::lock_guard lock(m_mutex);
    if (m_held)
        return {};
    m_held = true;
    return Lease(this);
}

void PortOwner::SetReleaseHook(std::function<void()> hook)
{
    std::lock_guard lock(m_mutex);
    m_releaseHook = std::move(hook);
}

void PortOwner::SetLine(ISerialLine& line, IDeviceSearch& search)
{
    std::lock_guard lock(m_mutex);
    m_line = &line;
    m_search = &search;
}

void PortOwner::Release()
{
    m_search->ReleaseClaim(); // the lease's holder was the only user of the search
    std::function<void()> hook;
    {
        std::lock_guard lock(m_mutex);
        m_held = false;
        hook = m_releaseHook;
    }
    m_released.notify_all();
    if (hook)
        hook();
}
