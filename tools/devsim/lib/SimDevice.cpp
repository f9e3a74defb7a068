/*
 * Runs the simulated device on its own thread and lets other threads control it. The thread
 * repeats a turn of the session and a wait, while the public methods change the shared state under
 * one mutex and, where the wait must be cut short, signal an eventfd. Start opens the line before
 * it creates the thread, and Stop joins the thread before it closes the line and the eventfd. The
 * device can be started again after Stop.
 */
#include "devsim/lib/SimDevice.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "devsim/lib/DevicePty.h"
#include "devsim/lib/Faults.h"
#include "devsim/lib/Session.h"
#include "devsim/lib/Wire.h"

namespace devsim {
namespace {

// A private folder for the link, removed with the device.
std::string MakePrivateFolder()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/flashwright-devsim-XXXXXX";
    // mkdtemp replaces the six X's in place, so pattern holds the real folder name afterwards.
    if (!mkdtemp(pattern.data()))
        return {};
    return pattern;
}

} // namespace

struct SimDevice::Impl {
    explicit Impl(const Config& initial)
        : config(initial), wire(received), session(config, faults, received, line, wire)
    {
    }

    // The device's thread: one turn of the session, then a wait for the
    // host's bytes, a wake-up call or the session's next moment.
    void Loop();
    // Adds 1 to the eventfd's counter, which makes it readable and ends the wait in Loop. Several
    // calls before the next read merge into one wake-up.
    void Wake() const
    {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t written = write(wakeFd, &one, sizeof one);
    }
    // The caller holds the mutex. linkPath is kept, so Plug can reopen the line under the same
    // path.
    void Unplug()
    {
        line.Close();
        wire.Clear();
        session.Reset();
    }
    void Plug()
    {
        // Does nothing when the line is already open or no start has yet set a path.
        if (line.IsOpen() || linkPath.empty())
            return;
        line.Open(linkPath);
        wire.Clear();
        session.Reset();
    }

    // Members are built in the order declared here and destroyed in reverse: wire needs received,
    // and session refers to config, faults, received, line and wire, so it must come after them.
    mutable std::mutex mutex;
    Config config;
    FaultBook faults;
    Received received;
    DevicePty line;
    Wire wire;
    Session session;

    std::string folder; // private folder holding the link, if one was made
    std::string linkPath;
    int wakeFd = -1;
    bool stopping = false;
    std::thread thread;
};

// Holds the mutex for the whole turn and gives it up only while waiting, which is when the public
// methods get in. The session is therefore never seen halfway through a turn.
void SimDevice::Impl::Loop()
{
    // Paced replies are due to the microsecond; the default timer slack
    // would add up to 50 us to each.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    std::unique_lock<std::mutex> lock(mutex);
    while (!stopping) {
        const Nanos now = SteadyNow();
        session.Run(now);
        // Plugging in comes before NextWake, so the wait is computed from the reopened line.
        if (session.ReplugDue(now))
            Plug();
        const Nanos due = session.NextWake(now);
        Nanos wait = due - now;
        if (config.paced) {
            // A timed wait wakes tens of microseconds late, which a paced
            // line would add to every turnaround: wait until shortly before
            // the moment and spin the rest.
            if (wait <= kSpinBeforeDue) {
                // The spin runs unlocked so that Stop and the setters are not held up. Going back
                // to the loop's head checks stopping again before the next turn.
                lock.unlock();
                while (SteadyNow() < due)
                    std::this_thread::yield();
                lock.lock();
                continue;
            }
            wait -= kSpinBeforeDue;
        }
        pollfd fds[2] = {{wakeFd, POLLIN, 0}, {line.MasterFd(), POLLIN, 0}};
        // An unplugged device has no terminal to watch, so only the first entry, the wake-up
        // descriptor, is polled.
        const nfds_t count = line.IsOpen() ? 2 : 1;
        // Splits nanoseconds into whole seconds and the rest: 1,500,000,000 becomes 1 s and
        // 500,000,000 ns.
        const timespec timeout{static_cast<time_t>(wait / 1'000'000'000), static_cast<long>(wait % 1'000'000'000)};
        lock.unlock();
        // The result is not needed: a timeout, input or a signal each just lead to another turn.
        ppoll(fds, count, &timeout, nullptr);
        // Reading resets the counter to 0; left unread, it would make every later ppoll return at
        // once.
        if (fds[0].revents & POLLIN) {
            uint64_t drained;
            [[maybe_unused]] ssize_t got = read(wakeFd, &drained, sizeof drained);
        }
        lock.lock();
    }
}

