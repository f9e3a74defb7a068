#pragma once
#include <streambuf>
#include <string>

// A stream buffer that writes to a standard stream (standard output, see
// Terminal.h) and outlives its reader: once a write fails (the reader of a
// pipe has gone, EPIPE, with SIGPIPE ignored; a full disk) the rest of the output is dropped and one line
// on stderr says so. The command goes on, so that a download piped into
// `head -1` is not cut short with the device partly written, and its exit
// code is still the command's.
class StandardOutputBuffer : public std::streambuf {
public:
    explicit StandardOutputBuffer(int fd);
    ~StandardOutputBuffer() override;
    StandardOutputBuffer(const StandardOutputBuffer&) = delete;
    StandardOutputBuffer& operator=(const StandardOutputBuffer&) = delete;

protected:
    int_type overflow(int_type c) override;
    int sync() override;

private:
    void WriteOut();
    void Drop(const std::string& problem);

    const int m_fd;
    bool m_dropping = false;
    char m_buffer[4096];
};
