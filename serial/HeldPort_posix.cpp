#include "serial/HeldPort.h"

#include <sys/ioctl.h>
#include <unistd.h>

HeldPort::HeldPort(PortHandle port)
{
    const int fd = static_cast<int>(port);
    termios settings{};
    if (tcgetattr(fd, &settings) == 0)
        m_line = settings;
    ioctl(fd, TIOCEXCL);
    m_lowLatency.Apply(fd);
}

// TCSADRAIN: the bytes still on their way out leave at the speed they were
// written at, before the speed changes back.
void HeldPort::PutBack(PortHandle port)
{
    const int fd = static_cast<int>(port);
    if (m_line)
        tcsetattr(fd, TCSADRAIN, &*m_line);
    m_lowLatency.Restore(fd);
    ioctl(fd, TIOCNXCL);
}

void ClosePort(PortHandle port)
{
    close(static_cast<int>(port));
}
