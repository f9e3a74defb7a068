/*
 * Takes in the bulk of a transfer: it echoes announcements, then stores packets in the received
 * buffer that m_kept selects. Each step registers a handler for the next bytes and that handler
 * registers the following step, so the order lives in a chain of callbacks, not in a loop.
 * ExpectPackets sets the counters that the later handlers read, so it has to run before any packet
 * is awaited.
 */
#include "devsim/lib/Exchanges.h"

#include <algorithm>

namespace devsim {
namespace {

uint8_t Xor(const uint8_t* data, size_t size)
{
    uint8_t sum = 0;
    for (size_t i = 0; i < size; ++i)
        sum ^= data[i];
    return sum;
}

} // namespace

void TransferExchange::ExpectAnnouncement(size_t length, bool byteAfterAck, int index, BytesHandler accepted)
{
    Expect(length, [this, length, byteAfterAck, index, accepted](const Bytes& announcement) {
        const std::optional<FaultKind> fault = TakeFault(Step::Announce, index);
        if (Send(Step::Announce, announcement, fault).empty() || fault == FaultKind::Late) {
            // No echo in time: the host sends the announcement again, with no
            // NAK before it.
            ExpectAnnouncement(length, byteAfterAck, index, accepted);
            return;
        }
        ExpectByte([this, length, byteAfterAck, index, accepted, announcement](uint8_t answer) {
            if (answer == kAck) {
                if (byteAfterAck)
                    Reply(Step::AnnounceAck, {kAck});
                accepted(announcement);
                return;
            }
            ExpectAnnouncement(length, byteAfterAck, index, accepted);
            // The byte may already open a repeated announcement, so it is fed back in; the new
            // expectation must be registered first to receive it.
            if (answer != kNak)
                OnByte(answer);
        });
    });
}

void TransferExchange::ExpectPackets(uint32_t count, size_t payload, bool numbered)
{
    ClearKept();
    m_count = count;
    m_taken = 0;
    m_payload = payload;
    m_numbered = numbered;
    NextPacket();
}

void TransferExchange::ClearKept()
{
    (m_link.Keep().*m_kept).clear();
}

void TransferExchange::NextPacket()
{
    // A count of 0 goes straight to the closing word.
    if (m_taken >= m_count) {
        ExpectEnd();
    } else if (m_numbered) {
        ExpectBlockNumber();
    } else {
        ExpectPayload(m_taken);
    }
}

// True only when an intact item got its ACK in time, single or doubled. On false the caller waits
// for the same item again; a silent or late reply is not marked as a refusal.
bool TransferExchange::AnswerItem(Step step, int index, bool intact)
{
    const std::optional<FaultKind> fault = TakeFault(step, index);
    const Bytes sent = Send(step, {intact ? kAck : kNak}, fault);
    const bool inTime = fault != FaultKind::Late;
    const bool acked = sent == Bytes{kAck} || (fault == FaultKind::Doubled && sent == Bytes{kAck, kAck});
    if (intact && inTime && acked)
        return true;
    if (inTime && !sent.empty())
        m_link.MarkRefusal();
    return false;
}

void TransferExchange::ExpectBlockNumber()
{
    Expect(2, [this](const Bytes& number) {
        const uint16_t block = Le16Value(number.data());
        if (AnswerItem(Step::BlockNumber, block, true)) {
            ExpectPayload(block);
        } else {
            ExpectBlockNumber();
        }
    });
}

void TransferExchange::ExpectPayload(uint32_t index)
{
    Expect(m_payload + 1, [this, index](const Bytes& packet) {
        const bool intact = Xor(packet.data(), m_payload) == packet[m_payload];
        if (!AnswerItem(Step::Block, static_cast<int>(index), intact)) {
            ExpectPayload(index);
            return;
        }
        Bytes& kept = m_link.Keep().*m_kept;
        // With 1024-byte payloads, block 2 lands at offset 2048 and grows the buffer to 3072.
        // Blocks skipped so far read as zeros, and a block sent again overwrites its own place.
        const size_t offset = static_cast<size_t>(index) * m_payload;
        kept.resize(std::max(kept.size(), offset + m_payload));
        std::copy(packet.begin(), packet.begin() + static_cast<std::ptrdiff_t>(m_payload),
                  kept.begin() + static_cast<std::ptrdiff_t>(offset));
        ++m_taken;
        NextPacket();
    });
}

} // namespace devsim
