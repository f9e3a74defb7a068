#include "RawHost.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

RawHost::Bytes Word(const char* word)
{
    return RawHost::Bytes(word, word + std::strlen(word));
}

uint8_t Xor(const RawHost::Bytes& bytes)
{
    uint8_t sum = 0;
    for (uint8_t byte : bytes)
        sum ^= byte;
    return sum;
}

bool RawHost::Open(speed_t baud)
{
    Close();
    m_fd = open(m_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0)
        return false;
    SetBaud(baud);
    tcflush(m_fd, TCIFLUSH); // as the tool's port does after configuring
    return true;
}

void RawHost::SetBaud(speed_t baud)
{
    termios settings{};
    tcgetattr(m_fd, &settings);
    cfmakeraw(&settings);
    settings.c_cflag |= CLOCAL | CREAD;
    cfsetispeed(&settings, baud);
    cfsetospeed(&settings, baud);
    tcsetattr(m_fd, TCSANOW, &settings);
}

void RawHost::Close()
{
    if (m_fd < 0)
        return;
    tcflush(m_fd, TCIFLUSH);
    close(m_fd);
    m_fd = -1;
}

void RawHost::Write(const Bytes& bytes)
{
    size_t done = 0;
    while (m_fd >= 0 && done < bytes.size()) {
        const ssize_t written = write(m_fd, bytes.data() + done, bytes.size() - done);
        if (written > 0) {
            done += static_cast<size_t>(written);
        } else {
            pollfd fds{m_fd, POLLOUT, 0};
            if (poll(&fds, 1, 1000) <= 0 || (fds.revents & (POLLHUP | POLLERR)))
                return;
        }
    }
}

void RawHost::Write(const char* word)
{
    Write(::Word(word));
}

RawHost::Bytes RawHost::Read(size_t count, int limitMs)
{
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds(limitMs);
    Bytes bytes;
    while (m_fd >= 0 && bytes.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0)
            break;
        pollfd fds{m_fd, POLLIN, 0};
        if (poll(&fds, 1, static_cast<int>(left)) <= 0)
            continue;
        uint8_t buffer[2048];
        const ssize_t got = read(m_fd, buffer, std::min(sizeof buffer, count - bytes.size()));
        if (got <= 0)
            break; // hang-up: the device is gone
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    return bytes;
}

bool RawHost::Find()
{
    if (!Open(B4800))
        return false;
    bool beacon = false;
    for (int i = 0; i < 20 && !beacon; ++i)
        beacon = Read(1, 100) == Bytes{0xFD};
    if (!beacon)
        return false;
    Write(Bytes{0xFE, 0xFE, 0xFE});
    return Open(B115200);
}

bool RawHost::Connect()
{
    if (!Find())
        return false;
    Write("SYN");
    return Read(3) == ::Word("SYN");
}

bool RawHost::Command(const char* command, const char* answer)
{
    Write(command);
    if (Read(3) != ::Word(answer))
        return false;
    Write(Bytes{kAck});
    return true;
}

RawHost::Bytes RawHost::End(int limitMs)
{
    Write("END");
    return Read(1, limitMs);
}

RawHost::Bytes RawHost::Query(const char* command, size_t dataLength)
{
    if (!Command(command, "DAT"))
        return {};
    const Bytes data = Read(dataLength);
    Write(data);
    if (Read(1) != Bytes{kAck} || End() != Bytes{kAck})
        return {};
    return data;
}
