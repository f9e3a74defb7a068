/*
 * Builds the argument list from the process's UTF-16 command line and ignores argv, then sets up
 * the console and streams. The constructor remembers the console's code page in a global because
 * the exit handler takes no parameter.
 */
#include "program/ConsoleProgram.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>

#include "platform/Utf8Path.h"

namespace {

UINT g_consoleCodePage = 0; // as the program found it

// The console belongs to the shell as well: it gets its code page back.
void PutBackConsoleCodePage()
{
    SetConsoleOutputCP(g_consoleCodePage);
}

std::vector<std::string> ArgumentsAsTyped()
{
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    // A failed split gives a null list and so no arguments; index 0 is the program's name.
    for (int i = 1; wide && i < count; ++i)
        arguments.push_back(Utf8FromWide(wide[i]));
    LocalFree(wide);
    return arguments;
}

} // namespace

ConsoleProgram::ConsoleProgram(int, char**) : m_arguments(ArgumentsAsTyped())
{
    g_consoleCodePage = GetConsoleOutputCP();
    // Zero means no code page was found to put back, so the console is left alone.
    if (g_consoleCodePage != 0 && SetConsoleOutputCP(CP_UTF8))
        std::atexit(PutBackConsoleCodePage);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

std::string EnvironmentVariable(const std::string& name)
{
    const wchar_t* value = _wgetenv(WideFromUtf8(name).c_str());
    return value ? Utf8FromWide(value) : "";
}
