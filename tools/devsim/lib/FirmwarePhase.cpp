/*
 * Drives a firmware transfer as a chain in which each step sets up the next: answer word, the
 * host's ACK, "RDY", announcement, packets. Begin runs the whole chain, while BeginWithoutCommand
 * joins it at "RDY" or at the announcement.
 */
#include "devsim/lib/Exchanges.h"

namespace devsim {

void FirmwarePhase::Begin()
{
    Reply(Step::Answer, Word(m_part.answer));
    ExpectByte([this](uint8_t answer) {
        if (answer == kAck) {
            SendReady();
        } else {
            Finish(); // the host refused the answer and gives up
        }
    });
}

void FirmwarePhase::BeginWithoutCommand(bool sendReady)
{
    if (sendReady) {
        SendReady();
    } else {
        ExpectImageAnnouncement();
    }
}

void FirmwarePhase::SendReady()
{
    Reply(Step::Ready, Word("RDY"));
    ExpectImageAnnouncement();
}

void FirmwarePhase::ExpectImageAnnouncement()
{
    // 0x00 0x00 and the block count.
    ExpectAnnouncement(4, true, -1,
                       [this](const Bytes& announcement) { ExpectPackets(Le16Value(&announcement[2]), 512, true); });
}

void FirmwarePhase::Completed()
{
    // The part's description holds pointers to Config members, so this code serves whichever part
    // is running. An after value of 0 keeps the present version.
    Config& config = m_link.DeviceConfig();
    if (config.*m_part.after != 0)
        config.*m_part.version = config.*m_part.after;
}

} // namespace devsim
