#pragma once
#include <cstdint>
#include <string>

// Why an operation on a line did not do all it was asked to.
enum class LineError {
    None,
    CannotOpen,     // Open: no such port, no permission, or not a serial port
    InUse,          // Open: another program holds the port
    NoBaudRate,     // Open: baud rate 0
    NotOpen,        // a write with no port open
    NothingWritten, // a write took none of its bytes within its limit
    CutShort,       // a write took some of its bytes, not all (its limit passed, or the port failed)
    TimedOut,       // a read got no byte within its limit
    PortGone,       // a read found the port gone (hung up by its driver)
};

// "none", "cannot open", "in use", "no baud rate", "not open", "nothing
// written", "cut short", "timed out", "port gone"
const char* LineErrorName(LineError error);

// What a write did: how many bytes went, and why not all of them when not.
struct WriteResult {
    uint32_t written = 0;
    LineError error = LineError::None;

    bool operator==(const WriteResult&) const = default;
};

// What a read did: how many bytes came (they fill the first places of the
// buffer, the rest keep their contents), and why none did when none: NotOpen,
// TimedOut or PortGone. True when any byte came.
struct ReadResult {
    uint32_t got = 0;
    LineError error = LineError::None;

    explicit operator bool() const { return got > 0; }
    bool operator==(const ReadResult&) const = default;
};

// The narrow seam the device protocol runs over: what an exchange needs of a
// serial line, and nothing else. CSerialPort implements it on a real port; a
// test may implement it with a scripted line (exact bytes, no clock), and a
// tracing line may wrap another to record what crosses it. Finding the port
// is not the line's: see DeviceSearch.h.
//
// Time-out rules are CSerialPort's (see SerialPort.h): a read is true when at
// least one byte came within the limit.
class ISerialLine {
public:
    virtual ~ISerialLine() = default;

    // Opens the named port at a baud rate (the speed is set on open).
    virtual LineError Open(const std::string& portName, uint32_t baudRate) = 0;
    virtual void Close() = 0;
    virtual ReadResult ReadByte(uint32_t limitMs, uint8_t* byte) = 0;
    virtual ReadResult ReadBytes(uint32_t limitMs, uint8_t* buf, uint32_t count) = 0;
    // Reads and throws away whatever arrives until limitMs have passed.
    virtual void DiscardInputFor(uint32_t limitMs) = 0;
    // Reads up to count bytes that have already come, waiting for none;
    // returns how many it read (0 when nothing waits or no port is open).
    virtual uint32_t ReadWaiting(uint8_t* buf, uint32_t count) = 0;
    virtual WriteResult WriteByte(uint8_t byte) = 0;
    virtual WriteResult WriteBytes(const uint8_t* buf, uint32_t count) = 0;
    // Discards buffered input.
    virtual void Purge() = 0;
    // Whether the port went away while it was open (its driver hung it up: the
    // cable was pulled), until it is opened again.
    virtual bool Lost() const { return false; }
};
