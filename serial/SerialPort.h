#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "serial/PortList.h"
#include "serial/SerialLine.h"

// The one channel to the device: a serial port opened at 8N1 and a given baud
// rate, with millisecond time limits on reads.
//
// Result codes: 1 success, 4 a write transferred nothing, 5 the port is not
// open or cannot be opened (FindDevice: the device was not found), 6 the port
// list is empty (FindDevice only), 7 baud rate 0 (Open only).
//
// One read of n bytes (the unit the read loops repeat) ends when all n bytes
// came, when no further byte came for 50 ms after a byte, or after
// 10 * n + 50 ms, with whatever came. Every wait blocks in the kernel; a port
// that is closed or has vanished sleeps out the time limit instead of spinning.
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

    // Opens the port by path (exclusively: a second open of the same port, from
    // this or another process, fails) and asks its driver for low latency
    // (LowLatencyRequest). Close puts back that flag and the line settings as
    // the open found them, so that a port left by the device search is as
    // another program had it (HeldPorts). A port already open is closed first.
    // Baud rate 0 gives 7 after the open attempt; a descriptor obtained stays
    // open until the next Open or Close.
    int Open(const std::string& portName, uint32_t baudRate) override;
    // Discards pending input and closes; harmless when closed.
    void Close() override;
    // Waits at most limitMs for one byte; on failure *byte is left unchanged.
    bool ReadByte(uint32_t limitMs, uint8_t* byte) override;
    // Waits at most limitMs for a read of up to count bytes. True as soon as
    // one read brought at least one byte; those k bytes replace the first k
    // places of buf, the rest keep their contents.
    bool ReadBytes(uint32_t limitMs, uint8_t* buf, uint32_t count) override;
    // Reads and throws away whatever arrives until limitMs have passed. Unlike
    // the reads it ends when its own limit has passed, not at the end of a
    // read unit; a port that is closed or has vanished sleeps out the limit.
    void DiscardInputFor(uint32_t limitMs) override;
    // Write all bytes within 10 * n + 50 ms. Result: the count written, 4 when
    // nothing was written, 5 when no port is open.
    int WriteByte(uint8_t byte) override;
    int WriteBytes(const uint8_t* buf, uint32_t count) override;
    // Discards buffered input. Bytes already written are never dropped.
    void Purge() override;
    bool IsOpen() const { return m_hComm >= 0; }
    std::string LastPort() const override { return m_szLastPort; }

    // Searches the port list (last port first) for the beacon byte; see the
    // result codes above.
    int FindDevice(uint8_t beacon, uint32_t baudRate, int tries) override;
    // The search's probe on one port: opens it at baudRate, listens for the
    // beacon byte with the search's tries, and closes it. Sends nothing, so the
    // device goes on beaconing. True when the beacon came.
    bool HearsBeacon(const std::string& portName, uint8_t beacon, uint32_t baudRate, int tries);

    // Replaces the list the search walks (tests, the simulated device, --port).
    void SetPortListSource(PortListSource source);
    // errno of the last failed open (0 when the last open succeeded): EACCES no
    // permission, EBUSY or EWOULDBLOCK held by another program, ENOENT no such
    // port, ENOTTY not a serial port.
    int LastOpenError() const { return m_nLastOpenErrno; }
    // The ports the last search could not open because another program
    // holds them.
    const std::vector<std::string>& PortsInUse() const { return m_portsInUse; }

    std::vector<std::string> m_szPortList;
    std::string m_szLastPort;

private:
    int OpenDescriptor(const std::string& path);
    void ConfigureLine(uint32_t baudRate);
    // One read of up to count bytes under the time-out rules above. Returns
    // the count read (0 on time-out), or -1 when the port is closed or gone.
    int ReadOnce(uint8_t* buf, uint32_t count);
    // Sleeps until limitMs have passed since start (a tick reading).
    static void SleepRest(uint32_t start, uint32_t limitMs);
    bool ListenForBeacon(uint8_t beacon, int tries);
    // The search's open of one port; notes a port another program holds.
    bool OpenToListen(const std::string& portName, uint32_t baudRate);

    int m_hComm = -1;
    int m_nLastOpenErrno = 0;
    std::vector<std::string> m_portsInUse;
    PortListSource m_portListSource;
};
