#include "serial/PortDrain.h"

#include <windows.h>

namespace {

HANDLE AsHandle(PortHandle port)
{
    return reinterpret_cast<HANDLE>(port);
}

} // namespace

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
