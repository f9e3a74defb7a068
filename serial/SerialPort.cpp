#include "serial/SerialPort.h"

#include <chrono>
#include <thread>

#include "serial/HeldPorts.h"
#include "serial/PortOpen.h"
#include "serial/Tick.h"

// What every platform shares: the order of an open, the read loops and the
// close. The platform's files open, configure, read and write the port.

CSerialPort::CSerialPort() = default;

CSerialPort::~CSerialPort()
{
    Close();
}

LineError CSerialPort::Open(const std::string& portName, uint32_t baudRate)
{
    Close();
    m_lost = false;
    const PortOpening opening = OpenPortExclusively(portName);
    m_nLastOpenError = opening.systemCode;
    m_hComm = opening.port;
    if (IsOpen())
        HoldPort(m_hComm);
    if (baudRate == 0)
        return LineError::NoBaudRate;
    if (!IsOpen())
        return opening.error == OpenError::InUse ? LineError::InUse : LineError::CannotOpen;
    ConfigureLine(baudRate);
    return LineError::None;
}

void CSerialPort::Close()
{
    if (!IsOpen())
        return;
    // Needs the port still open, so it comes before LetGoOfPort.
    Purge();
    LetGoOfPort(m_hComm);
    m_hComm = kNoPort;
}

void CSerialPort::SleepRest(uint32_t start, uint32_t limitMs)
{
    // Unsigned subtraction stays right when the tick count wraps: from 4294967290 to 4 is 10 ms.
    const uint32_t elapsed = GetTickCount() - start;
    if (elapsed < limitMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(limitMs - elapsed));
}

ReadResult CSerialPort::ReadByte(uint32_t limitMs, uint8_t* byte)
{
    return ReadBytes(limitMs, byte, 1);
}

ReadResult CSerialPort::ReadBytes(uint32_t limitMs, uint8_t* buf, uint32_t count)
{
    const uint32_t start = GetTickCount();
    while (GetTickCount() - start < limitMs) {
        const int got = ReadOnce(buf, count);
        if (got > 0)
            return {static_cast<uint32_t>(got), LineError::None};
        if (got < 0) {
            m_lost = IsOpen(); // an open port whose read fails has gone
            if (m_lost)
                return {0, LineError::PortGone};
            SleepRest(start, limitMs);
            return {0, LineError::NotOpen};
        }
    }
    return {0, LineError::TimedOut};
}

WriteResult CSerialPort::WriteByte(uint8_t byte)
{
    return WriteBytes(&byte, 1);
}

WriteResult CSerialPort::Written(uint32_t sent, uint32_t count)
{
    if (sent == 0)
        return {0, LineError::NothingWritten};
    return {sent, sent == count ? LineError::None : LineError::CutShort};
}
