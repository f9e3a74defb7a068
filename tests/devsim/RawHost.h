#pragma once
#include <termios.h>

#include <cstdint>
#include <string>
#include <vector>

#include "devsim/lib/SimDevice.h"

// A bare host on plain termios, for driving the simulated device byte by byte:
// the port opened raw at 8N1, closed with its input discarded, like the
// tool's own port.
class RawHost {
public:
    using Bytes = std::vector<uint8_t>;
    static constexpr uint8_t kAck = 0x06;
    static constexpr uint8_t kNak = 0x15;

    explicit RawHost(std::string path) : m_path(std::move(path)) {}
    ~RawHost() { Close(); }

    bool Open(speed_t baud);
    void Close();
    // Changes the baud rate of the open port.
    void SetBaud(speed_t baud);
    void Write(const Bytes& bytes);
    void Write(const char* word);
    // Reads until count bytes came or limitMs passed.
    Bytes Read(size_t count, int limitMs = 1000);
    int fd() const { return m_fd; }

    // The search: at 4800 baud waits for the beacon and answers it with the
    // found reply; then opens the port at 115200 baud.
    bool Find();
    // Find, then the handshake with "SYN".
    bool Connect();
    // After Connect: the command, its answer accepted with ACK.
    bool Command(const char* command, const char* answer);
    // "END" and the device's one-byte reply (empty when none came).
    Bytes End(int limitMs = 1000);
    // A whole query after Connect: command, "DAT", ACK, the data, its echo
    // and the device's reply to it, "END" and its reply. Returns the data.
    Bytes Query(const char* command, size_t dataLength);

private:
    std::string m_path;
    int m_fd = -1;
};

RawHost::Bytes Word(const char* word);
uint8_t Xor(const RawHost::Bytes& bytes);
