#pragma once
// The bare exchange: what a turnaround costs on this machine with no tool in
// it. Two plain loops answer each other over a pseudo-terminal: the device's
// side sends one byte at a paced moment, kept the way the simulated device
// keeps it (a timed wait, then a short spin), and times how long the host's
// answer takes to reach it; the host's side waits for that byte and answers
// with a packet's worth of bytes, the three system calls the tool makes at
// each turnaround. The host's reaction measured here is the least a host
// can show on this machine, at that moment.
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "devsim/lib/Wire.h"

namespace bench {

// The device's side, on a pseudo-terminal of its own.
class BareDevice {
public:
    BareDevice()
    {
        m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128] = {};
        if (m_master >= 0 && grantpt(m_master) == 0 && unlockpt(m_master) == 0 &&
            ptsname_r(m_master, name, sizeof name) == 0)
            m_slavePath = name;
    }
    ~BareDevice()
    {
        if (m_master >= 0)
            close(m_master);
    }
    BareDevice(const BareDevice&) = delete;
    BareDevice& operator=(const BareDevice&) = delete;

    // Empty when the pseudo-terminal could not be made.
    const std::string& SlavePath() const { return m_slavePath; }

    // Waits for the host's first byte, then runs the turnarounds: a reply
    // cycle after the host's answer has come whole. Returns the host's
    // reaction at each, in nanoseconds; fewer when the host went away.
    std::vector<int64_t> Run(int rounds, size_t answerSize, int64_t cycleNanos)
    {
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        std::vector<int64_t> reactions;
        uint8_t go = 0;
        if (read(m_master, &go, 1) != 1)
            return reactions;
        std::vector<uint8_t> answer(answerSize);
        const uint8_t ack = 0x06;
        for (int round = 0; round < rounds; ++round) {
            WaitUntil(Now() + cycleNanos);
            if (write(m_master, &ack, 1) != 1)
                break;
            const int64_t sent = Now(); // as the simulated device counts: after its write
            size_t got = 0;
            int64_t first = 0;
            while (got < answerSize) {
                const ssize_t n = read(m_master, answer.data() + got, answerSize - got);
                if (n <= 0)
                    return reactions;
                if (got == 0)
                    first = Now();
                got += static_cast<size_t>(n);
            }
            reactions.push_back(first - sent);
        }
        return reactions;
    }

private:
    static int64_t Now() { return devsim::SteadyNow(); }

    // The simulated device's way of keeping a paced moment.
    static void WaitUntil(int64_t due)
    {
        const int64_t wait = due - devsim::kSpinBeforeDue - Now();
        if (wait > 0) {
            const timespec timeout{static_cast<time_t>(wait / 1'000'000'000), static_cast<long>(wait % 1'000'000'000)};
            ppoll(nullptr, 0, &timeout, nullptr);
        }
        while (Now() < due)
            std::this_thread::yield();
    }

    int m_master = -1;
    std::string m_slavePath;
};

// The host's side: opens the slave raw, sends the go byte, then answers each
// byte that comes with answerSize bytes, rounds times. False when the line
// could not be opened or failed.
inline bool RunBareHost(const std::string& slavePath, int rounds, size_t answerSize)
{
    const int fd = open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    termios settings{};
    bool ok = tcgetattr(fd, &settings) == 0;
    cfmakeraw(&settings);
    ok = ok && tcsetattr(fd, TCSANOW, &settings) == 0;
    const std::vector<uint8_t> answer(answerSize, 0x55);
    const uint8_t go = 0;
    ok = ok && write(fd, &go, 1) == 1;
    for (int round = 0; ok && round < rounds; ++round) {
        pollfd line{fd, POLLIN, 0};
        uint8_t reply = 0;
        ok = poll(&line, 1, 5'000) == 1 && read(fd, &reply, 1) == 1 &&
             write(fd, answer.data(), answer.size()) == static_cast<ssize_t>(answer.size());
    }
    close(fd);
    return ok;
}

} // namespace bench
