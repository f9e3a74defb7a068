/*
 * Gathers output in a fixed buffer and writes it out when that fills, on a flush and at
 * destruction. After a failed write m_dropping stays set: later output is discarded, yet the
 * buffer is still emptied and success reported, so the stream above does not fail.
 */
#include "cli/lib/StandardOutput.h"

#include <string>
#include <string_view>

#include "cli/lib/Terminal.h"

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
    // WriteOut has just emptied the buffer, so c fits; an eof here asks only for the flush.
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
    if (!m_dropping) {
        const std::string problem =
            ::WriteOut(m_fd, std::string_view(pbase(), static_cast<std::size_t>(pptr() - pbase())));
        if (!problem.empty())
            Drop(problem);
    }
    setp(m_buffer, m_buffer + sizeof m_buffer);
}

void StandardOutputBuffer::Drop(const std::string& problem)
{
    m_dropping = true;
    ::WriteOut(kStandardError,
               "flashwright-cli: cannot write the output (" + problem + "); the command goes on without it\n");
}
