#include "devsim/lib/Wire.h"

#include <algorithm>

#include "devsim/lib/SimDevice.h"

namespace devsim {

void Wire::SetPacing(bool paced, uint32_t turnaroundMs) {
    m_paced = paced;
    m_turnaround = static_cast<Nanos>(turnaroundMs) * kMillis;
}

Nanos Wire::ByteTime(uint32_t baud) const {
    if (!m_paced || baud == 0) return 0;
    return 10 * 1'000'000'000LL / baud;
}

void Wire::Take(const uint8_t* data, size_t count, Nanos now, uint32_t baud) {
    const Nanos byteTime = ByteTime(baud);
    for (size_t i = 0; i < count; ++i) {
        m_lastArrival = std::max(now, m_lastArrival) + byteTime;
        m_incoming.emplace_back(m_lastArrival, data[i]);
    }
    m_received.bytesIn += count;
}

bool Wire::NextByte(Nanos now, uint8_t* byte) {
    if (m_incoming.empty() || m_incoming.front().first > now) return false;
    m_lastHanded = m_incoming.front().first;
    *byte = m_incoming.front().second;
    m_incoming.pop_front();
    m_inputSinceReply = true;
    return true;
}

Nanos Wire::Send(const Bytes& reply, Nanos now, uint32_t baud) {
    if (reply.empty()) return now;
    Nanos start = now;
    if (m_paced) {
        // The turnaround counts from the arrival of the prompting byte, so the
        // device's own wake-up delay does not add to it.
        start = std::max(m_inputSinceReply ? m_lastHanded + m_turnaround : now, m_lineFree);
    }
    const Nanos due = start + static_cast<Nanos>(reply.size()) * ByteTime(baud);
    m_lineFree = due;
    m_outgoing.push_back({due, reply});
    if (m_inputSinceReply) ++m_received.turnarounds;
    m_inputSinceReply = false;
    return due;
}

void Wire::SendNow(uint8_t byte, PtyLine& line) {
    line.Write(&byte, 1);
    ++m_received.bytesOut;
}

void Wire::Flush(Nanos now, PtyLine& line) {
    while (!m_outgoing.empty() && m_outgoing.front().at <= now) {
        const Bytes& bytes = m_outgoing.front().bytes;
        line.Write(bytes.data(), bytes.size());
        m_received.bytesOut += bytes.size();
        m_outgoing.pop_front();
    }
}

Nanos Wire::NextEvent() const {
    Nanos next = kNever;
    // The host waits for each reply before it sends more, so nothing can
    // happen before the last byte in flight has arrived: one wake-up for a
    // whole packet instead of one per byte.
    if (!m_incoming.empty()) next = m_incoming.back().first;
    if (!m_outgoing.empty()) next = std::min(next, m_outgoing.front().at);
    return next;
}

void Wire::Clear() {
    m_incoming.clear();
    m_outgoing.clear();
    m_lastArrival = m_lineFree = 0;
    m_inputSinceReply = false;
}

} // namespace devsim
