#pragma once
#include <memory>
#include <optional>

#include "devsim/lib/DevicePty.h"
#include "devsim/lib/Exchange.h"
#include "devsim/lib/Faults.h"
#include "devsim/lib/Wire.h"

namespace devsim {

constexpr uint32_t kProbeBaud = 4800;
constexpr uint32_t kLinkBaud = 115200;

// The device's side of the line: beaconing, the found reply, the handshake,
// the command word, and the exchange it starts (see the rules in
// SimDevice.h). Not locked: its owner calls it under the device's lock.
class Session : public Link {
public:
    Session(Config& config, FaultBook& faults, Received& received, DevicePty& line, Wire& wire);

    // One turn of the device at now: the port's baud rate, the host's bytes
    // that have arrived, the timers, the replies that are due.
    void Run(Nanos now);
    // When the device must run again at the latest.
    Nanos NextWake(Nanos now) const;
    // Back to beaconing; the exchange under way is forgotten.
    void Reset();
    // True once, when a device a fault unplugged is due to come back
    // (Config::replugAfterMs).
    bool ReplugDue(Nanos now);

    std::optional<FaultKind> TakeFault(const std::string& command, Step step, int index) override;
    Bytes Send(const Bytes& reply, std::optional<FaultKind> fault, Nanos delay) override;
    void MarkRefusal() override { m_wire.MarkRefusal(); }
    Config& DeviceConfig() override { return m_config; }
    Received& Keep() override { return m_received; }
    Nanos Now() const override { return m_now; }

private:
    enum class State {
        Beaconing,  // beacons while the port is at 4800 baud
        Found,      // the found reply came; waiting for "SYN", beaconing at 4800 baud
        Handshaken, // "SYN" answered; waiting for a command
        Exchanging, // an exchange runs
    };

    void OnBaudRate(uint32_t baud);
    void OnByte(uint8_t byte);
    // Counts the bytes of a found reply; the device is found when it is whole.
    void OnSearchByte(uint8_t byte);
    void OnTimers();
    void Handshake();
    void OnCommandByte(uint8_t byte);
    void StartExchange(std::unique_ptr<Exchange> exchange);
    // Ends the exchange when it finished, and the session when the device vanished.
    void AfterExchange();
    void Beacon();
    // The port disappears; the session ends once the exchange returns.
    void PullCable();
    bool Busy() const { return m_exchange && m_exchange->Busy(); }
    bool AwaitingCommand() const { return m_state == State::Handshaken && m_window.empty(); }
    bool InSession() const { return m_state == State::Handshaken || m_state == State::Exchanging; }
    // When the next beacon is due, if one is to go out at all.
    std::optional<Nanos> NextBeacon() const;

    Config& m_config;
    FaultBook& m_faults;
    Received& m_received;
    DevicePty& m_line;
    Wire& m_wire;

    Nanos m_now = 0;
    uint32_t m_baud = 0;
    State m_state = State::Beaconing;
    std::unique_ptr<Exchange> m_exchange;
    int m_foundBytes = 0; // 0xFE in a row
    Bytes m_window;       // the latest bytes, for a word
    Nanos m_lastActivity = 0;
    Nanos m_foundAt = 0;
    Nanos m_handshakeAt = 0;
    Nanos m_lastReplyDue = 0;
    Nanos m_nextBeacon = 0;
    unsigned m_beacons = 0;
    bool m_vanished = false;
    std::optional<Nanos> m_vanishAt; // unplug once the reply that ends there is out
    std::optional<Nanos> m_replugAt;
    bool m_guessedGps = false; // the GPS phase began for want of a command
};

} // namespace devsim
