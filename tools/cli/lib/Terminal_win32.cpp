/*
 * Does the terminal queries and the writing through the Win32 console and file calls, after
 * StreamHandle has turned the stream's number into a handle.
 */
#include "cli/lib/Terminal.h"

#include <windows.h>

#include "platform/Utf8Path.h"

namespace {

HANDLE StreamHandle(int fd)
{
    // Any number other than kStandardError means standard output here.
    return GetStdHandle(fd == kStandardError ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
}

} // namespace

// Turns the console's escape sequences on where they are off; a console that
// refuses (before Windows 10) is no terminal for the progress line.
bool IsTerminal(int fd)
{
    const HANDLE stream = StreamHandle(fd);
    DWORD mode = 0;
    // GetConsoleMode fails for a file or a pipe, so redirected output is no terminal.
    if (!GetConsoleMode(stream, &mode))
        return false;
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) ||
           SetConsoleMode(stream, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING | ENABLE_PROCESSED_OUTPUT);
}

std::size_t TerminalColumns(int fd)
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(StreamHandle(fd), &info))
        return 80;
    // The edges of srWindow are inclusive, hence the 1: Left 0 and Right 119 make 120 columns. It
    // is the visible window, not the buffer behind it, that is measured.
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    return columns > 0 ? static_cast<std::size_t>(columns) : 80;
}

std::size_t TerminalRows(int fd)
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(StreamHandle(fd), &info))
        return 24;
    const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    return rows > 0 ? static_cast<std::size_t>(rows) : 24;
}

std::string WriteOut(int fd, std::string_view bytes)
{
    const HANDLE stream = StreamHandle(fd);
    while (!bytes.empty()) {
        DWORD written = 0;
        if (!WriteFile(stream, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
            return SystemErrorText(GetLastError());
        // Without this a call that succeeds but takes nothing would repeat forever.
        if (written == 0)
            return "nothing was written";
        bytes.remove_prefix(written);
    }
    return {};
}
