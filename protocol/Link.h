#pragma once
#include <cstddef>
#include <cstdint>

#include "serial/DeviceSearch.h"
#include "serial/SerialLine.h"

// The conventions every exchange with the device follows: find the device by
// its beacon at the probe baud rate, open its port at the link baud rate,
// handshake with "SYN", give a three-letter command, accept or refuse the
// answer with ACK or NAK, and close with "END" answered by ACK.
//
// Protocol words are three upper-case ASCII bytes without terminator, sent one
// WriteByte per letter and compared byte by byte. The helpers only use the
// operations of the line and of the device search; the caller holds a lease
// on both (PortOwner) and decides what a failure means.

constexpr uint8_t kAck = 0x06;   // the receiving side accepts what it got
constexpr uint8_t kNak = 0x15;   // the host refuses the device's answer
constexpr uint8_t kBlank = 0x20; // reply buffers are reset to this before reads
constexpr uint8_t kBeacon = 0xFD;
constexpr uint32_t kProbeBaud = 4800;
constexpr uint32_t kLinkBaud = 115200;
constexpr uint32_t kWordLength = 3;

// Listening tries per port in the device search: the version queries and the
// watcher make one, a download phase three.
constexpr int kQuerySearchTries = 1;
constexpr int kDownloadSearchTries = 3;

// Sets count bytes of a reply buffer to value (blanks unless told otherwise),
// so that a reply cut short can never match a stale word.
void ResetReply(uint8_t* reply, size_t count, uint8_t value = kBlank);

// Writes the three letters of word as three WriteByte calls.
void WriteWord(ISerialLine& port, const char* word);

// Reads up to three bytes into reply within limitMs (one ReadBytes). True when
// at least one byte came; places that got no byte keep their contents.
bool ReadWord(ISerialLine& port, uint32_t limitMs, uint8_t reply[kWordLength]);

// True when the first three bytes of reply are the letters of word.
bool IsWord(const uint8_t* reply, const char* word);

// How a three-byte reply compared with the word expected.
enum class WordReply {
    Expected,
    Other,   // another word, or a reply cut short
    Missing, // nothing came
};

// Reads a three-byte reply into a blank-filled buffer and compares it with word.
WordReply ReadWordReply(ISerialLine& port, uint32_t limitMs, const char* word);
// ReadWordReply gave Expected.
bool ReadExpectedWord(ISerialLine& port, uint32_t limitMs, const char* word);

// Searches for the device (beacon, probe baud, tries per port); true when found.
bool SearchForDevice(IDeviceSearch& search, int tries);

// Searches for the device (beacon, probe baud, tries per port) and, when it is
// found, opens its port on the line at the link baud rate. The open's result
// is not examined: a port that did not open makes the next read fail. True
// when the device was found.
bool FindAndOpen(ISerialLine& port, IDeviceSearch& search, int tries);

// The handshake: writes "SYN" and expects "SYN" back within limitMs.
bool Handshake(ISerialLine& port, uint32_t limitMs);

// How the device answered a command.
enum class Answer {
    Accepted, // the expected word came; ACK was written
    Refused,  // another reply came; NAK was written
    Missing,  // nothing came; nothing was written
};

// Reads the three-byte answer to a command within limitMs into a blank-filled
// buffer and answers it: ACK for the expected word, NAK for anything else
// (a reply cut short included), nothing when no byte came.
Answer ReadCommandAnswer(ISerialLine& port, uint32_t limitMs, const char* expected);

// Reads one byte within limitMs; true only when it came and is ACK.
bool ReadAck(ISerialLine& port, uint32_t limitMs);

// The closing exchange: writes "END" and expects ACK within limitMs.
bool EndExchange(ISerialLine& port, uint32_t limitMs);

// One query exchange up to and including "END": search, open, handshake,
// purge, the command, "DAT" (answered with ACK), the data with its echo and
// ACK, then "END" and its ACK; every read within limitMs. When it fails,
// *failedStep names the step (when failedStep is given).
bool QueryExchange(ISerialLine& port, IDeviceSearch& search, const char* command, uint8_t* data, uint32_t length,
                   uint32_t limitMs, const char** failedStep = nullptr);
