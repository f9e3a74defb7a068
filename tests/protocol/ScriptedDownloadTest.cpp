// Each phase of a download on a scripted line: the bytes the host writes and
// the reply it reads at each step, and what the result names when a step
// goes wrong. No device and no clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

#include "ScriptedLine.h"
#include "TestPackages.h"
#include "support/TempFiles.h"

namespace {

using Steps = std::vector<ScriptedLine::Step>;

// ACK and NAK are one-byte strings here, so they can be joined to words and markers with + and
// used as replies directly.
const std::string kAck = "\x06";
const std::string kNak = "\x15";
// Markers in angle brackets stand for calls on the line other than writes. They sit in the same
// text as the written bytes, so a comparison also checks when the host searches, opens, purges and
// closes.
const std::string kFound = "<search><open 115200>";
// Low byte first, with bits above the lowest 16 dropped: 0x1234 gives 34 12. The braces build the
// string from two chars, so a zero byte is kept and Word16(1) is 01 00, two bytes long.
std::string Word16(uint32_t value)
{
    return {static_cast<char>(value), static_cast<char>(value >> 8)};
}

// size bytes from offset on, and their XOR checksum.
std::string Item(const std::vector<uint8_t>& bytes, size_t offset, size_t size)
{
    // The range must lie inside bytes, as nothing here checks it. Callers pass padded or sent
    // data, which has to hold whole items.
    std::string item(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                     bytes.begin() + static_cast<std::ptrdiff_t>(offset + size));
    // Starting from 0, the bytes 01 02 04 would give 07. The sum is appended, so an item is one
    // byte longer than its payload.
    char sum = 0;
    for (char byte : item)
        sum ^= byte;
    return item + sum;
}

std::vector<std::string> Times(int count, const std::string& reply)
{
    return std::vector<std::string>(static_cast<size_t>(count), reply);
}

// One step as the table names it: a failure row starts at its label.
struct Exchange {
    // Labels are for the tests alone and are not always what the result calls a step: "block count
    // echo" and "block count" are two reads, and a failure in either is reported as "block count".
    std::string label;
    // The written half is what goes out since the previous read. An ACK the host sends for one
    // reply therefore appears at the start of the next step.
    ScriptedLine::Step step;
};

// A firmware phase: the command and its answer (none when the tag asks for
// no command), then the blocks of the padded image.
std::vector<Exchange> FirmwareExchanges(const char* command, const char* answer, const pack::Image& image)
{
    // Padding makes the size a whole number of blocks, so the division below loses nothing. An
    // image of 700 bytes becomes two blocks of 512.
    const std::vector<uint8_t> padded = pack::PaddedImage(image);
    const auto blocks = static_cast<uint32_t>(padded.size() / kImageBlockSize);
    // Four bytes, two zeros and then the count low byte first: 00 00 02 00 for two blocks. The
    // zeros need the count-and-char constructor, since a literal would end at the first one.
    const std::string count = std::string(2, '\0') + Word16(blocks);
    std::vector<Exchange> steps{{"SYN", {kFound + "SYN", "SYN"}}};
    if (command) {
        // The host purges before the command and acknowledges the answer before it waits for
        // "RDY". Without a command there is no answer to acknowledge, so in the other branch the
        // purge alone precedes that read.
        steps.push_back({command, {"<purge>" + std::string(command), answer}});
        steps.push_back({"RDY", {kAck, "RDY"}});
    } else {
        steps.push_back({"RDY", {"<purge>", "RDY"}});
    }
    // The device sends the count back, the host confirms the echo with ACK, and the device must
    // answer that with an ACK of its own.
    steps.push_back({"block count echo", {count, count}});
    steps.push_back({"block count", {kAck, kAck}});
    for (uint32_t block = 0; block < blocks; ++block) {
        const std::string number = std::to_string(block);
        // Only the first block number follows a purge. Later ones go out straight after the ACK of
        // the block before.
        steps.push_back({"block number " + number, {(block == 0 ? "<purge>" : "") + Word16(block), kAck}});
        steps.push_back({"block " + number, {Item(padded, block * kImageBlockSize, kImageBlockSize), kAck}});
    }
    steps.push_back({"END", {"<purge>END", kAck}});
    return steps;
}

std::vector<Exchange> SoundExchanges(const pack::Sound& sound)
{
    // Sound packages here hold one packet, so the count is fixed at 1. Unlike the firmware phases,
    // this one purges before the search, and the host answers the device's "SYN" with "SYN" where
    // the others send ACK.
    const std::string count = Word16(1);
    return {{"SYN", {"<purge>" + kFound + "SYN", "SYN"}},
            {"UMV", {"<purge>UMV", "SYN"}},
            {"RDY", {"<purge>SYN", "RDY"}},
            {"packet count echo", {"<purge>" + count, count}},
            {"packet count", {kAck, kAck}},
            {"packet 0", {"<purge>" + Item(pack::SentSound(sound), 0, kSoundPacketSize), kAck}},
            {"END", {"<purge>END", kAck}}};
}

// The device says once that it is still erasing.
std::vector<Exchange> DatabaseExchanges(const pack::Database& db)
{
    const std::vector<uint8_t> image = pack::StoredDatabaseImage(db);
    const std::string key = Word16(db.keyWord);
    // The date word is the four bytes that end four bytes before the end of the stored image, sent
    // in the order they are stored.
    const std::string date(image.end() - 8, image.end() - 4);
    const std::string count = Word16(1);
    // The reply 01 to "CLR" makes the host read again without writing, which is why "erase end"
    // has an empty written half.
    return {{"SYN", {kFound + "SYN", "SYN"}},
            {"DBW", {"<purge>DBW", "RDY"}},
            {"key word", {"<purge>" + key, key}},
            {"date word", {kAck + "<purge>" + date, date}},
            {"packet count", {kAck + "<purge>" + count, count}},
            {"erase", {kAck + "<purge>CLR", "\x01"}},
            {"erase end", {"", kAck}},
            {"END of erase", {"<purge>END", "RDY"}},
            {"packet 0", {"<purge>" + Item(pack::SentDatabase(db), 0, kDatabasePacketSize), kAck}},
            {"END", {"<purge>END", kAck}}};
}

// One phase alone in its package.
struct Phase {
    // Compared with the result's PhaseName(), so spelling and case matter.
    const char* name;
    // Index into the result's parts: 0 UI, 1 RD, 2 GPS, 3 sound, 4 database.
    int part; // in the report
    std::vector<uint8_t> package;
    InspectionRules inspection;
    std::vector<Exchange> exchanges;
    std::string tail; // after the last read: the closes
};

Phase UiPhase()
{
    pack::PackageSpec spec;
    // Two blocks, so that a block number without a purge is covered and the failure rows can start
    // at "block 1".
    spec.ui = MakeImage(700, 11, 1);
    return {"UI",
            0,
            pack::BuildFirmwarePackage(spec).bytes,
            kParsePackageInspection,
            FirmwareExchanges("DUI", "N3D", *spec.ui),
            "<close><close><close>"};
}

Phase RdPhase()
{
    pack::PackageSpec spec;
    spec.rd = MakeImage(300, 12, 2);
    return {"RD",
            1,
            pack::BuildFirmwarePackage(spec).bytes,
            kParsePackageInspection,
            FirmwareExchanges("RMU", "MZD", *spec.rd),
            "<close><close><close>"};
}

Phase GpsPhaseWithTag(const std::string& tag)
{
    pack::PackageSpec spec;
    spec.gps = MakeImage(300, 13, 3);
    spec.gps->tag = tag;
    // A null command makes FirmwareExchanges leave out the command step, and the answer "M0@"
    // passed below then goes unused.
    const char* command = tag.empty() ? "FSW" : nullptr;
    // The Open command's inspection keeps a GPS section with another tag.
    return {"GPS",
            2,
            pack::BuildFirmwarePackage(spec).bytes,
            tag.empty() ? kParsePackageInspection : kOpenCommandInspection,
            FirmwareExchanges(command, "M0@", *spec.gps),
            "<close><close><close>"};
}

Phase GpsPhase()
{
    return GpsPhaseWithTag("");
}

Phase SoundPhase()
{
    pack::PackageSpec spec;
    spec.sound = MakeSound(1, 14, 4);
    return {"sound",
            3,
            pack::BuildFirmwarePackage(spec).bytes,
            kParsePackageInspection,
            SoundExchanges(*spec.sound),
            "<close><close>"};
}

Phase DatabasePhase()
{
    const pack::Database db = MakeDatabase(1, 20200102, 5);
    return {"database",      4, pack::BuildDatabaseOnly(db).bytes, kParsePackageInspection, DatabaseExchanges(db),
            "<close><close>"};
}

// Runs the phase's package on the line, as the dialog asks for it. Recovery
// Mode is on, so that no part is skipped and no query runs first.
DownloadResult RunOn(ScriptedLine& line, const Phase& phase)
{
    // Declared first so that it outlives the package file, which the download opens again by its
    // path.
    ScopedTempCwd cwd;
    const std::string path = cwd.Path() + "/package.bin";
    std::string error;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function must
    // return a result.
    EXPECT_TRUE(pack::WritePackageFile(path, phase.package, &error)) << error;
    DownloadRequest request;
    request.packagePath = path;
    request.inspection = phase.inspection;
    CPackageFile file;
    EXPECT_TRUE(file.Open(path));
    // The report must come from the same inspection rules as the request carries. With a tagged
    // GPS section, the stricter rules would not keep the part to be sent.
    MergeReport(request.package, InspectPackage(file, phase.inspection));
    file.Close();
    request.deviceModel = 3;
    QuietSink sink;
    // The scripted line plays both the port and the search, so both kinds of call land in one
    // record, in order.
    return RunDownload(line, line, request, sink);
}

Steps StepsOf(const std::vector<Exchange>& exchanges)
{
    Steps steps;
    for (const Exchange& exchange : exchanges)
        steps.push_back(exchange.step);
    return steps;
}

TEST(ScriptedDownload, EachPhaseWritesItsBytesAndReadsItsRepliesInTurn)
{
    // The RD phase takes "RDY" after one stray byte.
    Phase rdAfterStrayByte = RdPhase();
    auto& rdExchanges = rdAfterStrayByte.exchanges;
    const auto ready = std::find_if(rdExchanges.begin(), rdExchanges.end(), [](auto& e) { return e.label == "RDY"; });
    // The host reads three bytes for "RDY" and gets 00 "RD". It drops the stray byte and reads the
    // missing "Y" without writing again. The reply is changed before the insert, which may
    // invalidate the iterator.
    ready->step.reply = std::string(1, '\0') + "RD";
    rdExchanges.insert(ready + 1, {"RDY after the stray byte", {"", "Y"}});

    const struct {
        const char* name;
        Phase phase;
    } rows[] = {
        {"Ui", UiPhase()},
        {"Rd", RdPhase()},
        {"RdAfterAStrayByte", rdAfterStrayByte},
        {"Gps", GpsPhase()},
        {"GpsWithAnotherTagGivesNoCommand", GpsPhaseWithTag("XYZ")},
        {"Sound", SoundPhase()},
        {"Database", DatabasePhase()},
    };
    for (const auto& [name, phase] : rows) {
        SCOPED_TRACE(name);
        const Steps steps = StepsOf(phase.exchanges);
        std::deque<std::string> replies;
        for (const auto& step : steps)
            replies.push_back(step.reply);
        ScriptedLine line(replies);

        const DownloadResult result = RunOn(line, phase);

        EXPECT_TRUE(result.Completed()) << result.Reason();
        // Equality covers the number of steps too, so an extra or missing read fails as well as a
        // wrong byte.
        EXPECT_EQ(line.Steps(), steps);
        // The closes come after the last read and so belong to no step; they are checked apart.
        EXPECT_EQ(line.SinceLastRead(), phase.tail);
        const PartReport& part = result.parts[phase.part];
        EXPECT_EQ(part.state, PartReport::State::Sent);
        EXPECT_EQ(part.bytesSent, line.m_written);
        EXPECT_EQ(part.port, line.m_port);
    }
}

struct FailureRow {
    const char* name;
    // A function rather than a built Phase, so each row starts from a fresh package and fresh
    // exchanges.
    Phase (*phase)();
    const char* from;                 // the label of the step whose reply the row replaces
    std::vector<std::string> replies; // from that step on; then every read times out
    const char* step;                 // as the result names it
    FailureCause cause;
    int refusals = 0;
    bool portPresent = true;
    bool found = true;   // the search finds the device
    bool hungUp = false; // the port is hung up where the script ends, its path still there
};

// The replies of the phase's steps before the one labelled from, then the row's.
std::deque<std::string> Script(const std::vector<Exchange>& exchanges, const FailureRow& row)
{
    // For "block 1" of the UI phase, eight replies come first: "SYN", "N3D", "RDY", the count
    // echo, and ACKs for the count, block number 0, block 0 and block number 1.
    std::deque<std::string> script;
    auto exchange = exchanges.begin();
    for (; exchange != exchanges.end() && exchange->label != row.from; ++exchange)
        script.push_back(exchange->step.reply);
    // A mistyped label would otherwise replay the whole successful phase.
    EXPECT_NE(exchange, exchanges.end()) << "no step " << row.from;
    script.insert(script.end(), row.replies.begin(), row.replies.end());
    return script;
}

TEST(ScriptedDownload, AFailedStepNamesItsPhaseStepAndCause)
{
    using enum FailureCause;
    // Four bytes, as long as the count echo and the date word it replaces, so the reply is wrong
    // in value and not in length.
    const std::string wrongCount(4, '\x7F');
    const std::string wrongKey = Word16(0x7F7F);
    // Five failures end a step that is retried. Only NAKs to blocks and packets count as refusals:
    // five wrong count echoes leave that number at 0.
    const FailureRow rows[] = {
        {"NoDeviceFound", UiPhase, "SYN", {}, "search", NoAnswer, 0, true, false},
        {"HandshakeUnanswered", UiPhase, "SYN", {}, "SYN", NoAnswer},
        {"HandshakeOnAVanishedPort", UiPhase, "SYN", {}, "SYN", PortLost, 0, false},
        {"BlockOnAPortHungUp", UiPhase, "block 1", {}, "block 1", PortLost, 0, true, true, true},
        {"HandshakeWrongWord", UiPhase, "SYN", {"SYX"}, "SYN", WrongReply},
        {"UiCommandWrongWord", UiPhase, "DUI", {"N3X"}, "DUI", WrongReply},
        {"UiReadyUnanswered", UiPhase, "RDY", {}, "RDY", NoAnswer},
        {"BlockCountEchoWrongFiveTimes", UiPhase, "block count echo", Times(5, wrongCount), "block count", WrongReply},
        {"BlockCountRefusedAfterItsEcho", UiPhase, "block count", {kNak}, "block count", Refused},
        {"BlockNumberRefusedFiveTimes", UiPhase, "block number 1", Times(5, kNak), "block number 1", Refused, 5},
        {"BlockRefusedFiveTimes", UiPhase, "block 0", Times(5, kNak), "block 0", Refused, 5},
        {"BlockUnanswered", UiPhase, "block 1", {}, "block 1", NoAnswer},
        {"FirmwareEndRefused", UiPhase, "END", {kNak}, "END", Refused},
        {"RdCommandUnanswered", RdPhase, "RMU", {}, "RMU", NoAnswer},
        {"RdReadyWrongWord", RdPhase, "RDY", {"RDX"}, "RDY", WrongReply},
        {"GpsEndUnanswered", GpsPhase, "END", {}, "END", NoAnswer},
        {"SoundCommandUnanswered", SoundPhase, "UMV", {}, "UMV", NoAnswer},
        {"SoundReadyWrongWord", SoundPhase, "RDY", {"RDX"}, "RDY", WrongReply},
        {"SoundCountEchoUnanswered", SoundPhase, "packet count echo", {}, "packet count", NoAnswer},
        {"SoundPacketRefusedFiveTimes", SoundPhase, "packet 0", Times(5, kNak), "packet 0", Refused, 5},
        {"DatabaseCommandWrongWord", DatabasePhase, "DBW", {"RDX"}, "DBW", WrongReply},
        // Four wrong key words and a wrong date word make five failures.
        {"KeyAndDateWordFailuresAddUp",
         DatabasePhase,
         "key word",
         {wrongKey, wrongKey, wrongKey, wrongKey, Word16(0x1234), wrongCount},
         "date word",
         WrongReply},
        {"EraseUnanswered", DatabasePhase, "erase", {}, "erase", NoAnswer},
        {"EraseEndWrongWord", DatabasePhase, "END of erase", {"RDX"}, "END of erase", WrongReply},
        {"DatabasePacketRefusedFiveTimes", DatabasePhase, "packet 0", Times(5, kNak), "packet 0", Refused, 5},
        {"DatabaseEndRefused", DatabasePhase, "END", {kNak}, "END", Refused},
    };
    for (const FailureRow& row : rows) {
        SCOPED_TRACE(row.name);
        const Phase phase = row.phase();
        ScriptedLine line(Script(phase.exchanges, row));
        // A silent line means NoAnswer while the port is there and PortLost once it has vanished
        // or hung up, so these must be set before the run.
        line.m_portPresent = row.portPresent;
        line.m_found = row.found;
        line.m_hangsUpAtEnd = row.hungUp;

        const DownloadResult result = RunOn(line, phase);

        EXPECT_EQ(result.outcome, RunOutcome::Failed);
        EXPECT_EQ(result.PhaseName(), phase.name);
        EXPECT_EQ(result.step, row.step);
        EXPECT_EQ(result.cause, row.cause);
        EXPECT_EQ(result.refusals, row.refusals);
        EXPECT_EQ(result.parts[phase.part].state, PartReport::State::Failed);
        // Leftover replies also show a host that gave up too soon, for example after four NAKs out
        // of five.
        EXPECT_TRUE(line.m_answers.empty()) << "the run failed before the row's step";
    }
}

} // namespace
