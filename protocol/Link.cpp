#include "protocol/Link.h"

#include <cstring>

void ResetReply(uint8_t* reply, size_t count, uint8_t value)
{
    std::memset(reply, value, count);
}

void WriteWord(CSerialPort& port, const char* word)
{
    for (uint32_t i = 0; i < kWordLength; ++i)
        port.WriteByte(static_cast<uint8_t>(word[i]));
}

bool ReadWord(CSerialPort& port, uint32_t limitMs, uint8_t reply[kWordLength])
{
    return port.ReadBytes(limitMs, reply, kWordLength);
}

bool IsWord(const uint8_t* reply, const char* word)
{
    return std::memcmp(reply, word, kWordLength) == 0;
}

bool ReadExpectedWord(CSerialPort& port, uint32_t limitMs, const char* word)
{
    uint8_t reply[kWordLength];
    ResetReply(reply, sizeof reply);
    return ReadWord(port, limitMs, reply) && IsWord(reply, word);
}

int FindAndOpen(CSerialPort& port, int tries)
{
    const int found = port.FindDevice(kBeacon, kProbeBaud, tries);
    if (found == 1)
        port.Open(port.m_szLastPort, kLinkBaud);
    return found;
}

bool Handshake(CSerialPort& port, uint32_t limitMs)
{
    WriteWord(port, "SYN");
    return ReadExpectedWord(port, limitMs, "SYN");
}

Answer ReadCommandAnswer(CSerialPort& port, uint32_t limitMs, const char* expected)
{
    uint8_t reply[kWordLength];
    ResetReply(reply, sizeof reply);
    if (!ReadWord(port, limitMs, reply))
        return Answer::Missing;
    if (IsWord(reply, expected)) {
        port.WriteByte(kAck);
        return Answer::Accepted;
    }
    port.WriteByte(kNak);
    return Answer::Refused;
}

bool ReadAck(CSerialPort& port, uint32_t limitMs)
{
    uint8_t reply = kBlank;
    return port.ReadByte(limitMs, &reply) && reply == kAck;
}

bool EndExchange(CSerialPort& port, uint32_t limitMs)
{
    WriteWord(port, "END");
    return ReadAck(port, limitMs);
}
