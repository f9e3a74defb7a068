#include "devsim/lib/Wire.h"

#include <algorithm>

#include "devsim/lib/SimDevice.h"

namespace devsim {
namespace {

// An adapter sends at once when its USB packet is full: 64 bytes, two of
// them its status.
constexpr size_t kAdapterPacket = 62;

} // namespace

void Wire::SetPacing(bool paced, uint32_t turnaroundMs)
{
    m_paced = paced;
    m_turnaround = static_cast<Nanos>(turnaroundMs) * kMillis;
}

Nanos Wire::ByteTime(uint32_t baud) const
{
    if (!m_paced || baud == 0)
        return 0;
    return 10 * 1'000'000'000LL / baud;
}

void Wire::Take(const uint8_t* data, size_t count, Nanos now, uint32_t baud)
{
    if (count > 0 && m_awaitingHost) {
        m_received.reactionNanos.push_back(now - m_delivered);
        if (m_refusal)
            m_received.resendGapNanos.push_back(now - m_delivered);
        m_awaitingHost = m_refusal = false;
    }
    const Nanos byteTime = ByteTime(baud);
    for (size_t i = 0; i < count; ++i) {
        m_lastArrival = std::max(now, m_lastArrival) + byteTime;
        m_incoming.emplace_back(m_lastArrival, data[i]);
    }
    if (count > 0 && m_received.firstByteNanos == 0)
        m_received.firstByteNanos = now;
    m_received.bytesIn += count;
}

bool Wire::NextByte(Nanos now, uint8_t* byte)
{
    if (m_incoming.empty() || m_incoming.front().first > now)
        return false;
    m_lastHanded = m_incoming.front().first;
    *byte = m_incoming.front().second;
    m_incoming.pop_front();
    m_inputSinceReply = true;
    return true;
}

Nanos Wire::Send(const Bytes& reply, Nanos now, uint32_t baud, Nanos delay)
{
    if (reply.empty())
        return now;
    // The turnaround and the delay count from the arrival of the prompting
    // byte, so the device's own wake-up delay does not add to them.
    const Nanos prompt = m_inputSinceReply ? m_lastHanded : now;
    Nanos start = std::max({now, prompt + delay, m_lineFree});
    if (m_paced)
        start = std::max(start, prompt + m_turnaround);
    const Nanos due = start + static_cast<Nanos>(reply.size()) * ByteTime(baud);
    m_lineFree = due;
    m_outgoing.push_back({due, reply});
    if (m_inputSinceReply)
        ++m_received.turnarounds;
    m_inputSinceReply = false;
    m_refusal = false;
    return due;
}

void Wire::SendNow(uint8_t byte, DevicePty& line)
{
    line.Write(&byte, 1);
    ++m_received.bytesOut;
}

void Wire::Flush(Nanos now, DevicePty& line)
{
    while (!m_outgoing.empty() && m_outgoing.front().at <= now) {
        const Timed& reply = m_outgoing.front();
        if (m_adapter.empty())
            m_heldSince = reply.at;
        m_adapter.insert(m_adapter.end(), reply.bytes.begin(), reply.bytes.end());
        m_outgoing.pop_front();
    }
    size_t sent = 0;
    if (m_adapterLatency > 0) {
        for (; m_adapter.size() - sent >= kAdapterPacket; sent += kAdapterPacket) {
            Deliver(m_adapter.data() + sent, kAdapterPacket, line);
        }
    }
    if (const size_t upTo = ReleasedByEventChar(sent); upTo > sent) {
        Deliver(m_adapter.data() + sent, upTo - sent, line);
        m_received.replyLateNanos.push_back(m_delivered - now);
        sent = upTo;
    }
    if (sent < m_adapter.size() && now >= AdapterRelease()) {
        const Nanos release = AdapterRelease();
        Deliver(m_adapter.data() + sent, m_adapter.size() - sent, line);
        m_received.replyLateNanos.push_back(m_delivered - release);
        sent = m_adapter.size();
    }
    m_adapter.erase(m_adapter.begin(), m_adapter.begin() + static_cast<std::ptrdiff_t>(sent));
    if (sent > 0 && m_adapter.empty() && m_outgoing.empty())
        m_awaitingHost = true;
}

void Wire::Deliver(const uint8_t* data, size_t size, DevicePty& line)
{
    line.Write(data, size);
    m_received.bytesOut += size;
    // The host's reaction counts from here: the write itself is the device's.
    m_delivered = SteadyNow();
}

size_t Wire::ReleasedByEventChar(size_t from) const
{
    if (m_adapterLatency == 0 || m_adapterEventChar < 0)
        return 0;
    for (size_t i = m_adapter.size(); i > from + 1; --i)
        if (m_adapter[i - 1] == m_adapterEventChar)
            return i;
    return 0;
}

Nanos Wire::AdapterRelease() const
{
    if (m_adapterLatency == 0)
        return m_heldSince;
    return (m_heldSince / m_adapterLatency + 1) * m_adapterLatency;
}

Nanos Wire::NextEvent() const
{
    Nanos next = kNever;
    // The host waits for each reply before it sends more, so nothing can
    // happen before the last byte in flight has arrived: one wake-up for a
    // whole packet instead of one per byte.
    if (!m_incoming.empty())
        next = m_incoming.back().first;
    if (!m_outgoing.empty())
        next = std::min(next, m_outgoing.front().at);
    if (!m_adapter.empty())
        next = std::min(next, AdapterRelease());
    return next;
}

void Wire::Clear()
{
    m_incoming.clear();
    m_outgoing.clear();
    m_adapter.clear();
    m_lastArrival = m_lineFree = 0;
    m_inputSinceReply = m_awaitingHost = m_refusal = false;
}

} // namespace devsim
