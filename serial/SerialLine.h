#pragma once
#include <cstdint>
#include <string>

// The narrow seam the device protocol runs over: what an exchange needs of a
// serial line, and nothing else. CSerialPort implements it on a real port; a
// test may implement it with a scripted line (exact bytes, no clock), and a
// tracing line may wrap another to record what crosses it.
//
// Result codes and time-out rules are CSerialPort's (see SerialPort.h): Open
// and the writes give 1 or the count written on success; reads are true when
// at least one byte came within the limit.
class ISerialLine {
public:
    virtual ~ISerialLine() = default;

    // Opens the named port at a baud rate (the speed is set on open).
    virtual int Open(const std::string& portName, uint32_t baudRate) = 0;
    virtual void Close() = 0;
    virtual bool ReadByte(uint32_t limitMs, uint8_t* byte) = 0;
    virtual bool ReadBytes(uint32_t limitMs, uint8_t* buf, uint32_t count) = 0;
    // Reads and throws away whatever arrives until limitMs have passed.
    virtual void DiscardInputFor(uint32_t limitMs) = 0;
    virtual int WriteByte(uint8_t byte) = 0;
    virtual int WriteBytes(const uint8_t* buf, uint32_t count) = 0;
    // Discards buffered input.
    virtual void Purge() = 0;
    // Searches the ports for the device's beacon: 1 found (LastPort names it),
    // 5 not found, 6 no ports.
    virtual int FindDevice(uint8_t beacon, uint32_t baudRate, int tries) = 0;
    // The port on which the device was last found.
    virtual std::string LastPort() const = 0;
};
