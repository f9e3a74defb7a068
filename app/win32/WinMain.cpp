#include <windows.h>

#include <shellapi.h>

#include <string>

#include "FlashwrightVersion.h"
#include "app/TesselApp.h"
#include "ui/win32/Win32Window.h"

namespace {

constexpr char kUsage[] =
    "usage: flashwright.exe [--help | --version]\n"
    "Opens the Flashwright window: reads a device's model and versions and downloads a package to it.\n"
    "The settings file \"Marvex KZT3_5 Flashwright V1.01.ini\" is kept in the folder the window is started in.\n"
    "\n"
    "  --help      show this text\n"
    "  --version   show the version\n"
    "\n"
    "FLASHWRIGHT_TRACE=FILE writes a trace of the exchanges with the device to FILE.\n"
    "flashwright-cli.exe does the same work in a console.\n";

bool HasArgument(const wchar_t* name)
{
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    bool found = false;
    for (int i = 1; i < count && !found; ++i)
        found = lstrcmpW(arguments[i], name) == 0;
    LocalFree(arguments);
    return found;
}

bool WriteAll(HANDLE output, const std::string& text)
{
    DWORD written = 0;
    return WriteFile(output, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size();
}

// A window program has no console of its own: the answer goes to the output
// it was given (a file, a pipe), else to the console of the program that
// started it, else into a box.
void Answer(const std::string& text)
{
    const HANDLE given = GetStdHandle(STD_OUTPUT_HANDLE);
    if (given && given != INVALID_HANDLE_VALUE && GetFileType(given) != FILE_TYPE_UNKNOWN && WriteAll(given, text))
        return;
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                           OPEN_EXISTING, 0, nullptr);
        const bool written = console != INVALID_HANDLE_VALUE && WriteAll(console, "\n" + text);
        if (console != INVALID_HANDLE_VALUE)
            CloseHandle(console);
        FreeConsole();
        if (written)
            return;
    }
    const std::wstring wide(text.begin(), text.end()); // the texts are ASCII
    MessageBoxW(nullptr, wide.c_str(), L"Flashwright", MB_OK);
}

} // namespace

// The Windows program: the window on Win32 controls. Its own options are
// --help and --version, answered without the window.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    if (HasArgument(L"--help") || HasArgument(L"-h")) {
        Answer(kUsage);
        return 0;
    }
    if (HasArgument(L"--version")) {
        Answer(std::string("flashwright ") + kFlashwrightVersion + "\n" + kFlashwrightLicence + "\n");
        return 0;
    }
    CTesselApp::PutPortsBackOnEndRequest();
    CWin32Window window;
    CTesselApp app;
    app.InitInstance(window, [&window](const std::function<bool()>& onInitDialog) { window.DoModal(onInitDialog); });
    return 0;
}
