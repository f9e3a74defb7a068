/*
 * Switches on one driver flag by reading the settings, adding the bit and writing them back;
 * m_applied records whether that write succeeded.
 */
#include "serial/LowLatency.h"

#include <linux/serial.h>
#include <sys/ioctl.h>

int LowLatencyRequest::SystemIoctl(int fd, unsigned long request, serial_struct* settings)
{
    return ::ioctl(fd, request, settings);
}

void LowLatencyRequest::Apply(int fd)
{
    m_applied = false;
    serial_struct settings{};
    // A flag already set leaves m_applied false, so Restore won't clear what was there before
    // Apply.
    if (m_call(fd, TIOCGSERIAL, &settings) != 0 || (settings.flags & ASYNC_LOW_LATENCY))
        return;
    settings.flags |= ASYNC_LOW_LATENCY;
    m_applied = m_call(fd, TIOCSSERIAL, &settings) == 0;
}

// Reads the settings afresh, so that only the flag changes back.
void LowLatencyRequest::Restore(int fd)
{
    if (!m_applied)
        return;
    m_applied = false;
    serial_struct settings{};
    if (m_call(fd, TIOCGSERIAL, &settings) != 0)
        return;
    settings.flags &= ~ASYNC_LOW_LATENCY;
    m_call(fd, TIOCSSERIAL, &settings);
}
