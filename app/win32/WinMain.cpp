#include <windows.h>

#include "app/TesselApp.h"
#include "ui/win32/Win32Window.h"

// The Windows program: the window on Win32 controls. It takes no arguments.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    CTesselApp::PutPortsBackOnEndRequest();
    CWin32Window window;
    CTesselApp app;
    app.InitInstance(window, [&window](const std::function<bool()>& onInitDialog) { window.DoModal(onInitDialog); });
    return 0;
}
