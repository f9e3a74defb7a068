#include "serial/HeldPort.h"

#include "serial/PortDrain.h"

namespace {

HANDLE AsHandle(PortHandle port)
{
    return reinterpret_cast<HANDLE>(port);
}

} // namespace

// The hold is the open's own: the port was opened without sharing, and the
// hold ends with the handle.
HeldPort::HeldPort(PortHandle port)
{
    DCB line{};
    line.DCBlength = sizeof line;
    if (GetCommState(AsHandle(port), &line))
        m_line = line;
    COMMTIMEOUTS timeouts{};
    if (GetCommTimeouts(AsHandle(port), &timeouts))
        m_timeouts = timeouts;
    m_eventCharacter.Apply(AsHandle(port));
}

// The bytes still on their way out leave at the speed they were written at
// (for at most kDrainLimit), before the speed changes back.
void HeldPort::PutBack(PortHandle port)
{
    DrainWithin(port, kDrainLimit);
    m_eventCharacter.Restore(AsHandle(port));
    if (m_line)
        SetCommState(AsHandle(port), &*m_line);
    if (m_timeouts)
        SetCommTimeouts(AsHandle(port), &*m_timeouts);
}

void ClosePort(PortHandle port)
{
    CloseHandle(AsHandle(port));
}
