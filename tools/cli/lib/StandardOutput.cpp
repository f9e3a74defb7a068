#include "cli/lib/StandardOutput.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <unistd.h>

StandardOutputBuffer::StandardOutputBuffer(int fd) : m_fd(fd)
{
    setp(m_buffer, m_buffer + sizeof m_buffer);
}

StandardOutputBuffer::~StandardOutputBuffer()
{
    WriteOut();
}

StandardOutputBuffer::int_type StandardOutputBuffer::overflow(int_type c)
{
    WriteOut();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

int StandardOutputBuffer::sync()
{
    WriteOut();
    return 0;
}

void StandardOutputBuffer::WriteOut()
{
    const char* next = pbase();
    while (next < pptr() && !m_dropping) {
        const ssize_t written = ::write(m_fd, next, static_cast<size_t>(pptr() - next));
        if (written > 0)
            next += written;
        else if (written == 0 || errno != EINTR)
            Drop(written == 0 ? EIO : errno);
    }
    setp(m_buffer, m_buffer + sizeof m_buffer);
}

void StandardOutputBuffer::Drop(int error)
{
    m_dropping = true;
    const std::string note = std::string("flashwright-cli: cannot write the output (") + std::strerror(error) +
                             "); the command goes on without it\n";
    (void)!::write(STDERR_FILENO, note.data(), note.size());
}
