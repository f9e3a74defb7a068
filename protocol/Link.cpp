#include "protocol/Link.h"

#include <cstring>

void ResetReply(uint8_t* reply, size_t count, uint8_t value)
{
    std::memset(reply, value, count);
}

void WriteWord(ISerialLine& port, const char* word)
{
    for (uint32_t i = 0; i < kWordLength; ++i)
        port.WriteByte(static_cast<uint8_t>(word[i]));
}

bool ReadWord(ISerialLine& port, uint32_t limitMs, uint8_t reply[kWordLength])
{
    return static_cast<bool>(port.ReadBytes(limitMs, reply, kWordLength));
}

bool IsWord(const uint8_t* reply, const char* word)
{
    return std::memcmp(reply, word, kWordLength) == 0;
}

WordReply ReadWordReply(ISerialLine& port, uint32_t limitMs, const char* word)
{
    uint8_t reply[kWordLength];
    // A reply of "D" alone becomes "D" and two blanks, which compares as Other and not as Missing.
    ResetReply(reply, sizeof reply);
    if (!ReadWord(port, limitMs, reply))
        return WordReply::Missing;
    return IsWord(reply, word) ? WordReply::Expected : WordReply::Other;
}

bool ReadExpectedWord(ISerialLine& port, uint32_t limitMs, const char* word)
{
    return ReadWordReply(port, limitMs, word) == WordReply::Expected;
}

bool SearchForDevice(IDeviceSearch& search, int tries)
{
    return search.Find(kBeacon, kProbeBaud, tries).Found();
}

bool FindAndOpen(ISerialLine& port, IDeviceSearch& search, int tries)
{
    const SearchResult found = search.Find(kBeacon, kProbeBaud, tries);
    if (found.Found())
        port.Open(found.port, kLinkBaud);
    return found.Found();
}

bool Handshake(ISerialLine& port, uint32_t limitMs)
{
    WriteWord(port, "SYN");
    return ReadExpectedWord(port, limitMs, "SYN");
}

Answer ReadCommandAnswer(ISerialLine& port, uint32_t limitMs, const char* expected)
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

bool ReadAck(ISerialLine& port, uint32_t limitMs)
{
    uint8_t reply = kBlank;
    return port.ReadByte(limitMs, &reply) && reply == kAck;
}

bool EndExchange(ISerialLine& port, uint32_t limitMs)
{
    WriteWord(port, "END");
    return ReadAck(port, limitMs);
}

bool QueryExchange(ISerialLine& port, IDeviceSearch& search, const char* command, uint8_t* data, uint32_t length,
                   uint32_t limitMs, const char** failedStep)
{
    const auto step = [&](bool passed, const char* name) {
        if (!passed && failedStep)
            *failedStep = name;
        return passed;
    };
    if (!step(FindAndOpen(port, search, kQuerySearchTries), "device not found"))
        return false;
    if (!step(Handshake(port, limitMs), "no answer to SYN"))
        return false;
    port.Purge();
    WriteWord(port, command);
    if (!step(ReadCommandAnswer(port, limitMs, "DAT") == Answer::Accepted, "no DAT reply"))
        return false;
    if (!step(static_cast<bool>(port.ReadBytes(limitMs, data, length)), "no data"))
        return false;
    port.WriteBytes(data, length);
    if (!step(ReadAck(port, limitMs), "echo not acknowledged"))
        return false;
    return step(EndExchange(port, limitMs), "END not acknowledged");
}
