#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <limits>
#include <vector>

#include "devsim/lib/PtyLine.h"

namespace devsim {

using Bytes = std::vector<uint8_t>;
// Nanoseconds of a monotonic clock.
using Nanos = int64_t;
constexpr Nanos kNever = std::numeric_limits<Nanos>::max();
constexpr Nanos kMillis = 1'000'000;

// How long before a paced moment the device stops sleeping and spins: a
// timed wait wakes tens of microseconds late.
constexpr Nanos kSpinBeforeDue = 150'000;

inline Nanos SteadyNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Received;

// The bytes in flight between host and device, with the line's timing. The
// host's bytes are handed to the device when they have arrived; replies go to
// the host when they are due. Unpaced, both happen at once. Paced, every byte
// takes 10 bits at the port's baud rate, bytes of one direction follow each
// other, and a reply starts turnaround after the last byte that prompted it.
// Between the device and the host there may be a USB-serial adapter, which
// holds the device's bytes until its latency timer ticks or a packet's worth
// is waiting. The wire also times the host's reaction at each turnaround.
class Wire {
public:
    // Counts bytes each way and turnarounds into received.
    explicit Wire(Received& received) : m_received(received) {}

    void SetPacing(bool paced, uint32_t turnaroundMs);
    // The adapter's latency timer; 0: no adapter.
    void SetAdapterLatency(uint32_t latencyMs) { m_adapterLatency = latencyMs * kMillis; }
    // The adapter's event character; -1: none.
    void SetAdapterEventChar(int eventChar) { m_adapterEventChar = eventChar; }
    // Bytes the host wrote, read from the line at now.
    void Take(const uint8_t* data, size_t count, Nanos now, uint32_t baud);
    // The next byte of the host that has arrived by now.
    bool NextByte(Nanos now, uint8_t* byte);
    // Queues a reply, to start no sooner than delay after the byte that
    // prompted it; returns the moment its last byte is off the line.
    Nanos Send(const Bytes& reply, Nanos now, uint32_t baud, Nanos delay);
    // The reply just queued refused an item: the host's next byte begins
    // sending it again.
    void MarkRefusal() { m_refusal = true; }
    // A byte the device sends unasked and unpaced (the beacon).
    void SendNow(uint8_t byte, PtyLine& line);
    // Writes the replies that are due (and that the adapter lets through).
    void Flush(Nanos now, PtyLine& line);
    // When the bytes in flight from the host have all arrived, the next
    // reply is due or the adapter's timer releases what it holds, whichever
    // comes first; kNever if nothing is in flight.
    Nanos NextEvent() const;
    // Forgets everything in flight both ways.
    void Clear();

private:
    struct Timed {
        Nanos at;
        Bytes bytes;
    };
    Nanos ByteTime(uint32_t baud) const;
    // The tick of the adapter's timer that releases what it holds.
    Nanos AdapterRelease() const;
    // How many of the held bytes, from the first, an event character among
    // them releases at once; 0 when none does.
    size_t ReleasedByEventChar(size_t from) const;
    void Deliver(const uint8_t* data, size_t size, PtyLine& line);

    Received& m_received;
    bool m_paced = false;
    Nanos m_turnaround = 0;
    std::deque<std::pair<Nanos, uint8_t>> m_incoming;
    std::deque<Timed> m_outgoing;
    Nanos m_lastArrival = 0;  // of the latest byte taken from the host
    Nanos m_lastHanded = 0;   // of the latest byte handed to the device
    Nanos m_lineFree = 0;     // when the device's side of the line is free
    bool m_inputSinceReply = false;
    Nanos m_adapterLatency = 0;
    int m_adapterEventChar = -1;
    Bytes m_adapter;          // bytes the adapter holds
    Nanos m_heldSince = 0;    // when the oldest of them came
    // Set when every reply has reached the host, until the host's next byte.
    bool m_awaitingHost = false;
    Nanos m_delivered = 0;    // when the latest reply reached the host
    bool m_refusal = false;   // the latest reply refused an item
};

} // namespace devsim