SimDevice::SimDevice(Config config) : m_impl(std::make_unique<Impl>(config))
{
}

SimDevice::~SimDevice()
{
    Stop();
}

bool SimDevice::Start()
{
    {
        std::lock_guard<std::mutex> lock(m_impl->mutex);
        // Checked before a folder is made, so a running device keeps the one it has. The lock ends
        // with this block because the other Start takes the same mutex, which is not recursive.
        if (m_impl->thread.joinable())
            return true;
    }
    const std::string folder = MakePrivateFolder();
    if (folder.empty())
        return false;
    m_impl->folder = folder;
    if (Start(folder + "/port"))
        return true;
    rmdir(folder.c_str());
    m_impl->folder.clear();
    return false;
}

bool SimDevice::Start(const std::string& linkPath)
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    if (m_impl->thread.joinable())
        return true;
    m_impl->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_impl->wakeFd < 0)
        return false;
    if (!m_impl->line.Open(linkPath)) {
        // Without a thread nothing else would close the descriptor, so a failed start releases it
        // here.
        close(m_impl->wakeFd);
        m_impl->wakeFd = -1;
        return false;
    }
    m_impl->linkPath = linkPath;
    m_impl->stopping = false;
    m_impl->thread = std::thread([impl = m_impl.get()] { impl->Loop(); });
    return true;
}

// Does nothing when no thread runs, so the destructor may call it after an explicit Stop.
void SimDevice::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_impl->mutex);
        if (!m_impl->thread.joinable())
            return;
        m_impl->stopping = true;
        m_impl->Wake();
    }
    // Joined without the mutex, since Loop must take it again to see stopping and return.
    m_impl->thread.join();
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->Unplug();
    close(m_impl->wakeFd);
    m_impl->wakeFd = -1;
    // rmdir removes only an empty folder, hence the line is closed first. folder is empty when the
    // caller chose the link path.
    if (!m_impl->folder.empty())
        rmdir(m_impl->folder.c_str());
    m_impl->folder.clear();
}

std::string SimDevice::PortPath() const
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return m_impl->linkPath;
}

void SimDevice::AddFault(const Fault& fault)
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->faults.Add(fault);
}

void SimDevice::ClearFaults()
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->faults.Clear();
}

void SimDevice::SetConfig(const Config& config)
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    // Assigned in place because the session holds a reference to this object. The wake-up makes
    // the loop work out its wait from the new settings.
    m_impl->config = config;
    m_impl->Wake();
}

Config SimDevice::GetConfig() const
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return m_impl->config;
}

void SimDevice::SetBeaconing(bool on)
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->config.beacon = on;
    m_impl->Wake();
}

void SimDevice::Unplug()
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->Unplug();
    m_impl->Wake();
}

void SimDevice::Plug()
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->Plug();
    m_impl->Wake();
}

Received SimDevice::GetReceived() const
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return m_impl->received;
}

// Nearest-rank percentile: for 5 samples and p = 50 the rank is ceil(2.5) = 3, so the third
// smallest is returned. Clamping makes p = 0 give the smallest sample, and no samples give 0. The
// vector is taken by value because nth_element reorders it.
int64_t Percentile(std::vector<int64_t> samples, double p)
{
    if (samples.empty())
        return 0;
    const double rank = std::ceil(p / 100.0 * static_cast<double>(samples.size()));
    const size_t index = static_cast<size_t>(std::clamp(rank, 1.0, static_cast<double>(samples.size()))) - 1;
    std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(index), samples.end());
    return samples[index];
}

void SimDevice::ClearReceived()
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->received = Received{};
}

} // namespace devsim
