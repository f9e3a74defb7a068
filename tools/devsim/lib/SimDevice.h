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
//
// Rules of the device, where the host's side leaves it free:
// - Discovery: beacons go out only while the host has the port at 4800 baud,
//   and not while an earlier beacon still waits unread in the host's input.
//   The found reply (three 0xFE) makes the device found: a session starts
//   when "SYN" then comes at 115200 baud, however long the host takes to
//   reopen the port. A found device pauses its beacons for 80 ms (the host
//   reopens at once, or pauses 100 ms before it listens again), then beacons
//   again while the port stays at 4800 baud, so a host that went on searching
//   hears it; it stays found until a session starts or the host sets the port
//   to 4800 baud again. What the device sent at 4800 baud that the host has
//   not read is dropped when the port leaves that rate. A device that got no
//   found reply ignores "SYN".
// - The command is the three bytes right after the handshake. Three that are
//   no command send the device back to waiting for "SYN" (they may be it):
//   the tail of one exchange and the head of the next never spell a command.
// - Back to beaconing: after each exchange, after 300 ms without a byte from
//   the host in a session (not while the device itself is busy, as in the
//   erase wait), and at once whenever the host sets the port to 4800 baud
//   again.
// - GPS image without "FSW": when no command comes within 150 ms of the
//   handshake, the device takes it as a GPS download without its command and
//   sends "RDY"; an announcement that comes straight after the handshake
//   (first byte 0x00, which starts no command word) is taken the same way,
//   without the "RDY". Faults for this phase name the command "FSW". A
//   command word that comes instead of the announcement is still taken (the
//   host was slow and purged the "RDY").
// - What the device keeps of a phase starts afresh when the phase's packets
//   begin (after its announcements).
// - What a completed phase (its "END" answered with ACK) changes in what the
//   device reports: the UI, RD and GPS versions become Config::uiAfterDownload,
//   rdAfterDownload, gpsAfterDownload when those are not 0 (the device cannot
//   read a version out of an image: the host never sends the trailers; the
//   program's --versions-from reads them from the package file instead); the
//   sound version becomes soundAfterDownload, or when that is 0 the 16-bit
//   value in the first two of the last 12 bytes received (the sound version
//   record in the device's form, which holds when the sound data are whole
//   1024-byte packets); the database date becomes the announced date word.
// - Fault steps: a Step::Handshake fault fires whatever its command (the
//   command is not known yet at the handshake). Faults with an index match
//   only the step of that firmware block (its block number), sound or
//   database packet (its position from 0), or database announcement (0 key
//   word, 1 date word, 2 packet count); index -1 matches every step.
//   Refuse and WrongWord at Step::Erase act on the closing ACK, which the
//   device then sends again one gap later; Silent there stops the erase wait.
// - Fault shapes: WrongWord flips the lowest bit of the reply's last byte
//   ("DAT" becomes "DAU", ACK becomes 0x07, an echo or data word changes);
//   Refuse sends NAK in place of the reply; the stray byte is 0x00. A refused
//   or altered ACK to a block or packet leaves it untaken: the device waits
//   for it again; a doubled ACK takes it, a stray ACK before the NAK does not. A query's echo is checked against the
//   data word the device meant to send (VersionZero and BadDate included). Late sends the reply unchanged, just after
//   the host's time limit for that step has passed; an ACK sent late takes nothing (the host gave up on it).
// - An announcement whose echo went out empty or late is sent again by the
//   host, without a NAK before it: the device then takes the next bytes as
//   the announcement again, whatever their value.
// - Slow answers (Config::latePercent): each reply goes out that share of the
//   host's time limit for its step after the byte that prompted it; in the
//   erase wait each byte comes that share of the limit after the one before.
//   The host's limits, as the device knows them: 100 ms for each step, except
//   300 ms for "RDY" after a firmware command, 1000 ms for a firmware block,
//   a database packet, each erase byte and the database "END", 3000 ms for a
//   sound packet, 1000 ms for the answer to "UMV" and "VVR", and 200 ms for
//   the other steps of those two. At the handshake, where the command is not
//   known yet, a slow answer keeps to the shortest limit (100 ms) and a Late
//   one passes the longest (200 ms).
// - Measurements: at each turnaround the time from a reply reaching the host
//   to the host's next byte (its reaction time); for a refused block number,
//   block or packet, that time is also its resend gap; and for each reply how
//   late the device wrote it (its own wake-up delay).
// - Pacing (Config::paced): the host's bytes count as arriving one after the
//   other at the line rate (10 bits a byte at the port's baud rate), and each
//   reply goes out turnaroundMs after the last byte that prompted it, taking
//   its own line time; so a transfer lasts what it would on a real line.
// - USB-serial adapter (Config::adapterLatencyMs): the device's replies reach
//   the host only at the ticks of the adapter's latency timer (every that
//   many milliseconds of the monotonic clock), or at once when 62 bytes are
//   waiting in it. Beacons pass straight through. With an event character
//   (Config::adapterEventChar), as FTDI's chips have, a byte equal to it
//   releases what the adapter holds at once, but not as the first byte held:
//   FTDI documents that the event character does not fire in the first
//   place of the buffer (AN232B-04), so a lone one-byte reply still waits
//   for the timer.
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
    Silent,           // say nothing at that step
    WrongWord,        // a different reply word (or a wrong echo)
    Refuse,           // NAK instead of ACK
    ShortReply,       // only the first byte of the reply
    VersionZero,      // version number 0 in a version word
    BadDate,          // a date word that fails the checks (20131231)
    StrayByteBefore,  // one stray byte before the reply (the RD "RDY")
    Doubled,          // the reply sent twice (an ACK as 06 06)
    StrayAck,         // an ACK, then NAK in place of the reply
    Vanish,           // the port disappears at that step (the device is unplugged)
    VanishAfterReply, // the reply goes out whole, then the port disappears
    Late,             // the reply, just after the host's time limit for that step
};

