// The sound phase and the GPS database phase of a download.
#include <chrono>

#include "package/Transforms.h"
#include "protocol/DownloadPhases.h"
#include "protocol/Link.h"

namespace {

constexpr uint32_t kSoundHandshakeLimitMs = 200;
constexpr uint32_t kUmvLimitMs = 1000;
constexpr uint32_t kSoundReadyLimitMs = 200;
constexpr uint32_t kSoundPacketLimitMs = 3000;
constexpr uint32_t kSoundEndLimitMs = 200;
constexpr uint32_t kDbHandshakeLimitMs = 100;
constexpr uint32_t kDbReadyLimitMs = 100;
// This limit starts anew with each byte, so it does not bound the whole erase; eraseWaitLimit of
// the request does.
constexpr uint32_t kEraseByteLimitMs = 1000;
constexpr uint32_t kDatabasePacketLimitMs = 1000;
constexpr uint32_t kDbEndLimitMs = 1000;

// ---------------------------------------------------------------------------
// Sound phase.

// From the search to the last packet.
std::optional<Failure> ExchangeSound(PhaseContext& context, uint32_t preShare, std::string& port)
{
    CountingLine& line = context.line;
    Transfer& transfer = context.transfer;
    // SendSound has already used units 1 to 4 of the pre-share. With a pre-share of 110 the unit
    // is 13, so the positions here are 78 and 91, and the packets start from 110.
    const uint32_t unit = preShare / 8;
    if (auto failure = FindTheDeviceAndOpen(context, port))
        return failure;
    WriteWord(line, "SYN");
    if (auto failure = transfer.ExpectWord(kSoundHandshakeLimitMs, "SYN", "SYN"))
        return failure;
    line.Purge();
    WriteWord(line, "UMV");
    context.bar.SetPos(unit * 6);
    // "UMV" is answered with "SYN", not "RDY"; the device reports ready only after the second
    // "SYN" written below.
    if (auto failure = transfer.ExpectWord(kUmvLimitMs, "SYN", "UMV"))
        return failure;
    line.Purge();
    WriteWord(line, "SYN");
    if (auto failure = transfer.ExpectWord(kSoundReadyLimitMs, "RDY", "RDY"))
        return failure;

    context.bar.SetPos(unit * 7);
    // The same 16-bit value is announced and used for sending, so the two counts cannot differ.
    const auto count = static_cast<uint16_t>(context.plan.soundPackets);
    if (auto failure = transfer.AnnounceSoundCount(count, preShare))
        return failure;
    line.Purge();
    const Packets packets{Payload(context.file, context.plan.offsets.sound), count, kSoundPacketSize, TransformSound,
                          kSoundPacketLimitMs};
    return transfer.SendPackets(packets, preShare, nullptr);
}

// The sound has a bar of its own: its packets and a pre-share.
PartEnd SendSound(PhaseContext& context)
{
    context.bar.StartPhase(DownloadPhase::Sound);
    // The division comes first, so the share grows by 10 for each full 90 packets: 1000 packets
    // give 11 * 10 = 110. Fewer than 90 give 0, and then the unit is 0 too and the early positions
    // stay at the start. The cast keeps the low eight bits.
    const uint32_t preShare = static_cast<uint8_t>(context.plan.soundPackets / 90 * 10);
    const uint32_t unit = preShare / 8;
    context.bar.SetRange(preShare + context.plan.soundPackets + 10);
    context.bar.SetPos(unit);

    uint8_t tag[3];
    const bool marked = ReadTrailer(context.file, context.plan.offsets.soundTrailer, tag);
    context.bar.SetPos(uint64_t{unit} + context.firmwareBar.base);
    if (!marked)
        return FileIncorrect();
    context.bar.SetPos(unit * 2);
    context.line.Purge();
    // A trailer that cannot be read ends as an incorrect file, while one that is read but has
    // another tag ends as a broken part. Both are settled before the search for the device.
    if (!HasTag(tag, kSoundTag))
        return PartEnd().Broken({FailureCause::Trailer, "tag"});
    context.bar.SetPos(unit * 3);
    context.bar.SetPos(unit * 4);

    // Declared before the exchange because the search fills in its port, which a failure later in
    // the exchange then still carries.
    PartEnd end;
    if (auto failure = ExchangeSound(context, preShare, end.port))
        return end.Broken(*failure);
    // A refused "END" keeps the run failed; the port stays open.
    return end.Ended(context.transfer.SendEnd(kSoundEndLimitMs, nullptr));
}

PartEnd SoundPart(PhaseContext& context)
{
    if (context.plan.soundSize == 0)
        return Absent();
    // Recovery mode is tested first, so the device is not queried then. Otherwise the versions are
    // compared as text and any difference, older or newer, sends the sound. A failed query gives
    // "000" or "00", which a version byte turned into text never yields (0 becomes "0").
    const bool wanted = context.sink.RecoveryMode() ||
                        ReadDeviceSoundVersion(context.line, context.search) != context.request.package.sound;
    if (!wanted)
        return Skipped();
    return SendPart(context, [&] { return SendSound(context); });
}

// ---------------------------------------------------------------------------
// Database phase.

// The bar once the database is sent or skipped.
uint64_t DatabaseEndPos(uint32_t packets)
{
    // For 1024 packets this is 1024 + 2 + 50 = 1076. The sum is made in 64 bits, so a large count
    // cannot wrap.
    return uint64_t{packets} + packets / 512 + 50;
}

// While the device erases it sends bytes other than ACK, each within the
// limit of the one before; ACK ends the wait. A device that says it is busy
// for longer than the run allows is taken to be stuck.
std::optional<Failure> WaitForErase(PhaseContext& context, uint32_t& steps)
{
    // The deadline covers the whole wait and is tested before each read, so the last read can
    // overrun it by up to kEraseByteLimitMs. A limit of zero times out without reading a byte.
    const auto deadline = std::chrono::steady_clock::now() + context.request.eraseWaitLimit;
    for (;;) {
        if (std::chrono::steady_clock::now() >= deadline)
            return Failure{FailureCause::TimedOut, "erase"};
        uint8_t reply = 0;
        if (!context.line.ReadByte(kEraseByteLimitMs, &reply))
            return context.transfer.NoAnswer("erase");
        if (reply == kAck)
            return std::nullopt;
        // Any byte but ACK counts as busy, whatever its value. The count goes back to the caller,
        // whose later bar positions build on it.
        ++steps;
        context.bar.SetPos(33 + uint64_t{steps});
    }
}

// From the search to the announcement of the packets.
std::optional<Failure> OpenDatabaseSession(PhaseContext& context, uint16_t keyWord, const uint8_t dateWord[4],
                                           std::string& port)
{
    CountingLine& line = context.line;
    if (auto failure = FindTheDevice(context, port))
        return failure;
    context.bar.SetPos(10);
    line.Open(port, kLinkBaud);
    WriteWord(line, "SYN");
    context.bar.SetPos(17);
    if (auto failure = context.transfer.ExpectWord(kDbHandshakeLimitMs, "SYN", "SYN"))
        return failure;
    context.bar.SetPos(20);
    line.Purge();
    WriteWord(line, "DBW");
    context.bar.SetPos(23);
    if (auto failure = context.transfer.ExpectWord(kDbReadyLimitMs, "RDY", "DBW"))
        return failure;
    context.bar.SetPos(25);
    line.Purge();
    return context.transfer.AnnounceDatabase(keyWord, dateWord, context.plan.databasePackets);
}

// "CLR", the wait while the device erases, and the "END" of the erase; steps
// counts the busy bytes.
std::optional<Failure> Erase(PhaseContext& context, uint32_t& steps)
{
    CountingLine& line = context.line;
    context.bar.SetPos(32);
    line.Purge();
    WriteWord(line, "CLR");
    context.bar.SetPos(33);
    if (auto failure = WaitForErase(context, steps))
        return failure;
    // Adding the busy count keeps the bar from stepping back after the wait. With 4 busy bytes the
    // wait ends at 37, then come 39 and 41 here and 44 for the first packet in ExchangeDatabase.
    context.bar.SetPos(35 + uint64_t{steps});
    line.Purge();
    WriteWord(line, "END");
    context.bar.SetPos(37 + uint64_t{steps});
    return context.transfer.ExpectWord(kDbReadyLimitMs, "RDY", "END of erase");
}

// Runs the session, the erase and the packets in that order, stopping at the first failure. No
// packet is sent before the device has answered the end of the erase with "RDY".
std::optional<Failure> ExchangeDatabase(PhaseContext& context, uint16_t keyWord, const uint8_t dateWord[4],
                                        const CLoadedImage& image, std::string& port)
{
    if (auto failure = OpenDatabaseSession(context, keyWord, dateWord, port))
        return failure;
    uint32_t eraseSteps = 0;
    if (auto failure = Erase(context, eraseSteps))
        return failure;
    const uint32_t offset = 40 + eraseSteps;
    context.bar.SetPos(offset);
    context.line.Purge();
    context.log.Write("--- Start DB writing...\r\n");
    const Packets packets{Payload(image), context.plan.databasePackets, kDatabasePacketSize, TransformDatabase,
                          kDatabasePacketLimitMs};
    return context.transfer.SendPackets(packets, offset, &context.log);
}

// The image ends in its 12-byte trailer: the key word group, the date word and
// "LRDB". Each packet is transformed in the packet buffer; the image stays as
// read.
PartEnd SendDatabase(PhaseContext& context)
{
    const uint32_t size = context.plan.databaseSize;
    const uint32_t packets = context.plan.databasePackets;
    // Writes to a log that is not open return at once, so the later calls need no test of
    // logEnabled. The early returns leave the file open for the log's next Open or its destructor
    // to close.
    if (context.request.logEnabled)
        context.log.Open();
    context.bar.StartPhase(DownloadPhase::Database);
    // Without this test the subtraction in the seek below could wrap, or point before the image.
    if (size < kDatabaseTrailerSize)
        return FileIncorrect();

    // In a firmware package the image follows its database header; a database file on its own is
    // the image from byte 0. With 1000 bytes there, the 12-byte trailer is read from 988.
    const uint32_t start =
        context.request.package.firmwarePackage ? context.plan.offsets.databaseHeader + kDatabaseHeaderSize : 0;
    // Zeroed so that a short read leaves known bytes; an end tag still at zero does not match and
    // ends the part. The three reads follow one another in the file, so their order must stay.
    uint8_t keyGroup[4] = {}, dateWord[4] = {}, endTag[4] = {};
    context.file.Seek(start + size - kDatabaseTrailerSize, CPackageFile::begin);
    context.file.Read(keyGroup, sizeof keyGroup);
    const uint16_t keyWord = DecodeKeyWord(keyGroup);
    if (keyWord == 0)
        return PartEnd().Broken({FailureCause::Trailer, "key word"});
    context.file.Read(dateWord, sizeof dateWord);
    context.file.Read(endTag, sizeof endTag);
    if (!HasTag(endTag, kDatabaseEndTag))
        return PartEnd().Broken({FailureCause::Trailer, "trailer"});

    context.bar.SetRange(packets + packets / 512 + 40);
    context.bar.SetPos(5);
    // The whole image is loaded before the exchange, so a file that cannot be read ends the part
    // before the device is told to erase.
    CLoadedImage image;
    if (!image.Load(context.file, start, size))
        return PartEnd().Broken({FailureCause::File, "image"});
    PartEnd end;
    if (auto failure = ExchangeDatabase(context, keyWord, dateWord, image, end.port))
        return end.Broken(*failure);
    // A refused "END" keeps the run failed.
    end.Ended(context.transfer.SendEnd(kDbEndLimitMs, &context.log));
    // Closed only now because SendEnd is still given the log. This and the final bar position
    // follow whether or not "END" was acknowledged.
    context.log.Close();
    context.bar.SetPos(DatabaseEndPos(packets));
    return end;
}

} // namespace

PartEnd RunSoundPhase(PhaseContext& context)
{
    PartEnd end = SoundPart(context);
    // The sound moves the bar on a scale of its own, so when the run goes on the position is
    // worked out again from the firmware counters. A pre-share of 20, a base of 100 and 500 blocks
    // sent give 630. If the run does not go on, the bar stays where it is.
    if (end.next == PartEnd::Next::GoOn) {
        const FirmwareBar& firmware = context.firmwareBar;
        context.bar.SetPos(uint64_t{context.plan.firmware[2].preShare} + firmware.base + firmware.blocksSent + 10);
    }
    return end;
}

PartEnd RunDatabasePhase(PhaseContext& context)
{
    if (context.plan.databaseSize == 0)
        return Absent();
    const bool wanted =
        context.sink.RecoveryMode() || ReadDeviceDbDate(context.line, context.search) != context.request.package.dbDate;
    if (wanted)
        return SendPart(context, [&] { return SendDatabase(context); });
    context.bar.SetPos(DatabaseEndPos(context.plan.databasePackets));
    return Skipped();
}
