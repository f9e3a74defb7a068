#include "cli/lib/Interrupt.h"

#include <windows.h>

namespace {

std::string* g_text = nullptr; // what the interrupt prints; set once, before the handler

// Runs on a thread the system starts for the event. Ctrl-C and Ctrl-Break
// are the interrupt; the console window closing, the user logging off and
// the system shutting down end the program as a hang-up does on Linux.
BOOL WINAPI OnConsoleEvent(DWORD)
{
    EndForInterrupt(*g_text);
}

} // namespace

void ExitOnInterrupt(const std::string& message)
{
    g_text = new std::string(message + "\n"); // kept until the exit
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}
