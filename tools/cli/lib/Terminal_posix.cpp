/*
 * Answers questions about a terminal and writes to a stream through POSIX calls on the descriptor
 * it is given.
 */
#include "cli/lib/Terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

bool IsTerminal(int fd)
{
    return ::isatty(fd) == 1;
}

std::size_t TerminalColumns(int fd)
{
    winsize size{};
    return ::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
}

std::size_t TerminalRows(int fd)
{
    winsize size{};
    return ::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 ? size.ws_row : 24;
}

std::string WriteOut(int fd, std::string_view bytes)
{
    // write may take only part of the bytes, so the loop drops what went and goes on; a call
    // interrupted by a signal is repeated.
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written > 0)
            bytes.remove_prefix(static_cast<std::size_t>(written));
        else if (written == 0 || errno != EINTR)
            return std::strerror(written == 0 ? EIO : errno);
    }
    return {};
}
