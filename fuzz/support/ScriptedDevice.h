#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devsim/lib/DevicePty.h"

// A hostile device on a pseudo-terminal: it beacons while the host listens at
// the probe baud rate, and answers every burst of bytes the host writes at
// the link baud rate with the next reply of a script, whatever the host said.
//
// Script encoding (the fuzz input after its first byte), reply by reply: one
// control byte, then its bytes.
//   bits 0-4  reply length, 0 to 31 bytes (0: the device stays silent)
//   bits 5-6  delay before the reply: 0, 5, 30 or 150 ms
//   bit 7     the port vanishes instead of replying; the script ends there
// When the script is used up the device stays silent.
struct ScriptedReply {
    std::vector<uint8_t> bytes;
    uint32_t delayMs = 0;
    bool vanish = false;
};
std::vector<ScriptedReply> DecodeScript(const uint8_t* data, std::size_t size);
std::vector<uint8_t> EncodeScript(const std::vector<ScriptedReply>& script);

// What went over the line during the sessions at the link baud rate.
struct Transcript {
    std::vector<uint8_t> host;         // every session byte the host wrote, in order
    std::vector<std::size_t> sessions; // where in `host` each session began
    struct Sent {
        std::size_t hostCount; // host bytes received when the reply went out
        std::vector<uint8_t> bytes;
    };
    std::vector<Sent> sent;

    // The first byte the device sent after the host byte at index pos had
    // arrived; -1 when it sent nothing more.
    int FirstReplyByteAfter(std::size_t pos) const;
    // The host bytes of session i.
    std::vector<uint8_t> Session(std::size_t i) const;
};

class ScriptedDevice {
public:
    explicit ScriptedDevice(std::vector<ScriptedReply> script);
    ~ScriptedDevice();
    ScriptedDevice(const ScriptedDevice&) = delete;
    ScriptedDevice& operator=(const ScriptedDevice&) = delete;

    // The pseudo-terminal with its link at linkPath, and the device's thread.
    bool Start(const std::string& linkPath);
    // Stops the thread and closes the terminal; the transcript is then final.
    void Stop();
    const Transcript& GetTranscript() const { return m_transcript; }

private:
    void Loop();
    void TakeHostBytes(uint32_t baud);
    void Answer();

    std::vector<ScriptedReply> m_script;
    std::size_t m_next = 0;
    devsim::DevicePty m_line;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    Transcript m_transcript; // the device's thread writes it until Stop

    // Discovery state.
    uint32_t m_lastBaud = 0;
    bool m_searching = false;
    int m_foundBytes = 0;
    int64_t m_foundAtMs = -1;
    int64_t m_lastBeaconMs = -1;
    // The burst being received.
    bool m_burst = false;
    int64_t m_lastByteMs = 0;
};
