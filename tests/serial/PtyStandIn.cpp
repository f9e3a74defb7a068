/*
 * Plays the device end of a serial line on a pseudo-terminal's master, while the code under test
 * opens the slave by path. The constructor makes the line raw and then starts watching for opens;
 * after that, bytes travel through the master, and queued input and settings are observed through
 * the slave descriptor kept here. The descriptors are non-blocking, so waiting is done with poll
 * or short sleeps against a fixed deadline.
 */
#include "PtyStandIn.h"

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace {

std::chrono::nanoseconds ThreadCpuTime()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

void MakeRaw(int fd)
{
    termios tio{};
    if (tcgetattr(fd, &tio) != 0)
        throw std::runtime_error("tcgetattr on pty failed");
    // Raw mode turns off echo, line editing and character translation, so bytes arrive exactly as
    // sent.
    cfmakeraw(&tio);
    // A speed the host never uses, so that the test can tell whether it opened the line.
    cfsetispeed(&tio, B9600);
    cfsetospeed(&tio, B9600);
    tcsetattr(fd, TCSANOW, &tio);
}

} // namespace

PtyStandIn::PtyStandIn()
{
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // The slave stays locked until unlockpt, so this must come before opening it.
    if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0)
        throw std::runtime_error("cannot create pty");
    m_path = ptsname(m_master);
    m_slave = open(m_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_slave < 0)
        throw std::runtime_error("cannot open pty slave");
    MakeRaw(m_master);
    MakeRaw(m_slave);
    // The watch starts after the slave was opened above, so that open is not counted as the
    // host's.
    m_openWatch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_openWatch < 0 || inotify_add_watch(m_openWatch, m_path.c_str(), IN_OPEN) < 0)
        throw std::runtime_error("cannot watch the pty slave");
}

PtyStandIn::~PtyStandIn()
{
    Vanish();
    close(m_slave);
    close(m_openWatch);
}

void PtyStandIn::Send(const std::vector<uint8_t>& bytes)
{
    // A non-blocking write may take only part of the bytes; that counts as a failure.
    if (write(m_master, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error("pty write failed");
}

std::vector<uint8_t> PtyStandIn::ReceiveUpTo(size_t count, std::chrono::milliseconds limit)
{
    std::vector<uint8_t> got;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (got.size() < count) {
        // Rounds down, so with 0.7 ms left the wait ends. The deadline is set once, so slow bytes
        // do not extend it.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd pfd{m_master, POLLIN, 0};
        if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0 || !(pfd.revents & POLLIN))
            break;
        uint8_t chunk[4096];
        const ssize_t n = read(m_master, chunk, sizeof chunk);
        // Chunks are kept whole, so the result can exceed count: asking for 3 with 5 waiting gives
        // 5.
        if (n > 0)
            got.insert(got.end(), chunk, chunk + n);
    }
    return got;
}

std::vector<uint8_t> PtyStandIn::ReceiveFor(std::chrono::milliseconds span)
{
    return ReceiveUpTo(SIZE_MAX, span);
}

bool PtyStandIn::WaitHostInput(std::chrono::milliseconds limit) const
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    do {
        int queued = 0;
        // FIONREAD counts the queued bytes without taking them from the host.
        if (ioctl(m_slave, FIONREAD, &queued) == 0 && queued > 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

termios PtyStandIn::HostSettings() const
{
    // Settings belong to the terminal, not to a descriptor, so this slave descriptor sees what the
    // host set.
    termios tio{};
    tcgetattr(m_slave, &tio);
    return tio;
}

void PtyStandIn::SetHostSettings(const termios& settings)
{
    tcsetattr(m_slave, TCSANOW, &settings);
}

bool PtyStandIn::HostOpened()
{
    alignas(inotify_event) char events[4096];
    bool opened = false;
    // Empties the queue, so the next call reports only later opens.
    while (read(m_openWatch, events, sizeof events) > 0)
        opened = true;
    return opened;
}

std::string SettingsText(const termios& settings)
{
    char text[128];
    std::snprintf(text, sizeof text, "iflag %x oflag %x cflag %x lflag %x speed %u/%u cc ", settings.c_iflag,
                  settings.c_oflag, settings.c_cflag, settings.c_lflag, cfgetispeed(&settings), cfgetospeed(&settings));
    std::string result = text;
    for (cc_t c : settings.c_cc)
        result += std::to_string(c) + ' ';
    return result;
}

void PtyStandIn::Vanish()
{
    // Resetting the descriptor to -1 lets the destructor call this again without a second close.
    if (m_master >= 0)
        close(m_master);
    m_master = -1;
}

CallCost MeasureCall(const std::function<void()>& call)
{
    using namespace std::chrono;
    const auto wallStart = steady_clock::now();
    // Counts the calling thread only; work the call hands to other threads appears in wall time
    // alone.
    const auto cpuStart = ThreadCpuTime();
    call();
    return {duration_cast<milliseconds>(steady_clock::now() - wallStart),
            duration_cast<milliseconds>(ThreadCpuTime() - cpuStart)};
}
