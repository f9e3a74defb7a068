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

// FlushFileBuffers waits for the driver's output to leave. It is asked only
// when the driver says it holds output: Wine's takes it as "discard the
// output" (tcflush), which would drop bytes the device has not read yet.
void WaitForOutputToLeave(PortHandle port)
{
    COMSTAT status{};
    DWORD errors = 0;
    if (ClearCommError(AsHandle(port), &errors, &status) && status.cbOutQue == 0)
        return;
    FlushFileBuffers(AsHandle(port));
}

void DropUnsentOutput(PortHandle port)
{
    PurgeComm(AsHandle(port), PURGE_TXABORT | PURGE_TXCLEAR);
}

PortHandle DuplicatePort(PortHandle port)
{
    HANDLE copy = nullptr;
    const HANDLE process = GetCurrentProcess();
    if (!DuplicateHandle(process, AsHandle(port), process, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return kNoPort;
    return reinterpret_cast<PortHandle>(copy);
}
