#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "devsim/lib/Exchange.h"

// The device's side of each kind of exchange.
namespace devsim {

// True for a command word that starts an exchange ("UIV", "DUI", "UMV", ...).
bool IsCommandWord(const std::string& command);

// "UIV", "RDV", "VSF", "VBD", "VVR": "DAT", ACK from the host, the data word,
// the host's echo answered by ACK (NAK when it differs), "END" and ACK.
class VersionQuery : public Exchange {
public:
    enum class Kind { Ui, Rd, Gps, Date, Sound };
    VersionQuery(Link& link, std::string command, Kind kind);
    void Begin() override;

private:
    void SendData();
    Bytes Data(std::optional<FaultKind> fault) const;

    const Kind m_kind;
    Bytes m_data;
};

// The parts the three download phases share: announcements with their echo,
// and the packet loop with XOR checksums, closed by "END".
class TransferExchange : public Exchange {
protected:
    TransferExchange(Link& link, std::string command, Bytes Received::*kept)
        : Exchange(link, std::move(command)), m_kept(kept)
    {
    }

    // An announcement of length bytes, echoed as it came. ACK from the host
    // accepts it (with byteAfterAck the device then sends one ACK of its own);
    // NAK asks for it again, and any other byte is the first of it sent again.
    void ExpectAnnouncement(size_t length, bool byteAfterAck, int index, BytesHandler accepted);
    // count packets of payload bytes and an XOR checksum, each answered by ACK
    // when the checksum holds and by NAK otherwise (numbered: each preceded by
    // its 2-byte block number, answered by ACK); then "END". A packet taken is
    // kept at its place (block number, or position), so a resent one replaces;
    // what the device kept of this phase before is dropped first.
    void ExpectPackets(uint32_t count, size_t payload, bool numbered);

private:
    void ClearKept();
    void NextPacket();
    // Answers an item with ACK, or NAK when it came damaged (a fault may
    // change that); true when the device took it. Any other answer the host
    // gets in time refuses it, and the host sends it again.
    bool AnswerItem(Step step, int index, bool intact);
    void ExpectBlockNumber();
    void ExpectPayload(uint32_t index);

    Bytes Received::*const m_kept;
    uint32_t m_count = 0;
    uint32_t m_taken = 0;
    size_t m_payload = 0;
    bool m_numbered = false;
};

// "DUI", "RMU", "FSW": the command's answer, ACK from the host, "RDY", the
// 4-byte image announcement, numbered 512-byte blocks, "END".
class FirmwarePhase : public TransferExchange {
public:
    struct Part {
        const char* command;
        const char* answer;
        Bytes Received::*kept;
        uint16_t Config::*version;
        uint16_t Config::*after;
    };
    FirmwarePhase(Link& link, const Part& part) : TransferExchange(link, part.command, part.kept), m_part(part) {}
    void Begin() override;
    // The GPS image sent without its command (see SimDevice.h).
    void BeginWithoutCommand(bool sendReady);

private:
    void SendReady();
    void ExpectImageAnnouncement();
    void Completed() override;

    const Part m_part;
};

// "UMV": "SYN", then the host's "SYN" answered by "RDY", the 2-byte packet
// count, 1024-byte packets, "END".
class SoundPhase : public TransferExchange {
public:
    explicit SoundPhase(Link& link) : TransferExchange(link, "UMV", &Received::sound) {}
    void Begin() override;

private:
    void Completed() override;
};

// "DBW": "RDY", the key word, date word and packet count announcements, "CLR"
// and the erase wait (busy bytes, then ACK), "END" answered by "RDY", 128-byte
// packets, "END".
class DatabasePhase : public TransferExchange {
public:
    explicit DatabasePhase(Link& link) : TransferExchange(link, "DBW", &Received::database) {}
    void Begin() override;
    Nanos NextTimer() const override { return m_erasing ? m_nextEraseByte : kNever; }
    void OnTimer(Nanos now) override;
    bool Busy() const override { return m_erasing; }

private:
    void StartErase();
    // The time from one erase byte to the next.
    Nanos EraseGap() const;
    void Completed() override;

    uint32_t m_date = 0;
    uint32_t m_packetCount = 0;
    bool m_erasing = false;
    int m_busyBytesLeft = 0;
    Nanos m_nextEraseByte = kNever;
};

} // namespace devsim
