#include "serial/PortWatch.h"

#include <condition_variable>
#include <mutex>

#include "serial/PortList.h"
#include "serial/PortWatchSignals.h"

namespace {

class LookAgainSignals final : public PortWatch::Signals {
public:
    explicit LookAgainSignals(std::chrono::milliseconds lookAgain) : m_lookAgain(lookAgain) {}

    void Wait(std::chrono::milliseconds limit) override
    {
        std::unique_lock lock(m_mutex);
        m_woken.wait_for(lock, std::min(limit, m_lookAgain), [&] { return m_wake; });
        m_wake = false;
    }
    void Wake() override
    {
        {
            const std::lock_guard lock(m_mutex);
            m_wake = true;
        }
        m_woken.notify_all();
    }

private:
    const std::chrono::milliseconds m_lookAgain;
    std::mutex m_mutex;
    std::condition_variable m_woken;
    bool m_wake = false;
};

} // namespace

std::unique_ptr<PortWatch::Signals> MakeLookAgainSignals(std::chrono::milliseconds lookAgain)
{
    return std::make_unique<LookAgainSignals>(lookAgain);
}

PortWatch::PortWatch(std::vector<std::string> paths, const PortWatchOptions& options)
    : m_paths(std::move(paths)), m_signals(Signals::Make(m_paths, options))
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
