#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "serial/SerialLine.h"

// A line that counts the bytes written through it (a download tells each
// part's share from it, and the command line the rate of the whole). The
// count may be read on any thread.
class CountingLine : public ISerialLine {
public:
    explicit CountingLine(ISerialLine& line) : m_line(line) {}
    LineError Open(const std::string& portName, uint32_t baudRate) override { return m_line.Open(portName, baudRate); }
    void Close() override { m_line.Close(); }
    ReadResult ReadByte(uint32_t limitMs, uint8_t* byte) override { return m_line.ReadByte(limitMs, byte); }
    ReadResult ReadBytes(uint32_t limitMs, uint8_t* buf, uint32_t count) override
    {
        return m_line.ReadBytes(limitMs, buf, count);
    }
    void DiscardInputFor(uint32_t limitMs) override { m_line.DiscardInputFor(limitMs); }
    uint32_t ReadWaiting(uint8_t* buf, uint32_t count) override { return m_line.ReadWaiting(buf, count); }
    WriteResult WriteByte(uint8_t byte) override { return Count(m_line.WriteByte(byte)); }
    WriteResult WriteBytes(const uint8_t* buf, uint32_t count) override { return Count(m_line.WriteBytes(buf, count)); }
    void Purge() override { m_line.Purge(); }
    bool Lost() const override { return m_line.Lost(); }

    uint64_t Written() const { return m_written; }

private:
    WriteResult Count(WriteResult result)
    {
        m_written += result.written;
        return result;
    }

    ISerialLine& m_line;
    std::atomic<uint64_t> m_written{0};
};
