/*
 * Gives the device a serial port in the form of a pseudo-terminal, whose slave the host opens
 * through a symbolic link. Open builds it in steps and undoes them with Close when one fails.
 * Reading, writing and the baud rate go through the master; counting and dropping unread bytes go
 * through the slave, whose input queue holds them.
 */
#include "devsim/lib/DevicePty.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace devsim {
namespace {

struct BaudEntry {
    speed_t code;
    uint32_t rate;
};

constexpr BaudEntry kBaudTable[] = {
    {B1200, 1200},   {B2400, 2400},     {B4800, 4800},     {B9600, 9600},     {B19200, 19200},   {B38400, 38400},
    {B57600, 57600}, {B115200, 115200}, {B230400, 230400}, {B460800, 460800}, {B921600, 921600},
};

uint32_t RateOf(speed_t code)
{
    for (const BaudEntry& entry : kBaudTable) {
        if (entry.code == code)
            return entry.rate;
    }
    // A speed the table lacks gives 0, the same as settings that cannot be read.
    return 0;
}

bool MakeRaw(int fd)
{
    termios settings{};
    if (tcgetattr(fd, &settings) != 0)
        return false;
    cfmakeraw(&settings);
    return tcsetattr(fd, TCSANOW, &settings) == 0;
}

// Points link at target in one step, so a host never finds the link missing
// while it is replaced.
bool PointLink(const std::string& link, const std::string& target)
{
    const std::string temporary = link + ".new";
    // Removes a leftover of that name, since symlink fails where the name exists.
    unlink(temporary.c_str());
    if (symlink(target.c_str(), temporary.c_str()) != 0)
        return false;
    if (rename(temporary.c_str(), link.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace

DevicePty::~DevicePty()
{
    Close();
}

bool DevicePty::Open(const std::string& linkPath)
{
    Close();
    // O_NONBLOCK keeps Read and Write from waiting, and O_NOCTTY keeps the terminal from becoming
    // the process's controlling one.
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_master < 0)
        return false;
    char slaveName[128] = {};
    if (grantpt(m_master) != 0 || unlockpt(m_master) != 0 || ptsname_r(m_master, slaveName, sizeof slaveName) != 0) {
        Close();
        return false;
    }
    m_slave = open(slaveName, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // Raw from the start: a cooked slave would echo the device's own bytes.
    if (m_slave < 0 || !MakeRaw(m_slave) || !PointLink(linkPath, slaveName)) {
        Close();
        return false;
    }
    // Set last: when a step above fails, Close finds m_link empty and leaves alone whatever
    // linkPath names.
    m_link = linkPath;
    return true;
}

void DevicePty::Close()
{
    if (!m_link.empty())
        unlink(m_link.c_str());
    m_link.clear();
    if (m_slave >= 0)
        close(m_slave);
    if (m_master >= 0)
        close(m_master);
    // With m_link cleared too, a second Close, such as the destructor's, does nothing.
    m_slave = m_master = -1;
}

uint32_t DevicePty::BaudRate() const
{
    termios settings{};
    if (m_master < 0 || tcgetattr(m_master, &settings) != 0)
        return 0;
    return RateOf(cfgetospeed(&settings));
}

size_t DevicePty::Read(uint8_t* buffer, size_t size)
{
    if (m_master < 0)
        return 0;
    const ssize_t count = read(m_master, buffer, size);
    // With nothing to read, the non-blocking read fails, and that counts as 0 bytes like any other
    // error.
    return count > 0 ? static_cast<size_t>(count) : 0;
}

void DevicePty::Write(const uint8_t* data, size_t size)
{
    if (m_master < 0 || size == 0)
        return;
    ssize_t written;
    // Only an interrupted call is repeated. After a partial write the rest is not tried again,
    // which is how bytes are dropped when the input is full.
    do {
        written = write(m_master, data, size);
    } while (written < 0 && errno == EINTR);
}

int DevicePty::Unread() const
{
    int count = 0;
    if (m_slave < 0 || ioctl(m_slave, FIONREAD, &count) != 0)
        return 0;
    return count;
}

void DevicePty::DropUnread()
{
    if (m_slave >= 0)
        tcflush(m_slave, TCIFLUSH);
}

} // namespace devsim
