#include "serial/SerialPort.h"

#include <windows.h>

#include <chrono>
#include <thread>

#include "platform/Utf8Path.h"
#include "serial/HeldPorts.h"
#include "serial/PortClaim.h"
#include "serial/PortOpen.h"
#include "serial/PortList.h"

namespace {

using Clock = std::chrono::steady_clock;

// A read of n bytes ends when all came, when more than 50 ms pass after a
// byte, or after 10 * n + 50 ms; a write of n bytes gets 10 * n + 50 ms.
constexpr COMMTIMEOUTS kLineTimeouts{50, 10, 50, 10, 50};
// The sizes asked of the driver for its input and output buffers.
constexpr DWORD kBufferBytes = 4096;

HANDLE AsHandle(PortHandle port)
{
    return reinterpret_cast<HANDLE>(port);
}

// A read that returns at once with what has come, or waits up to waitMs for
// the first byte when nothing has.
COMMTIMEOUTS FirstByteWithin(DWORD waitMs)
{
    return {MAXDWORD, MAXDWORD, waitMs, kLineTimeouts.WriteTotalTimeoutMultiplier,
            kLineTimeouts.WriteTotalTimeoutConstant};
}

OpenError OpenErrorOf(int error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return OpenError::NoSuchPort;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return OpenError::InUse;
    default: return OpenError::Failed;
    }
}

} // namespace

// Opened without sharing, so that a second open of the port, here or in
// another program, fails (and refused while another program claims it,
// PortClaim); with blocking transfers bounded by the port's
// time-outs. A device that answers to no serial settings is no serial port.
PortOpening OpenPortExclusively(const std::string& portName)
{
    if (ClaimedByAnotherProgram(portName))
        return {kNoPort, OpenError::InUse, ERROR_ACCESS_DENIED};
    const HANDLE port = CreateFileW(WideFromUtf8(PortDevicePath(portName)).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        const auto error = static_cast<int>(GetLastError());
        return {kNoPort, OpenErrorOf(error), error};
    }
    DCB line{};
    line.DCBlength = sizeof line;
    if (!GetCommState(port, &line)) {
        const auto error = static_cast<int>(GetLastError());
        CloseHandle(port);
        return {kNoPort, OpenError::NotSerial, error};
    }
    return {reinterpret_cast<PortHandle>(port), OpenError::None, 0};
}

void CloseOpenedPort(PortHandle port)
{
    CloseHandle(AsHandle(port));
}

// The baud rate, 8 data bits, no parity, one stop bit, and as on Linux no
// flow control and nothing done to the bytes: a port that another program
// left with handshaking or abort-on-error would otherwise stall. The
// results are not checked; a port that took none of it shows itself by the
// reads that follow. Then the input is purged, as on Linux; the output is
// not: it may still hold the last bytes the port's previous open wrote (the
// search's found reply), which the device has not read yet.
void CSerialPort::ConfigureLine(uint32_t baudRate)
{
    const HANDLE port = AsHandle(m_hComm);
    DCB line{};
    line.DCBlength = sizeof line;
    GetCommState(port, &line);
    line.BaudRate = baudRate;
    line.ByteSize = 8;
    line.Parity = NOPARITY;
    line.StopBits = ONESTOPBIT;
    line.fBinary = TRUE;
    line.fParity = FALSE;
    line.fOutxCtsFlow = FALSE;
    line.fOutxDsrFlow = FALSE;
    line.fDsrSensitivity = FALSE;
    line.fOutX = FALSE;
    line.fInX = FALSE;
    line.fErrorChar = FALSE;
    line.fNull = FALSE;
    line.fAbortOnError = FALSE;
    SetCommState(port, &line);
    COMMTIMEOUTS timeouts = kLineTimeouts;
    SetCommTimeouts(port, &timeouts);
    SetupComm(port, kBufferBytes, kBufferBytes);
    Purge();
}

// Only input is discarded: a write returns while its bytes may still sit in
// the driver, and clearing the output would drop replies and
// acknowledgements the other side has not read yet.
void CSerialPort::Purge()
{
    if (IsOpen())
        PurgeComm(AsHandle(m_hComm), PURGE_RXABORT | PURGE_RXCLEAR);
}

int CSerialPort::ReadOnce(uint8_t* buf, uint32_t count)
{
    DWORD got = 0;
    if (!IsOpen() || count == 0 || !ReadFile(AsHandle(m_hComm), buf, count, &got, nullptr))
        return -1; // closed, or the port failed or is gone
    return static_cast<int>(got);
}

// Each read waits for the first byte until the limit, so the loop ends at the
// limit and not at the end of a read unit.
void CSerialPort::DiscardInputFor(uint32_t limitMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    uint8_t scrap[64];
    while (IsOpen()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        COMMTIMEOUTS wait = FirstByteWithin(static_cast<DWORD>(left));
        DWORD got = 0;
        if (!SetCommTimeouts(AsHandle(m_hComm), &wait) || !ReadFile(AsHandle(m_hComm), scrap, sizeof scrap, &got, nullptr))
            break; // the port failed or is gone
    }
    if (IsOpen()) {
        COMMTIMEOUTS timeouts = kLineTimeouts;
        SetCommTimeouts(AsHandle(m_hComm), &timeouts);
    }
    std::this_thread::sleep_until(deadline);
}

// The driver's input count says whether anything waits, so the common case
// costs one call; a read that returns at once takes what does.
uint32_t CSerialPort::ReadWaiting(uint8_t* buf, uint32_t count)
{
    DWORD errors = 0;
    COMSTAT status{};
    if (!IsOpen() || count == 0 || !ClearCommError(AsHandle(m_hComm), &errors, &status) || status.cbInQue == 0)
        return 0;
    COMMTIMEOUTS atOnce = FirstByteWithin(0);
    atOnce.ReadTotalTimeoutMultiplier = 0;
    DWORD got = 0;
    if (SetCommTimeouts(AsHandle(m_hComm), &atOnce))
        ReadFile(AsHandle(m_hComm), buf, count, &got, nullptr);
    COMMTIMEOUTS timeouts = kLineTimeouts;
    SetCommTimeouts(AsHandle(m_hComm), &timeouts);
    return got;
}

WriteResult CSerialPort::WriteBytes(const uint8_t* buf, uint32_t count)
{
    if (!IsOpen())
        return {0, LineError::NotOpen};
    DWORD sent = 0;
    if (count > 0)
        WriteFile(AsHandle(m_hComm), buf, count, &sent, nullptr);
    return Written(sent, count);
}
