#pragma once
#include <cstdint>
#include <string>

#include "serial/PortHandle.h"
#include "serial/SerialLine.h"

// The one channel to the device: a serial port opened at 8N1 and a given baud
// rate, with millisecond time limits on reads. Ports are named as the system
// lists them: a device path on Linux (/dev/ttyUSB0), a COM name on Windows
// (COM3, opened as \\.\COM3).
//
// One read of n bytes (the unit the read loops repeat) ends when all n bytes
// came, when no further byte came for 50 ms after a byte, or after
// 10 * n + 50 ms, with whatever came. Every wait blocks in the system; a port
// that is closed sleeps out the time limit instead of spinning. A read on a
// port that has gone (hung up by its driver) fails at once: no byte can come,
// and the caller learns of the loss without waiting out the step's limit.
//
// Thread rules: the object has no lock. One thread at a time may use it; the
// dialog's port owner (PortOwner) enforces that for its users.
class CSerialPort : public ISerialLine {
public:
    CSerialPort();
    // Closes a port still open, so that its exclusive hold ends with the object.
    ~CSerialPort() override;
    CSerialPort(const CSerialPort&) = delete;
    CSerialPort& operator=(const CSerialPort&) = delete;

    // Opens the port exclusively (a second open of the same port, from this or
    // another process, fails) and enters it among the held ports (HeldPorts),
    // so that Close, or an interrupt, puts back the line settings as the open
    // found them: a port left by the device search is as another program had
    // it. On Linux the driver is also asked for low latency
    // (LowLatencyRequest), and that flag put back too. A port already open is
    // closed first. CannotOpen or InUse when it could not be opened
    // (LastOpenError says why); baud rate 0 gives NoBaudRate after the open
    // attempt, and a port obtained stays open until the next Open or Close.
    LineError Open(const std::string& portName, uint32_t baudRate) override;
    // Discards pending input and closes; harmless when closed.
    void Close() override;
    // Waits at most limitMs for one byte; on failure *byte is left unchanged.
    ReadResult ReadByte(uint32_t limitMs, uint8_t* byte) override;
    // Waits at most limitMs for a read of up to count bytes. Ends as soon as
    // one read brought at least one byte; those k bytes (got) replace the
    // first k places of buf, the rest keep their contents.
    ReadResult ReadBytes(uint32_t limitMs, uint8_t* buf, uint32_t count) override;
    // Reads and throws away whatever arrives until limitMs have passed. Unlike
    // the reads it ends when its own limit has passed, not at the end of a
    // read unit; a port that is closed or has vanished sleeps out the limit.
    void DiscardInputFor(uint32_t limitMs) override;
    uint32_t ReadWaiting(uint8_t* buf, uint32_t count) override;
    // Write all bytes within 10 * n + 50 ms. The result says how many went:
    // NotOpen when no port is open, NothingWritten when none went (a count of
    // 0 included), CutShort when some but not all did.
    WriteResult WriteByte(uint8_t byte) override;
    WriteResult WriteBytes(const uint8_t* buf, uint32_t count) override;
    // Discards buffered input. Bytes already written are never dropped.
    void Purge() override;
    bool IsOpen() const { return m_hComm != kNoPort; }
    bool Lost() const override { return m_lost; }

    // The system's error code of the last failed open (0 when the last open
    // succeeded). On Linux an errno: EACCES no permission, EBUSY or
    // EWOULDBLOCK held by another program, ENOENT no such port, ENOTTY not a
    // serial port. On Windows a GetLastError code: ERROR_ACCESS_DENIED held by
    // another program, ERROR_FILE_NOT_FOUND no such port.
    int LastOpenError() const { return m_nLastOpenError; }

private:
    // The platform's side (the open is OpenPortExclusively's, PortOpen.h).
    // ConfigureLine sets the speed, 8N1, the time-outs and purges.
    void ConfigureLine(uint32_t baudRate);
    // One read of up to count bytes under the time-out rules above. Returns
    // the count read (0 on time-out), or -1 when the port is closed or gone.
    int ReadOnce(uint8_t* buf, uint32_t count);
    // Sleeps until limitMs have passed since start (a tick reading).
    static void SleepRest(uint32_t start, uint32_t limitMs);
    // The result of a write that sent sent of count bytes.
    static WriteResult Written(uint32_t sent, uint32_t count);

    PortHandle m_hComm = kNoPort;
    int m_nLastOpenError = 0;
    bool m_lost = false;
};
