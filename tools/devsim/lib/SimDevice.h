#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The simulated device: the device side of every exchange, spoken over a
// pseudo-terminal. It reads the line settings the host gives the port (the
// master sees them), beacons 0xFD every 10-20 ms while the host has the port
// at 4800 baud, takes the found reply, and serves one session at 115200 baud.
// It keeps everything it receives and can be told to misbehave.
namespace devsim {

// Where a fault strikes. The step names follow the order of an exchange.
enum class Step {
    Handshake,   // the "SYN" reply of a session
    Answer,      // the reply word to a command ("DAT", "N3D", "MZD", "M0@", "SYN" to "UMV", "RDY" to "DBW")
    Data,        // the version or date word of a query
    Echo,        // the ACK/NAK after the host's echo of a query's data
    Ready,       // "RDY" after the phase command's ACK, or after "SYN" in the sound phase
    Announce,    // the echo of an announcement (firmware count, sound count, database key/date/count)
    AnnounceAck, // the byte after the announcement's ACK (firmware and sound)
    BlockNumber, // the reply to a firmware block number
    Block,       // the reply to a firmware block, sound packet or database packet
    Erase,       // the erase wait after "CLR" (busy bytes, then ACK)
    EndReady,    // "RDY" to the database phase's "END" before the packets
    End,         // the reply to the closing "END"
};

enum class FaultKind {
    Silent,          // say nothing at that step
    WrongWord,       // a different reply word (or a wrong echo)
    Refuse,          // NAK instead of ACK
    ShortReply,      // only the first byte of the reply
    VersionZero,     // version number 0 in a version word
    BadDate,         // a date word that fails the checks (20131231)
    StrayByteBefore, // one stray byte before the reply (the RD "RDY")
    Vanish,          // the port disappears at that step (the device is unplugged)
};

struct Fault {
    std::string command; // the exchange's command word ("UIV", "DUI", "UMV", "DBW", "VVR", ...); "*" for any
    Step step = Step::Answer;
    FaultKind kind = FaultKind::Silent;
    int times = 1;       // how often it fires before it is used up; -1 = always
    int index = -1;      // block or packet index it applies to; -1 = any
};

struct Config {
    uint8_t model = 3;
    uint16_t uiVersion = 5;
    uint16_t rdVersion = 6;
    uint16_t gpsVersion = 7;
    uint16_t soundVersion = 3;
    uint32_t dbDate = 20190522;
    bool beacon = true;      // false: a device that never beacons
    bool mute = false;       // true: beacons but answers nothing after the found reply
    bool paced = false;      // pace output at the line rate of the baud rate in use
    uint32_t turnaroundMs = 0; // extra delay before each reply when paced
    int eraseBusyBytes = 3;  // bytes other than ACK sent during the erase wait
    uint32_t eraseByteGapMs = 20;
};

// What the device has received, in the device's form.
struct Received {
    std::vector<uint8_t> ui, rd, gps, sound, database;
    uint16_t databaseKeyWord = 0;
    uint32_t databaseDate = 0;
    std::vector<std::string> commands; // every command word in order ("UIV", "DUI", "END", ...)
    uint64_t bytesIn = 0, bytesOut = 0;  // on the wire, session bytes and beacons
    uint64_t turnarounds = 0;          // replies sent after host input
};

class SimDevice {
public:
    explicit SimDevice(Config config = {});
    ~SimDevice();
    SimDevice(const SimDevice&) = delete;
    SimDevice& operator=(const SimDevice&) = delete;

    // Creates the pseudo-terminal and starts the device's thread.
    bool Start();
    void Stop();
    // A stable path for the host (a symbolic link to the pty slave that
    // survives Unplug/Plug).
    std::string PortPath() const;

    void AddFault(const Fault& fault);
    void ClearFaults();
    void SetConfig(const Config& config);
    Config GetConfig() const;

    // Stop or resume beaconing; make the port vanish and come back.
    void SetBeaconing(bool on);
    void Unplug();
    void Plug();

    Received GetReceived() const;
    void ClearReceived();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace devsim