struct Fault {
    std::string command; // the exchange's command word ("UIV", "DUI", "UMV", "DBW", "VVR", ...); "*" for any
    Step step = Step::Answer;
    FaultKind kind = FaultKind::Silent;
    int times = 1;  // how often it fires before it is used up; -1 = always
    int index = -1; // block or packet index it applies to; -1 = any

    friend bool operator==(const Fault&, const Fault&) = default;
};

struct Config {
    uint8_t model = 3;
    uint16_t uiVersion = 5;
    uint16_t rdVersion = 6;
    uint16_t gpsVersion = 7;
    uint16_t soundVersion = 3;
    uint32_t dbDate = 20190522;
    bool beacon = true;        // false: a device that never beacons
    bool mute = false;         // true: beacons but answers nothing after the found reply
    bool paced = false;        // pace output at the line rate of the baud rate in use
    uint32_t turnaroundMs = 0; // extra delay before each reply when paced
    int eraseBusyBytes = 3;    // bytes other than ACK sent during the erase wait
    uint32_t eraseByteGapMs = 20;
    uint8_t eraseBusyByte = 0x15; // the byte sent for each of them (NAK)
    // A slow device: each reply goes out this share (percent) of the host's
    // time limit for its step after its prompt; 0 answers at once.
    uint32_t latePercent = 0;
    // A USB-serial adapter's latency timer, in ms; 0: no adapter.
    uint32_t adapterLatencyMs = 0;
    // The adapter's event character (0 to 255); -1: none.
    int adapterEventChar = -1;
    // The versions a completed download of that part installs; 0 keeps the
    // version (sound: 0 reads it from the received sound version record).
    uint16_t uiAfterDownload = 0;
    uint16_t rdAfterDownload = 0;
    uint16_t gpsAfterDownload = 0;
    uint16_t soundAfterDownload = 0;
    // A device a Vanish or VanishAfterReply fault unplugged comes back this
    // many ms later; 0: it stays unplugged.
    uint32_t replugAfterMs = 0;
};

// What the device has received, in the device's form.
struct Received {
    std::vector<uint8_t> ui, rd, gps, sound, database;
    uint16_t databaseKeyWord = 0;
    uint32_t databaseDate = 0;
    // Every command word in order ("UIV", "DUI", "END", ...): the commands
    // after a handshake and the later words of a phase ("SYN" after "UMV",
    // "CLR", "END"); not the handshake's own "SYN".
    std::vector<std::string> commands;
    uint64_t bytesIn = 0, bytesOut = 0; // on the wire, session bytes and beacons
    uint64_t turnarounds = 0;           // replies sent after host input
    // When the host's first byte came, in nanoseconds of the monotonic clock
    // (steady_clock, CLOCK_MONOTONIC, which every process shares); 0: none yet.
    int64_t firstByteNanos = 0;
    // Nanoseconds from a reply reaching the host to the host's next byte, at
    // each turnaround; and the same for each refused item, to its resend.
    std::vector<int64_t> reactionNanos;
    std::vector<int64_t> resendGapNanos;
    // Nanoseconds from each reply's moment (paced: the end of its line time;
    // through an adapter: the timer's tick) to its write to the host being
    // done: the device's own delay, which a paced line adds to the host's.
    std::vector<int64_t> replyLateNanos;
};

// The p-th percentile (0 to 100, nearest rank) of samples; 0 when empty.
int64_t Percentile(std::vector<int64_t> samples, double p);

// Thread rules: the device runs on a thread of its own. Every public method may
// be called from any thread; each takes the device's lock, and Unplug, Plug,
// SetConfig and the fault calls have taken effect when they return.
class SimDevice {
public:
    explicit SimDevice(Config config = {});
    ~SimDevice();
    SimDevice(const SimDevice&) = delete;
    SimDevice& operator=(const SimDevice&) = delete;

    // Creates the pseudo-terminal and starts the device's thread; false when
    // the terminal or the link cannot be made.
    bool Start();
    // The same, with the stable link at linkPath (replaced if it exists)
    // instead of in a private temporary folder.
    bool Start(const std::string& linkPath);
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
