#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "serial/SerialLine.h"

// A line that counts the bytes written through it: what the host has put on
// the line, which the progress rates. The count may be read on any thread.
class CountingLine : public ISerialLine {
public:
    explicit CountingLine(ISerialLine& line) : m_line(line) {}
    uint64_t BytesWritten() const { return m_written; }

    int Open(const std::string& portName, uint32_t baudRate) override { return m_line.Open(portName, baudRate); }
    void Close() override { m_line.Close(); }
    bool ReadByte(uint32_t limitMs, uint8_t* byte) override { return m_line.ReadByte(limitMs, byte); }
    bool ReadBytes(uint32_t limitMs, uint8_t* buf, uint32_t count) override
    {
        return m_line.ReadBytes(limitMs, buf, count);
    }
    void DiscardInputFor(uint32_t limitMs) override { m_line.DiscardInputFor(limitMs); }
    int WriteByte(uint8_t byte) override { return Counted(m_line.WriteByte(byte), 1); }
    int WriteBytes(const uint8_t* buf, uint32_t count) override { return Counted(m_line.WriteBytes(buf, count), count); }
    void Purge() override { m_line.Purge(); }
    int FindDevice(uint8_t beacon, uint32_t baudRate, int tries) override
    {
        return m_line.FindDevice(beacon, baudRate, tries);
    }
    std::string LastPort() const override { return m_line.LastPort(); }

private:
    // A write gives the count written, or an error code (which may look like
    // a count): only a whole write is counted.
    int Counted(int result, uint32_t count)
    {
        if (result == static_cast<int>(count))
            m_written += count;
        return result;
    }

    ISerialLine& m_line;
    std::atomic<uint64_t> m_written{0};
};
