#include "serial/SerialPort.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "serial/HeldPorts.h"
#include "serial/PortClaim.h"
#include "serial/PortOpen.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kReadInterval{50};    // gap after a byte that ends a read
constexpr uint64_t kTimeoutMultiplierMs = 10; // per byte, reads and writes
constexpr uint64_t kTimeoutConstantMs = 50;

Clock::time_point TransferDeadline(Clock::time_point start, uint32_t count)
{
    return start + milliseconds(kTimeoutMultiplierMs * count + kTimeoutConstantMs);
}

// Waits for events on fd until the deadline. Returns the revents, 0 on time-out.
short PollUntil(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        const auto now = Clock::now();
        if (now >= deadline)
            return 0;
        // Round up so that a wait never ends before the deadline.
        const auto waitMs = std::chrono::ceil<milliseconds>(deadline - now).count();
        pollfd pfd{fd, events, 0};
        const int ready = poll(&pfd, 1, static_cast<int>(std::min<int64_t>(waitMs, 60'000)));
        if (ready > 0)
            return pfd.revents;
        if (ready < 0 && errno != EINTR)
            return POLLERR;
    }
}

speed_t SpeedConstant(uint32_t baudRate, bool* known)
{
    static constexpr struct {
        uint32_t baud;
        speed_t speed;
    } kSpeeds[] = {
        {50, B50},           {75, B75},           {110, B110},         {134, B134},
        {150, B150},         {200, B200},         {300, B300},         {600, B600},
        {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
        {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
        {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
        {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
        {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
        {3500000, B3500000}, {4000000, B4000000},
    };
    for (const auto& entry : kSpeeds) {
        if (entry.baud == baudRate) {
            *known = true;
            return entry.speed;
        }
    }
    *known = false;
    return B0;
}

OpenError OpenErrorOf(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENXIO:
    case ENODEV: return OpenError::NoSuchPort;
    case EACCES:
    case EPERM: return OpenError::NoPermission;
    case EBUSY:
#if EWOULDBLOCK != EBUSY
    case EWOULDBLOCK:
#endif
        return OpenError::InUse;
    case ENOTTY: return OpenError::NotSerial;
    default: return OpenError::Failed;
    }
}

} // namespace

// Opens the path raw and non-blocking, and takes it exclusively: flock keeps
// out every other opener that asks for the lock (root included), TIOCEXCL
// (HoldPort) keeps out other programs that are not root. A port another
// program claims (PortClaim) is in use even between its opens.
PortOpening OpenPortExclusively(const std::string& path)
{
    if (ClaimedByAnotherProgram(path))
        return {kNoPort, OpenError::InUse, EBUSY};
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        return {kNoPort, OpenErrorOf(error), error};
    }
    int error = 0;
    if (!isatty(fd))
        error = ENOTTY;
    else if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        error = errno;
    if (error != 0) {
        close(fd);
        return {kNoPort, OpenErrorOf(error), error};
    }
    return {fd, OpenError::None, 0};
}

void CloseOpenedPort(PortHandle port)
{
    close(static_cast<int>(port));
}

// 8 data bits, no parity, one stop bit, no flow control, no line processing.
// As with the port's own driver, a rate the terminal does not know leaves the
// speed as it was; the results are not checked. Then the input is purged.
void CSerialPort::ConfigureLine(uint32_t baudRate)
{
    termios tio{};
    if (tcgetattr(m_hComm, &tio) == 0) {
        cfmakeraw(&tio);
        tio.c_iflag &= ~(IXON | IXOFF | IXANY);
        tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
        tio.c_cflag |= CS8 | CLOCAL | CREAD;
        // With VMIN 1 a read finding no data reports EAGAIN, so 0 means hang-up.
        tio.c_cc[VMIN] = 1;
        tio.c_cc[VTIME] = 0;
        bool known = false;
        const speed_t speed = SpeedConstant(baudRate, &known);
        if (known) {
            cfsetispeed(&tio, speed);
            cfsetospeed(&tio, speed);
        }
        tcsetattr(m_hComm, TCSANOW, &tio);
    }
    Purge();
}

// Only input is discarded: a write returns while its bytes still sit in the
// kernel, and flushing output would drop replies and acknowledgements the
// other side has not read yet.
void CSerialPort::Purge()
{
    if (IsOpen())
        tcflush(m_hComm, TCIFLUSH);
}

int CSerialPort::ReadOnce(uint8_t* buf, uint32_t count)
{
    if (!IsOpen() || count == 0)
        return -1;
    const auto start = Clock::now();
    const auto totalDeadline = TransferDeadline(start, count);
    uint32_t got = 0;
    auto deadline = totalDeadline;
    while (got < count) {
        const short events = PollUntil(m_hComm, POLLIN, deadline);
        if (events == 0)
            break;
        if (!(events & POLLIN))
            return got > 0 ? static_cast<int>(got) : -1; // hung up or failed
        const ssize_t n = read(m_hComm, buf + got, count - got);
        if (n > 0) {
            got += static_cast<uint32_t>(n);
            deadline = std::min(totalDeadline, Clock::now() + kReadInterval);
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            return got > 0 ? static_cast<int>(got) : -1; // end of file or I/O error
        }
    }
    return static_cast<int>(got);
}

void CSerialPort::DiscardInputFor(uint32_t limitMs)
{
    const auto deadline = Clock::now() + milliseconds(limitMs);
    uint8_t scrap[64];
    while (IsOpen()) {
        const short events = PollUntil(m_hComm, POLLIN, deadline);
        if (events == 0)
            return;
        const ssize_t n = (events & POLLIN) ? read(m_hComm, scrap, sizeof scrap) : -1;
        if (n <= 0 && !(n < 0 && (errno == EAGAIN || errno == EINTR)))
            break; // hung up, end of file or an I/O error
    }
    std::this_thread::sleep_until(deadline);
}

uint32_t CSerialPort::ReadWaiting(uint8_t* buf, uint32_t count)
{
    if (!IsOpen() || count == 0)
        return 0;
    const ssize_t n = read(m_hComm, buf, count); // the port is non-blocking
    return n > 0 ? static_cast<uint32_t>(n) : 0;
}

WriteResult CSerialPort::WriteBytes(const uint8_t* buf, uint32_t count)
{
    if (!IsOpen())
        return {0, LineError::NotOpen};
    const auto deadline = TransferDeadline(Clock::now(), count);
    uint32_t sent = 0;
    while (sent < count) {
        const ssize_t n = write(m_hComm, buf + sent, count - sent);
        if (n > 0) {
            sent += static_cast<uint32_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            if (!(PollUntil(m_hComm, POLLOUT, deadline) & POLLOUT))
                break;
        } else {
            break;
        }
    }
    return Written(sent, count);
}
