#include "platform/EndRequest.h"

#include <windows.h>

namespace {

// Set once, before the handler; kept until the exit.
std::function<void(EndRequestKind)>* g_onRequest = nullptr;

// Runs on a thread the system starts for the event. Ctrl-C is the
// interrupt; Ctrl-Break, the console window closing, the user logging off
// and the system shutting down end the program as SIGTERM and a hang-up do
// on Linux.
BOOL WINAPI OnConsoleEvent(DWORD event)
{
    (*g_onRequest)(event == CTRL_C_EVENT ? EndRequestKind::Interrupt : EndRequestKind::Terminate);
    return TRUE;
}

} // namespace

void OnEndRequest(std::function<void()> onRequest)
{
    OnEachEndRequest([onRequest = std::move(onRequest)](EndRequestKind) { onRequest(); });
}

void OnEachEndRequest(std::function<void(EndRequestKind kind)> onRequest)
{
    g_onRequest = new std::function<void(EndRequestKind)>(std::move(onRequest));
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}
