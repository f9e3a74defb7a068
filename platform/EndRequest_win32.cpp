#include "platform/EndRequest.h"

#include <windows.h>

namespace {

std::function<void()>* g_onRequest = nullptr; // set once, before the handler; kept until the exit

// Runs on a thread the system starts for the event. Ctrl-C and Ctrl-Break
// are the interrupt; the console window closing, the user logging off and
// the system shutting down end the program as a hang-up does on Linux.
BOOL WINAPI OnConsoleEvent(DWORD)
{
    (*g_onRequest)();
    return TRUE;
}

} // namespace

void OnEndRequest(std::function<void()> onRequest)
{
    g_onRequest = new std::function<void()>(std::move(onRequest));
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}
