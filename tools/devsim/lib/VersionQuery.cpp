/*
 * Answers a query for a version or date: the reply word, then after the host's ACK the data word,
 * then a verdict on the host's echo of it. Data builds the word from the configuration at the
 * moment of sending, and m_data keeps it for the echo check. Any other answer to the reply word
 * ends the exchange at once.
 */
#include "devsim/lib/Exchanges.h"

namespace devsim {
namespace {

constexpr uint16_t kVersionMask = 0x3FF;
constexpr uint32_t kFailingDate = 20131231;

} // namespace

VersionQuery::VersionQuery(Link& link, std::string command, Kind kind)
    : Exchange(link, std::move(command)), m_kind(kind)
{
}

void VersionQuery::Begin()
{
    Reply(Step::Answer, Word("DAT"));
    ExpectByte([this](uint8_t answer) {
        if (answer == kAck) {
            SendData();
        } else {
            Finish(); // the host refused "DAT" and gives up
        }
    });
}

void VersionQuery::SendData()
{
    const std::optional<FaultKind> fault = TakeFault(Step::Data);
    m_data = Data(fault);
    Send(Step::Data, m_data, fault);
    // The host echoes what it got; the device checks it against what it meant
    // to send.
    Expect(m_data.size(), [this](const Bytes& echo) {
        Reply(Step::Echo, {echo == m_data ? kAck : kNak});
        ExpectEnd();
    });
}

Bytes VersionQuery::Data(std::optional<FaultKind> fault) const
{
    const Config& config = m_link.DeviceConfig();
    const bool zero = fault == FaultKind::VersionZero;
    if (m_kind == Kind::Date) {
        if (fault == FaultKind::BadDate)
            return Le32(kFailingDate);
        return Le32(zero ? 0 : config.dbDate);
    }
    if (m_kind == Kind::Sound)
        return Le16(zero ? 0 : config.soundVersion);
    uint16_t version = config.uiVersion;
    if (m_kind == Kind::Rd)
        version = config.rdVersion;
    if (m_kind == Kind::Gps)
        version = config.gpsVersion;
    if (zero)
        version = 0;
    // The version fills the low ten bits and the model starts at bit 10: model 3 with version 5
    // gives 0x0C05. A zeroed version still carries the model.
    return Le16(static_cast<uint16_t>((version & kVersionMask) | (config.model << 10)));
}

} // namespace devsim
