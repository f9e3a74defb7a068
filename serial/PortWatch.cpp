#include "serial/PortWatch.h"

#include <condition_variable>
#include <mutex>

#include "serial/PortList.h"

// Without a notice from the system the watch looks again at least this often,
// so that a new port is seen within a second of appearing.
class PortWatch::Signals {
public:
    void Wait(std::chrono::milliseconds limit)
    {
        std::unique_lock lock(m_mutex);
        m_woken.wait_for(lock, std::min(limit, kLookAgain), [&] { return m_wake; });
        m_wake = false;
    }
    void Wake()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_wake = true;
        }
        m_woken.notify_all();
    }

private:
    static constexpr std::chrono::milliseconds kLookAgain{250};
    std::mutex m_mutex;
    std::condition_variable m_woken;
    bool m_wake = false;
};

PortWatch::PortWatch(std::vector<std::string> paths) : m_paths(std::move(paths)), m_signals(std::make_unique<Signals>())
{
}

PortWatch::~PortWatch() = default;

std::vector<std::string> PortWatch::Present() const
{
    if (m_paths.empty())
        return ListSystemSerialPorts();
    std::vector<std::string> present;
    for (const std::string& path : m_paths)
        if (PortExists(path))
            present.push_back(path);
    return present;
}

void PortWatch::WaitForChange(std::chrono::milliseconds limit)
{
    m_signals->Wait(limit);
}

void PortWatch::Wake()
{
    m_signals->Wake();
}
