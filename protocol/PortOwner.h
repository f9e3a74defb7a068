#pragma once
#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>

#include "serial/DeviceSearch.h"
#include "serial/SerialLine.h"

// The one owner of the line to the device and of the search that finds its
// port. Threads use them only through a lease, and there is at most one lease
// at a time.
//
// Thread rules:
// - Acquire blocks until the line is free; TryAcquire never blocks. Both may be
//   called from any thread.
// - A lease may span several steps (a device search and the version read that
//   follows it) and may be handed to another thread by moving it (the Start
//   Download command takes the line on the interface thread and hands it to
//   the download thread). It ends when it is released or destroyed.
// - Whoever holds a lease is the only user of the line; nothing else of the
//   line's state needs a lock.
// - The end of a lease ends the search's claim on the device's port: other
//   programs may open it again.
// - The release hook runs on the releasing thread after every release, so that
//   an interface thread that waits for the line while it pumps can wake up.
class PortOwner {
public:
    PortOwner(ISerialLine& line, IDeviceSearch& search) : m_line(&line), m_search(&search) {}
    PortOwner(const PortOwner&) = delete;
    PortOwner& operator=(const PortOwner&) = delete;

    class Lease {
    public:
        Lease() = default;
        Lease(Lease&& other) noexcept : m_owner(std::exchange(other.m_owner, nullptr)) {}
        Lease& operator=(Lease&& other) noexcept;
        ~Lease() { Release(); }

        bool Held() const { return m_owner != nullptr; }
        // The leased line and search; only while Held().
        ISerialLine& Line() const { return *m_owner->m_line; }
        IDeviceSearch& Search() const { return *m_owner->m_search; }
        void Release();

    private:
        friend class PortOwner;
        explicit Lease(PortOwner* owner) : m_owner(owner) {}
        PortOwner* m_owner = nullptr;
    };

    Lease Acquire();
    // A held lease when the line is free, else an empty one.
    Lease TryAcquire();
    void SetReleaseHook(std::function<void()> hook);
    // Replaces the line and the search the leases hand out (a tracing line
    // around the port and its search, say). Only while no lease is held.
    void SetLine(ISerialLine& line, IDeviceSearch& search);

private:
    void Release();

    ISerialLine* m_line;
    IDeviceSearch* m_search;
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_held = false;
    std::function<void()> m_releaseHook;
};
