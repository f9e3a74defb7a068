/*
 * Carries out the drain's wait, drop and handle copy with termios and fcntl.
 */
#include "serial/PortDrain.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

void WaitForOutputToLeave(PortHandle port)
{
    tcdrain(static_cast<int>(port));
}

void DropUnsentOutput(PortHandle port)
{
    tcflush(static_cast<int>(port), TCOFLUSH);
}

PortHandle DuplicatePort(PortHandle port)
{
    // Close-on-exec keeps a program started meanwhile from inheriting the copy.
    const int copy = fcntl(static_cast<int>(port), F_DUPFD_CLOEXEC, 0);
    return copy < 0 ? kNoPort : copy;
}
