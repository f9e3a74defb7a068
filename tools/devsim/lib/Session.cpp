#include "devsim/lib/Session.h"

#include <algorithm>
#include <string>

#include "devsim/lib/Exchanges.h"
#include "devsim/lib/HostLimits.h"

namespace devsim {
namespace {

constexpr uint8_t kBeaconByte = 0xFD;
constexpr uint8_t kFoundByte = 0xFE;
constexpr int kFoundReplyLength = 3;
constexpr uint8_t kAnnouncementStart = 0x00;
constexpr size_t kWordLength = 3;
constexpr Nanos kSilence = 300 * kMillis;
// The pause of a found device's beacons: shorter than the 100 ms pause of a
// search between its listing and its listening, so a search that follows a
// found reply hears beacons again.
constexpr Nanos kFoundQuiet = 80 * kMillis;
// Half of the host's 300 ms wait for "RDY".
constexpr Nanos kCommandWait = 150 * kMillis;
// Time enough for a reply written to the terminal to be readable by the host.
constexpr Nanos kReplyReachesHost = 20 * kMillis;
// How often the port's settings are looked at.
constexpr Nanos kLinePoll = 5 * kMillis;

// 10 to 20 ms, varying.
Nanos BeaconGap(unsigned count) { return (10 + (count * 3) % 11) * kMillis; }

} // namespace

Session::Session(Config& config, FaultBook& faults, Received& received, PtyLine& line, Wire& wire)
    : m_config(config), m_faults(faults), m_received(received), m_line(line), m_wire(wire) {}

void Session::Run(Nanos now) {
    m_now = now;
    if (!m_line.IsOpen()) return;
    m_wire.SetPacing(m_config.paced, m_config.turnaroundMs);
    m_wire.SetAdapterLatency(m_config.adapterLatencyMs);
    m_wire.SetAdapterEventChar(m_config.adapterEventChar);
    // The settings are looked at after the bytes are read: a host sets the
    // baud rate before it writes, so the rate seen now is the one the bytes
    // just read were sent at (a host that reopens the port at 115200 baud and
    // sends "SYN" at once is not taken for one still at 4800).
    Bytes input;
    uint8_t buffer[4096];
    while (size_t count = m_line.Read(buffer, sizeof buffer)) input.insert(input.end(), buffer, buffer + count);
    OnBaudRate(m_line.BaudRate());
    m_wire.Take(input.data(), input.size(), now, m_baud);
    uint8_t byte;
    while (m_line.IsOpen() && m_wire.NextByte(now, &byte)) {
        OnByte(byte);
        AfterExchange();
    }
    OnTimers();
    m_wire.Flush(now, m_line);
    // Gone once the host has read the reply: a closing terminal would drop it.
    // (A byte just written takes a moment to reach the host's side at all.)
    if (m_vanishAt && now >= *m_vanishAt && m_line.Unread() == 0) {
        m_vanishAt.reset();
        PullCable();
        AfterExchange();
    }
}

Nanos Session::NextWake(Nanos now) const {
    Nanos next = std::min(now + kLinePoll, m_wire.NextEvent());
    if (m_exchange) next = std::min(next, m_exchange->NextTimer());
    if (InSession() && !Busy()) next = std::min(next, m_lastActivity + kSilence);
    if (AwaitingCommand()) next = std::min(next, m_handshakeAt + kCommandWait);
    if (const std::optional<Nanos> beacon = NextBeacon()) next = std::min(next, *beacon);
    if (m_vanishAt) next = std::min(next, *m_vanishAt);
    if (m_replugAt) next = std::min(next, *m_replugAt);
    return std::max(next, now);
}

std::optional<Nanos> Session::NextBeacon() const {
    if (!m_config.beacon || m_baud != kProbeBaud || InSession()) return std::nullopt;
    if (m_state == State::Found) return std::max(m_nextBeacon, m_foundAt + kFoundQuiet);
    return m_nextBeacon;
}

void Session::Reset() {
    m_state = State::Beaconing;
    m_exchange.reset();
    m_foundBytes = 0;
    m_window.clear();
    m_guessedGps = false;
}

bool Session::ReplugDue(Nanos now) {
    if (!m_replugAt || now < *m_replugAt) return false;
    m_replugAt.reset();
    return true;
}

void Session::PullCable() {
    m_line.Close();
    m_vanished = true;
    if (m_config.replugAfterMs != 0) m_replugAt = m_now + m_config.replugAfterMs * kMillis;
}

std::optional<FaultKind> Session::TakeFault(const std::string& command, Step step, int index) {
    return m_faults.Take(command, step, index);
}

Bytes Session::Send(const Bytes& reply, std::optional<FaultKind> fault, Nanos delay) {
    if (fault == FaultKind::Vanish) {
        PullCable();
        return {};
    }
    Bytes sent = Distort(fault, reply);
    if (!sent.empty() && m_line.IsOpen()) {
        m_lastReplyDue = m_wire.Send(sent, m_now, m_baud, delay);
        m_lastActivity = std::max(m_lastActivity, m_lastReplyDue);
        if (fault == FaultKind::VanishAfterReply)
            m_vanishAt = m_lastReplyDue + kReplyReachesHost;
    }
    return sent;
}

void Session::OnBaudRate(uint32_t baud) {
    if (baud == m_baud) return;
    // A beacon sent just before the host left 4800 baud would reach it as a
    // stray byte at the new rate.
    if (m_baud == kProbeBaud) m_line.DropUnread();
    m_baud = baud;
    if (baud != kProbeBaud) return;
    // The host searches again: whatever was under way is over, and what the
    // device sent that the host never read would only spoil its listening.
    m_wire.Clear();
    m_line.DropUnread();
    Reset();
    m_nextBeacon = m_now;
}

void Session::OnByte(uint8_t byte) {
    m_lastActivity = std::max(m_lastActivity, m_now);
    switch (m_state) {
    case State::Beaconing:
        OnSearchByte(byte);
        break;
    case State::Found:
        OnSearchByte(byte); // a host that searched again and heard a beacon
        m_window.push_back(byte);
        if (m_window.size() > kWordLength) m_window.erase(m_window.begin());
        if (m_window == Word("SYN") && m_baud == kLinkBaud && !m_config.mute) Handshake();
        break;
    case State::Handshaken:
        OnCommandByte(byte);
        break;
    case State::Exchanging:
        if (m_guessedGps && byte != kAnnouncementStart) {
            // Not an announcement: the host was only slow with its command
            // (and purged the "RDY" it did not wait for).
            m_exchange.reset();
            m_state = State::Handshaken;
            OnCommandByte(byte);
            break;
        }
        m_guessedGps = false;
        m_exchange->OnByte(byte);
        break;
    }
}

void Session::OnSearchByte(uint8_t byte) {
    m_foundBytes = byte == kFoundByte ? m_foundBytes + 1 : 0;
    if (m_foundBytes < kFoundReplyLength) return;
    m_foundBytes = 0;
    m_state = State::Found;
    m_foundAt = m_now;
    m_window.clear();
    // Beacons the host did not read before it answered are stale.
    m_line.DropUnread();
}

void Session::Handshake() {
    const Bytes reply = Word("SYN");
    const std::optional<FaultKind> fault = TakeFault("", Step::Handshake, -1);
    if (Send(reply, fault, ReplyDelay(m_config, "", Step::Handshake, reply.size(), fault)) != reply) {
        Reset(); // a spoilt handshake opens no session
        return;
    }
    m_state = State::Handshaken;
    // The wait for the command counts from the moment the reply is out.
    m_handshakeAt = m_lastReplyDue;
    m_window.clear();
}

void Session::OnCommandByte(uint8_t byte) {
    if (m_window.empty() && byte == kAnnouncementStart) {
        StartExchange(MakeGpsWithoutCommand(*this, false));
        m_exchange->OnByte(byte);
        return;
    }
    m_window.push_back(byte);
    if (m_window.size() < kWordLength) return;
    const std::string command(m_window.begin(), m_window.end());
    std::unique_ptr<Exchange> exchange = MakeExchange(command, *this);
    if (!exchange) {
        // The command is the word right after the sync: three bytes that are
        // none are not the start of one (the tail of another exchange and the
        // head of the next could spell a command). The device waits for a
        // sync again, which these bytes may be.
        const Bytes word = std::move(m_window);
        m_window.clear();
        m_state = State::Found;
        for (uint8_t each : word) OnByte(each);
        return;
    }
    m_received.commands.push_back(command);
    StartExchange(std::move(exchange));
    m_exchange->Begin();
}

void Session::StartExchange(std::unique_ptr<Exchange> exchange) {
    m_exchange = std::move(exchange);
    m_state = State::Exchanging;
    m_window.clear();
    m_guessedGps = false;
}

void Session::AfterExchange() {
    if (m_vanished) {
        m_vanished = false;
        m_wire.Clear();
        Reset();
    } else if (m_exchange && m_exchange->Finished()) {
        Reset();
    }
}

void Session::OnTimers() {
    if (m_exchange && m_exchange->NextTimer() <= m_now) {
        m_exchange->OnTimer(m_now);
        AfterExchange();
    }
    // In the order of their deadlines, so that a device that ran late still
    // answers a silent host with "RDY" before it gives up on it.
    if (AwaitingCommand() && m_now - m_handshakeAt >= kCommandWait) {
        StartExchange(MakeGpsWithoutCommand(*this, true));
        m_guessedGps = true;
        AfterExchange();
    }
    if (InSession() && !Busy() && m_now - m_lastActivity >= kSilence) Reset();
    Beacon();
}

void Session::Beacon() {
    const std::optional<Nanos> due = NextBeacon();
    if (!due || !m_line.IsOpen() || m_now < *due) return;
    m_nextBeacon = m_now + BeaconGap(m_beacons++);
    // While an earlier beacon waits unread, another would only fill the
    // host's input with stale bytes.
    if (m_line.Unread() == 0) m_wire.SendNow(kBeaconByte, m_line);
}

} // namespace devsim
