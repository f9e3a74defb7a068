/*
 * Plays the device's part of a database download as a chain of callbacks that Begin starts. Three
 * announcements are accepted in turn, then "CLR" starts the erase, which OnTimer drives up to its
 * ACK, and "END" leads on to the packets. m_erasing switches the timer on and is what Busy
 * reports.
 */
#include "devsim/lib/Exchanges.h"

#include <algorithm>

#include "devsim/lib/HostLimits.h"

namespace devsim {
namespace {

// Indexes of the three database announcements, for faults.
constexpr int kKeyWord = 0;
constexpr int kDateWord = 1;
constexpr int kPacketCount = 2;

} // namespace

void DatabasePhase::Begin()
{
    Reply(Step::Answer, Word("RDY"));
    ExpectAnnouncement(2, false, kKeyWord, [this](const Bytes& key) {
        m_link.Keep().databaseKeyWord = Le16Value(key.data());
        ExpectAnnouncement(4, false, kDateWord, [this](const Bytes& date) {
            m_date = Le32Value(date.data());
            m_link.Keep().databaseDate = m_date;
            ExpectAnnouncement(2, false, kPacketCount, [this](const Bytes& count) {
                m_packetCount = Le16Value(count.data());
                ExpectWord("CLR", [this] { StartErase(); });
            });
        });
    });
}

void DatabasePhase::StartErase()
{
    m_erasing = true;
    m_busyBytesLeft = m_link.DeviceConfig().eraseBusyBytes;
    // The first erase byte comes one gap after "CLR", not at once.
    m_nextEraseByte = m_link.Now() + EraseGap();
}

Nanos DatabasePhase::EraseGap() const
{
    const Config& config = m_link.DeviceConfig();
    const Nanos slow = ReplyDelay(config, m_command, Step::Erase, 1, std::nullopt);
    // The longer time wins, so a device whose reply delay exceeds eraseByteGapMs spaces its erase
    // bytes by that delay.
    return std::max(static_cast<Nanos>(config.eraseByteGapMs) * kMillis, slow);
}

void DatabasePhase::OnTimer(Nanos now)
{
    const Config& config = m_link.DeviceConfig();
    // Set before anything is sent, because a refused ACK returns early and relies on this next
    // expiry. With eraseBusyBytes at 2, two expiries send busy bytes and the third sends the ACK.
    m_nextEraseByte = now + EraseGap();
    if (m_busyBytesLeft > 0) {
        --m_busyBytesLeft;
        m_link.Send({config.eraseBusyByte}, std::nullopt, 0);
        return;
    }
    // The gap has made the closing ACK as slow as the device is; only a Late
    // fault delays it further.
    const std::optional<FaultKind> fault = TakeFault(Step::Erase);
    const Nanos late = fault == FaultKind::Late ? ReplyDelay(config, m_command, Step::Erase, 1, fault) : 0;
    const Bytes sent = m_link.Send({kAck}, fault, late);
    if (sent != Bytes{} && sent != Bytes{kAck})
        return; // refused: the ACK comes again a gap later
    m_erasing = false;
    ExpectWord("END", [this] {
        Reply(Step::EndReady, Word("RDY"));
        ExpectPackets(m_packetCount, 128, false);
    });
}

void DatabasePhase::Completed()
{
    // Only a completed download changes the date in Config; the one in Keep() was recorded as soon
    // as it was announced.
    m_link.DeviceConfig().dbDate = m_date;
}

} // namespace devsim
