/*
 * Runs flashwright-cli against simulated devices and checks what a user or a script sees of a
 * download: exit code, stdout, stderr, JSON, trace and records, and also what reached the device.
 * Most tests walk a table of rows: a row builds a device with its faults, writes a package file,
 * runs the command and compares the texts. RunCli serves where the command can run to its end
 * unwatched; StartCli and ExitCodeOf serve where a test must choose the output descriptors, send a
 * signal or watch the port meanwhile. Some tests keep one device across rows, so its versions and
 * received commands carry over from row to row.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "CliRun.h"
#include "cli/lib/DeviceRecord.h"
#include "pack/lib/PackageBuilder.h"
#include "platform/HostName.h"
#include "platform/Sha256.h"
#include "records/RecordFile.h"
#include "serial/SerialPort.h"
#include "support/DeviceFixture.h"
#include "support/PortAsFound.h"

namespace {

// The JSON carries this text as a message of its own; plain output prints it on the line just
// before "Result: completed", which the progress test uses to find the end of the progress.
const char kCompleted[] = "Download completed!";
// This is the text as the JSON gives it, with spaced letters and CR LF inside. Plain output shows
// the same words closed up on one line, as failedBox in PlainFailureIsReadableAndGivesTheReason
// spells out.
const char kFailed[] =
    " D O W N L O A D  F A I L E D ! ! ! \r\n\r\n P l e a s e   r e t r y   a g a i n ,\r\n"
    " a f t e r   r e c o n n e c t   t h e   U S B   c a b l e .";

// A file that cannot be opened reads as an empty string, so a missing output file shows up as a
// failed text comparison in the caller and not as an error here.
std::string Slurped(const std::string& path)
{
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A device that takes the package's versions once it has received them.
devsim::Config UpdatingDevice()
{
    // The device starts below the versions the small packages carry: UI 5 against 11 and date
    // 2019/05/22 against 2020/01/02. Without that gap a run without --recovery would skip these
    // parts as already present.
    devsim::Config config = DeviceConfig(3, 5, 6, 7, 20190522);
    // These must equal the versions in the package, because the tests read them back after the
    // run: 11 is shown as "011." and 12 as "012.". The GPS number stays 007, since the small
    // packages have no GPS part.
    config.uiAfterDownload = 11;
    config.rdAfterDownload = 12;
    return config;
}

// An updating device of that model, told those faults and started; null
// when it cannot start.
std::unique_ptr<devsim::SimDevice> StartedDevice(uint8_t model, const std::vector<devsim::Fault>& faults)
{
    // Starts from the updating device so that a row differs from the normal case in its model and
    // faults alone.
    devsim::Config config = UpdatingDevice();
    config.model = model;
    auto device = std::make_unique<devsim::SimDevice>(config);
    // The faults go in before Start, so they are in force from the first exchange.
    for (const auto& fault : faults)
        device->AddFault(fault);
    // Callers must test the result before using it, as a failed start gives a null pointer and not
    // a test failure.
    return device->Start() ? std::move(device) : nullptr;
}

// The refusal has to outlast the retries: the command gives up after "refused 5 times", so a fault
// that wore off sooner would let the block through and the run complete.
const devsim::Fault kRefusedUiBlocks{"DUI", devsim::Step::Block, devsim::FaultKind::Refuse, -1};
// The device is unplugged after the first UI block.
const devsim::Fault kUnpluggedMidRun{"DUI", devsim::Step::Block, devsim::FaultKind::Vanish, 1, 1};

// The device that a run that lost the port shows: a version query that found none.
const nlohmann::ordered_json kDisconnected{
    {"status", "Disconnected!"}, {"model", "___"}, {"ui", "___."}, {"rd", "___."}, {"gps", "000"}, {"db", ",000"}};

// Checks the whole JSON object of a single-device run for the ways it can end: completed, failed
// on the line, and refused before any part is sent. The same fields are compared for all rows, so
// a field that should be null or absent is checked as well.
TEST(DownloadCli, JsonReportsResultMessagesAndDevice)
{
    pack::PackageSpec rejected = SmallPackage(1);
    // The altered tag makes the package file itself unacceptable, so the run ends before it talks
    // to the device.
    rejected.rd->tag = "XYZ";
    // The expected texts follow from UpdatingDevice and the package: 11 becomes "011.", 12 becomes
    // "012.", the untouched GPS 7 becomes "007", and the date 20200102 becomes ",2020/01/02" with
    // its leading comma.
    const nlohmann::ordered_json updated{{"status", "Connected!"}, {"model", "KZT5"}, {"ui", "011."},
                                         {"rd", "012."},           {"gps", "007"},    {"db", ",2020/01/02"}};
    // A refused package leaves the device texts empty, which differs from kDisconnected: there a
    // query was made and found nothing, here none was made.
    const nlohmann::ordered_json untouched{{"status", ""}, {"model", ""}, {"ui", ""},
                                           {"rd", ""},     {"gps", ""},   {"db", ""}};
    struct Row {
        const char* name;
        pack::PackageSpec spec;
        std::vector<devsim::Fault> faults;
        int exitCode;
        const char* result;
        std::vector<std::string> messages;
        nlohmann::ordered_json device;  // null: not compared (a failed run's texts are the window's business)
        nlohmann::ordered_json reason;  // null: none
        std::vector<std::string> parts; // UI, RD, GPS, sound, database; empty: no run
        const char* outcome = nullptr;  // null: no run
        uint8_t deviceModel = 3;
    };
    // The five states stand in the order the parts are reported: UI, RD, GPS, sound, database.
    // SmallPackage brings no GPS or sound, hence the two "absent" entries.
    const std::vector<std::string> allSent{"sent", "sent", "absent", "absent", "sent"};
    // The UI goes first, so a failure there leaves the other four unreached. That holds even for
    // the GPS and sound the package lacks: "absent" appears when the run gets that far.
    const std::vector<std::string> uiFailed{"failed", "not reached", "not reached", "not reached", "not reached"};
    // Five unreached parts mean that the package was accepted but the run stopped before the first
    // part. An empty list, as in the rejected package's row, means that there was no run to report
    // on.
    const std::vector<std::string> noneSent(5, "not reached");
    // Blocks count from 0. A refusal from the start stops at block 0, while a device that vanishes
    // after one block stops the run at block 1.
    const nlohmann::ordered_json refusedBlock{{"phase", "UI"}, {"step", "block 0"}, {"cause", "refused"}};
    const nlohmann::ordered_json lostPort{{"phase", "UI"}, {"step", "block 1"}, {"cause", "port lost"}};
    const nlohmann::ordered_json wrongModel{{"phase", "start"}, {"step", "model"}, {"cause", "model"}};
    // Fields left out at a row's end take their defaults: no outcome, and model 3, which the
    // package is made for. The last row sets model 1 to get the mismatch.
    const Row rows[] = {
        {"Completed", SmallPackage(1), {}, 0, "completed", {kCompleted}, updated, nullptr, allSent, "completed"},
        {"DeviceRefusesBlocks",
         SmallPackage(1),
         {kRefusedUiBlocks},
         1,
         "failed",
         {kFailed},
         nullptr,
         refusedBlock,
         uiFailed,
         "failed"},
        {"RejectedPackageIsNotSent", rejected, {}, 1, "refused", {"It is not correct file."}, untouched, nullptr, {}},
        {"PortLostShowsTheDeviceGone",
         SmallPackage(1),
         {kUnpluggedMidRun},
         1,
         "failed",
         {kFailed},
         kDisconnected,
         lostPort,
         uiFailed,
         "failed"},
        {"WrongModelIsRefused",
         SmallPackage(1),
         {},
         1,
         "refused",
         {"Not correct model! Download failed."},
         nullptr,
         wrongModel,
         noneSent,
         "refused",
         1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto device = StartedDevice(row.deviceModel, row.faults);
        // A failed ASSERT leaves the whole test and not just this row, so the rows after it do not
        // run.
        ASSERT_TRUE(device);
        TempFile package(pack::BuildFirmwarePackage(row.spec).bytes);

        const CliRun run = RunCli({"download", package.Path(), "--port", device->PortPath(), "--json"});

        EXPECT_EQ(run.exitCode, row.exitCode) << run.err;
        // With exceptions turned off, output that is not JSON gives a discarded value. It is no
        // object, so the next check fails and prints the raw output.
        const auto json = nlohmann::ordered_json::parse(run.out, nullptr, false);
        ASSERT_TRUE(json.is_object()) << run.out;
        EXPECT_EQ(json.value("result", ""), row.result);
        // The parsed value is const, so operator[] needs the key to be there. Keys that a run may
        // leave out, such as "reason" or "outcome", are read with value() and a default instead.
        EXPECT_EQ(json["messages"], nlohmann::ordered_json(row.messages));
        if (!row.device.is_null())
            ExpectFields(json["device"], row.device);
        // The versions are those of the device shown.
        EXPECT_EQ(json["versions"]["model"].is_null(), json["device"]["status"] != "Connected!") << json.dump();
        // A missing key and an explicit null both come out as null here, so a row with no reason
        // accepts either form.
        EXPECT_EQ(json.value("reason", nlohmann::ordered_json()), row.reason);
        EXPECT_EQ(json.value("outcome", nlohmann::ordered_json()),
                  (row.outcome ? nlohmann::ordered_json(row.outcome) : nlohmann::ordered_json()));
        // What the run did with each part; a part sent or tried put bytes on the line.
        std::vector<std::string> states;
        for (const auto& part : json.value("parts", nlohmann::ordered_json::array())) {
            states.push_back(part.value("state", ""));
            // The byte count has to agree with the state in both directions: a part marked "sent"
            // or "failed" has more than 0 bytes, and one "absent" or "not reached" has none.
            const bool tried = states.back() == "sent" || states.back() == "failed";
            EXPECT_EQ(part.value("bytes_sent", 0) > 0, tried) << part.dump();
        }
        EXPECT_EQ(states, row.parts);
        // The device's contents are compared for completed runs; after a failure it may hold part
        // of the UI.
        if (row.exitCode == 0)
            ExpectDeviceHolds(device->GetReceived(), row.spec);
        // For the rejected package the device must have received no command at all, not even a
        // version query.
        if (row.parts.empty()) {
            EXPECT_TRUE(device->GetReceived().commands.empty());
        }
    }
}

// Output to a file or pipe must stay plain text: a progress line redrawn with a carriage return,
// or an escape sequence for colour, would fail here.
TEST(DownloadCli, PlainOutputHasNoControlCharactersWhenNotATerminal)
{
    devsim::SimDevice device(UpdatingDevice());
    ASSERT_TRUE(device.Start());
    TempFile package(pack::BuildFirmwarePackage(SmallPackage(3)).bytes);

    // Passes the port as one argument with an equals sign, where other tests pass two arguments,
    // so both spellings are covered.
    const CliRun run = RunCli({"download", package.Path(), "--port=" + device.PortPath(), "--recovery"});

    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    // Newline is the one control character let through; tab, carriage return, escape and DEL
    // (0x7f) fail. The code is printed as a number because the character itself would not show.
    for (char c : run.out)
        EXPECT_TRUE(c == '\n' || (c >= ' ' && c != 0x7f)) << "control character " << int(c);
    // The text is searched as one block, so the lines must follow each other with nothing in
    // between, from the message to the connection status.
    EXPECT_NE(run.out.find(std::string(kCompleted) +
                           "\nResult: completed\nPart UI: sent\nPart RD: sent\nPart GPS: absent\n"
                           "Part sound: absent\nPart database: sent\nConnected!\n"),
              std::string::npos)
        << run.out;
}

// Each part's line says what the run did with it: a part the device already
// has is named with the version it has, and a run that sent nothing says so.
TEST(DownloadCli, PlainResultSaysWhatEachPartGot)
{
    // The device's versions are what varies; the package stays the same, with UI 11, RD 12 and
    // database 2020/01/02.
    struct Row {
        const char* name;
        uint16_t deviceUi, deviceRd;
        uint32_t deviceDate;
        std::string out; // a part of stdout
    };
    // A part is skipped when the device's version equals the package's. In the first row just the
    // RD matches (12 and 12), so UI and database are sent. In the second all three match, and the
    // extra line about nothing sent appears.
    const Row rows[] = {
        {"RdUpToDate", 5, 12, 20190522,
         "Result: completed\nPart UI: sent\nPart RD: skipped, the device has 012\nPart GPS: absent\n"
         "Part sound: absent\nPart database: sent\nConnected!\n"},
        {"NothingToSend", 11, 12, 20200102,
         "Result: completed\nPart UI: skipped, the device has 011\nPart RD: skipped, the device has 012\n"
         "Part GPS: absent\nPart sound: absent\nPart database: skipped, the device has 2020/01/02\n"
         "Nothing was sent: the device has every part of the package already\nConnected!\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        devsim::Config config = UpdatingDevice();
        config.uiVersion = row.deviceUi;
        config.rdVersion = row.deviceRd;
        config.dbDate = row.deviceDate;
        devsim::SimDevice device(config);
        ASSERT_TRUE(device.Start());
        TempFile package(pack::BuildFirmwarePackage(SmallPackage(15)).bytes);

        // Runs without --recovery, which other tests pass to have parts sent that the device has
        // already; with it nothing would be skipped here.
        const CliRun run = RunCli({"download", package.Path(), "--port", device.PortPath()});

        // Having nothing to send is a success too, so both rows expect 0.
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.out.find(row.out), std::string::npos) << run.out;
    }
}

TEST(DownloadCli, PlainProgressStartsAndEndsEachPhaseAndStopsBeforeTheResult)
{
    // One device serves both rows. After the first it already has the package's versions, which is
    // why the command line below carries --recovery: without it the second run would have no
    // phases to show.
    devsim::SimDevice device(UpdatingDevice());
    ASSERT_TRUE(device.Start());
    TempFile package(pack::BuildFirmwarePackage(SmallPackage(12)).bytes);
    // These are pieces of lines that begin at the percent sign, because the number before it
    // depends on the sizes of the parts. The end of the last phase alone is fixed at 100. The
    // database phase goes by "GPS DB" here.
    const std::vector<std::string> phaseLines{"% UI started", "% UI done",        "% RD started",
                                              "% RD done",    "% GPS DB started", "100% GPS DB done, "};
    struct Row {
        const char* name;
        std::vector<std::string> extraArgs;
        bool progressOnStderr; // else on stdout, before the result
        std::string linePrefix;
    };
    // Under --json stdout must hold nothing but the JSON, so the progress moves to stderr. With
    // --each-device the lines of several ports can mix, so each starts with its port.
    const Row rows[] = {
        {"OneDevice", {}, false, ""},
        {"EachDeviceUnderJson", {"--each-device", "--json"}, true, device.PortPath() + ": "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> args{"download", package.Path(), "--port", device.PortPath(), "--recovery"};
        args.insert(args.end(), row.extraArgs.begin(), row.extraArgs.end());

        const CliRun run = RunCli(args);

        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        const std::string& progress = row.progressOnStderr ? run.err : run.out;
        // The search for a line starts where the one before it was found, so the lines have to
        // come in this order.
        std::size_t at = 0;
        for (const auto& line : phaseLines) {
            at = progress.find(line, at);
            ASSERT_NE(at, std::string::npos) << line << "\n" << progress;
            const std::size_t lineStart = progress.rfind('\n', at) + 1; // npos + 1 is 0
            // With an empty prefix this compares zero characters and holds for any line, so the
            // single-device row puts no demand on how a line starts.
            EXPECT_EQ(progress.compare(lineStart, row.linePrefix.size(), row.linePrefix), 0) << progress;
        }
        if (row.progressOnStderr) {
            // Parsing all of stdout as one array shows that no progress line slipped in with the
            // JSON.
            EXPECT_TRUE(nlohmann::ordered_json::parse(run.out, nullptr, false).is_array()) << run.out;
            continue;
        }
        // Nothing of the progress after the run's end line.
        const std::size_t result = run.out.find(std::string(kCompleted) + "\nResult: completed\n");
        ASSERT_NE(result, std::string::npos) << run.out;
        // The search starts behind the last progress text because that text has a percent sign of
        // its own in "100%"; from its start the search would find that one.
        EXPECT_EQ(run.out.find('%', at + phaseLines.back().size()), std::string::npos) << run.out;
        // The first line end after the last progress line must be the character right before the
        // completion message, so no other line stands between them.
        EXPECT_EQ(run.out.find('\n', at), result - 1) << run.out;
    }
}

// Covers the reason line in words. Where the JSON has phase, step and cause as separate fields,
// plain output joins them, as in "UI, step block 1: port lost".
TEST(DownloadCli, PlainFailureIsReadableAndGivesTheReason)
{
    // The same words as kFailed, with the spaced letters closed up and the line breaks turned into
    // single spaces, so the message reads as one line.
    const std::string failedBox = "DOWNLOAD FAILED!!! Please retry again, after reconnect the USB cable.\n";
    struct Row {
        const char* name;
        uint8_t deviceModel;
        std::vector<devsim::Fault> faults;
        std::string out;        // a part of stdout
        std::string trace = {}; // a part of the trace, where the row names one
    };
    const std::string uiFailed =
        "Part UI: failed\nPart RD: not reached\nPart GPS: not reached\n"
        "Part sound: not reached\nPart database: not reached\n";
    // The rows differ in what is known of the device at the end: a refusal leaves it connected, a
    // lost port shows placeholders for the model and versions, and a wrong model names both the
    // package's model and the device's.
    const Row rows[] = {
        {"DeviceRefusesBlocks",
         3,
         {kRefusedUiBlocks},
         failedBox + "Result: failed\nReason: UI, step block 0: refused 5 times\n" + uiFailed + "Connected!\n"},
        {"PortLost",
         3,
         {kUnpluggedMidRun},
         failedBox + "Result: failed\nReason: UI, step block 1: port lost\n" + uiFailed +
             "Disconnected!\nModel: ___\nVersion(ui.rd.gps,db): ___.___.000,000\n"},
        {"WrongModel",
         1,
         {},
         "Result: refused\nReason: start, step model: package is for KZT5, the device is a KZT3\n"
         "Part UI: not reached\nPart RD: not reached\nPart GPS: not reached\nPart sound: not reached\n"
         "Part database: not reached\nConnected!\nModel: KZT3\n"},
        // The second ACK has come before the block: it is shown, and the run fails.
        {"AckSentTwice",
         3,
         {{"DUI", devsim::Step::BlockNumber, devsim::FaultKind::Doubled, 1, 0}},
         failedBox + "Result: failed\nReason: UI, step block 0: out of step\n" + uiFailed,
         "[DUI] < waiting 06"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto device = StartedDevice(row.deviceModel, row.faults);
        ASSERT_TRUE(device);
        TempFile package(pack::BuildFirmwarePackage(SmallPackage(4)).bytes);

        // The trace is written beside the package, under a name derived from it.
        const std::string trace = package.Path() + ".trace";
        const CliRun run = RunCli({"download", package.Path(), "--port", device->PortPath(), "--trace", trace});

        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.out.find(row.out), std::string::npos) << run.out;
        // An empty expected text is found at position 0 of any string, so rows that name no trace
        // pass here. AckSentTwice is the row that checks the trace's content.
        EXPECT_NE(Slurped(trace).find(row.trace), std::string::npos) << Slurped(trace);
        std::remove(trace.c_str());
    }
}

// -q leaves the result lines and nothing else: no progress, message boxes,
// device texts or other names of a device.
TEST(DownloadCli, QuietPrintsOnlyTheResult)
{
    devsim::SimDevice device(UpdatingDevice());
    ASSERT_TRUE(device.Start());
    // The port path is a link to the real terminal. Naming both gives one device two names, which
    // plain --each-device output would mention and -q must leave out.
    const std::string real = std::filesystem::canonical(device.PortPath()).string();
    TempFile package(pack::BuildFirmwarePackage(SmallPackage(14)).bytes);
    struct Row {
        const char* name;
        std::vector<devsim::Fault> faults;
        std::vector<std::string> extraArgs;
        int exitCode;
        std::string out;
    };
    // The order of the rows matters, as they share one device. The last one expects "failed KZT5
    // 011.012.007,2020/01/02", versions that the device has because earlier rows completed.
    const Row rows[] = {
        {"Completed", {}, {}, 0, "Result: completed\n"},
        {"Failed", {kRefusedUiBlocks}, {}, 1, "Result: failed\nReason: UI, step block 0: refused 5 times\n"},
        {"EachDevice",
         {},
         {"--each-device", "--port", real},
         0,
         device.PortPath() + ": completed KZT5 011.012.007,2020/01/02\n"},
        {"EachDeviceFailed",
         {kRefusedUiBlocks},
         {"--each-device"},
         1,
         device.PortPath() + ": failed KZT5 011.012.007,2020/01/02; Reason: UI, step block 0: refused 5 times\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Faults stay on the device between rows. Without this, the refusal set for "Failed" would
        // also break the "EachDevice" row after it.
        device.ClearFaults();
        for (const auto& fault : row.faults)
            device.AddFault(fault);
        // The link is named before the real path that a row may add, so the result line goes by
        // the link's name. --recovery makes the rows after the first send the parts again.
        std::vector<std::string> args{"download", package.Path(), "-q", "--recovery", "--port", device.PortPath()};
        args.insert(args.end(), row.extraArgs.begin(), row.extraArgs.end());

        const CliRun run = RunCli(args);

        EXPECT_EQ(run.exitCode, row.exitCode) << run.err;
        // Compares the whole output and not a piece of it, since one extra line is just what -q
        // must prevent.
        EXPECT_EQ(run.out, row.out);
        // Stderr stays empty even when the download fails: the reason is part of the result on
        // stdout and the exit code tells the rest.
        EXPECT_EQ(run.err, "");
    }
}

// One failing device must not spoil the others: they still complete and hold the whole package,
// while the exit code of the run becomes 1.
TEST(DownloadCli, EachDeviceDownloadsToEveryDeviceAtOnce)
{
    struct Row {
        const char* name;
        bool lastFails;
        int exitCode;
    };
    for (const Row& row : {Row{"AllComplete", false, 0}, Row{"OneFails", true, 1}}) {
        SCOPED_TRACE(row.name);
        std::vector<std::unique_ptr<devsim::SimDevice>> devices;
        // The empty second argument holds the place of the package path, which is filled in once
        // the file has been written.
        std::vector<std::string> args{"download", "", "--each-device", "--json"};
        for (int i = 0; i < 3; ++i) {
            devices.push_back(std::make_unique<devsim::SimDevice>(UpdatingDevice()));
            ASSERT_TRUE(devices.back()->Start());
            args.insert(args.end(), {"--port", devices.back()->PortPath()});
        }
        if (row.lastFails)
            devices.back()->AddFault(kRefusedUiBlocks);
        const pack::PackageSpec spec = SmallPackage(5);
        TempFile package(pack::BuildFirmwarePackage(spec).bytes);
        args[1] = package.Path();

        const CliRun run = RunCli(args);

        EXPECT_EQ(run.exitCode, row.exitCode) << run.err;
        const auto json = nlohmann::ordered_json::parse(run.out, nullptr, false);
        ASSERT_TRUE(json.is_array()) << run.out;
        // The sizes must agree before the loop below indexes the array by device.
        ASSERT_EQ(json.size(), devices.size()) << run.out;
        // Results come in the order the ports were named, whichever device finishes first, so
        // index i of the array belongs to device i.
        for (std::size_t i = 0; i < devices.size(); ++i) {
            SCOPED_TRACE(i);
            const bool fails = row.lastFails && i + 1 == devices.size();
            EXPECT_EQ(json[i].value("port", ""), devices[i]->PortPath());
            EXPECT_EQ(json[i].value("result", ""), fails ? "failed" : "completed");
            if (!fails)
                ExpectDeviceHolds(devices[i]->GetReceived(), spec);
        }
    }
}

TEST(DownloadCli, PortProblemsAreSaidPlainlyInEveryCommand)
{
    // This device works normally. It is the port that is unusable, because the test itself holds
    // it open, and the last check shows that no command got through.
    devsim::SimDevice device(UpdatingDevice());
    ASSERT_TRUE(device.Start());
    TempFile package(pack::BuildFirmwarePackage(SmallPackage(7)).bytes);
    // Stays open until the test ends, so the rows that name the device's port find it taken. The
    // other rows use a path that does not exist and an ordinary file.
    CSerialPort holder;
    ASSERT_EQ(holder.Open(device.PortPath(), 115200), LineError::None);
    const std::string missing = "/dev/flashwright-no-such-port";
    const std::string inUse = device.PortPath() + " is in use by another program: close that program and try again";

    struct Row {
        std::vector<std::string> args;
        std::string err;
    };
    // The same problem is put to several commands so that they agree on its wording. The package
    // file doubles as a path that exists but is no serial port.
    const Row rows[] = {
        {{"read-version", "--port", device.PortPath()}, inUse},
        {{"download", package.Path(), "--port", device.PortPath()}, inUse},
        {{"read-version", "--port", missing}, "no such port: " + missing},
        {{"download", package.Path(), "--port", missing}, "no such port: " + missing},
        {{"ports", "--port", missing}, "no such port: " + missing},
        {{"read-version", "--port", package.Path()}, package.Path() + " is not a serial port"},
    };
    for (const Row& row : rows) {
        // The rows have no names, so a failure is labelled with the arguments themselves.
        SCOPED_TRACE(testing::PrintToString(row.args));
        const CliRun run = RunCli(row.args);
        EXPECT_EQ(run.exitCode, 1);
        // Checks the complete text: one line with the program's name in front, and nothing after
        // it.
        EXPECT_EQ(run.err, "flashwright-cli: " + row.err + "\n");
    }
    EXPECT_TRUE(device.GetReceived().commands.empty());
}

// Every port named gets a result: one that cannot be used, and one whose
// device does not answer its version query (that device is sent nothing).
TEST(DownloadCli, EachDeviceGivesEveryNamedPortAResult)
{
    devsim::SimDevice device(UpdatingDevice());
    ASSERT_TRUE(device.Start());
    // Two ways of not answering are told apart by their messages. Without a beacon the search
    // finds no device ("device not found"); with one, the device is found but its first handshake
    // stays unanswered ("no answer to SYN").
    devsim::Config silentConfig;
    silentConfig.beacon = false;
    devsim::SimDevice silent(silentConfig);
    ASSERT_TRUE(silent.Start());
    devsim::SimDevice deaf(UpdatingDevice()); // beacons, then never answers the version query
    deaf.AddFault({"UIV", devsim::Step::Handshake, devsim::FaultKind::Silent, -1});
    ASSERT_TRUE(deaf.Start());
    const pack::PackageSpec spec = SmallPackage(8);
    TempFile package(pack::BuildFirmwarePackage(spec).bytes);
    const std::string missing = "/dev/flashwright-no-such-port";
    // The order of the ports fixes the indexes used below: 0 is the working device, 1 the missing
    // port, 2 the ordinary file, 3 the silent device and 4 the deaf one.
    const std::vector<std::string> args{
        "download", package.Path(), "--each-device", "--port",          device.PortPath(), "--port",       missing,
        "--port",   package.Path(), "--port",        silent.PortPath(), "--port",          deaf.PortPath()};

    // Plain output comes first and the same arguments with --json second. By then the working
    // device has the package already, and its result still has to be "completed".
    const CliRun plain = RunCli(args);

    EXPECT_EQ(plain.exitCode, 1) << plain.err;
    EXPECT_NE(plain.out.find(device.PortPath() + ": completed"), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find(missing + ": failed no such port: " + missing), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find(package.Path() + ": failed " + package.Path() + " is not a serial port"),
              std::string::npos)
        << plain.out;
    EXPECT_NE(plain.out.find(silent.PortPath() +
                             ": failed the device did not answer the version query (UIV: device not found)\n"),
              std::string::npos)
        << plain.out;
    EXPECT_NE(plain.out.find(deaf.PortPath() +
                             ": failed the device did not answer the version query (UIV: no answer to SYN)\n"),
              std::string::npos)
        << plain.out;
    ExpectDeviceHolds(device.GetReceived(), spec);
    // The deaf device may have been queried, but must not have received a command that belongs to
    // sending a part.
    EXPECT_TRUE(CommandsAmong(deaf.GetReceived(), {"DUI", "RMU", "FSW", "UMV", "DBW"}).empty());

    // Each is said on stderr at once, before any download's progress (there under --json) and again in its
    // result.
    const std::string saidAtOnce = "flashwright-cli: no such port: " + missing +
                                   "\nflashwright-cli: " + package.Path() + " is not a serial port\n";
    // Just the two ports that cannot be opened appear here. The silent and the deaf device are
    // found out later, by the version query, and are reported in the results alone.
    EXPECT_EQ(plain.err, saidAtOnce);
    std::vector<std::string> jsonArgs = args;
    jsonArgs.push_back("--json");
    const CliRun json = RunCli(jsonArgs);
    EXPECT_EQ(json.exitCode, 1) << json.err;
    // Tests that stderr starts with these lines and does not compare it whole, since under --json
    // the progress follows them there.
    EXPECT_EQ(json.err.rfind(saidAtOnce, 0), 0u) << json.err;
    const auto array = nlohmann::ordered_json::parse(json.out, nullptr, false);
    ASSERT_TRUE(array.is_array() && array.size() == 5) << json.out;
    EXPECT_EQ(array[0].value("result", ""), "completed");
    // A completed device carries the "problem" key too, with null as its value.
    EXPECT_TRUE(array[0]["problem"].is_null());
    EXPECT_EQ(array[1].value("port", ""), missing);
    EXPECT_EQ(array[1].value("result", ""), "failed");
    EXPECT_EQ(array[1].value("problem", ""), "no such port: " + missing);
    EXPECT_EQ(array[2].value("problem", ""), package.Path() + " is not a serial port");
    // Both devices that gave no version are shown as disconnected, although their ports could be
    // opened.
    for (const std::size_t i : {3, 4}) {
        EXPECT_EQ(array[i].value("result", ""), "failed");
        EXPECT_EQ(array[i]["device"].value("status", ""), "Disconnected!") << array[i].dump();
    }
    EXPECT_EQ(array[3].value("port", ""), silent.PortPath());
    EXPECT_EQ(array[4].value("problem", ""), "the device did not answer the version query (UIV: no answer to SYN)");
}

// The package is read once, when the run starts: a device slower to answer
// its first query than the others gets the same bytes as they do, though the
// file was rewritten in the meantime.
TEST(DownloadCli, EachDeviceSendsEveryDeviceThePackageAsItWasAtTheStart)
{
    devsim::SimDevice quick(UpdatingDevice());
    ASSERT_TRUE(quick.Start());
    devsim::Config slowConfig = UpdatingDevice();
    slowConfig.latePercent = 40; // its first version query takes most of a second
    devsim::SimDevice slow(slowConfig);
    ASSERT_TRUE(slow.Start());
    const pack::PackageSpec spec = SmallPackage(16);
    TempFile package(pack::BuildFirmwarePackage(spec).bytes);

    // Filled by the thread below, so it must not be read before the join.
    CliRun run;
    std::thread cli([&] {
        run = RunCli(
            {"download", package.Path(), "--each-device", "--port", quick.PortPath(), "--port", slow.PortPath()});
    });
    // Once the quick device's first phase has begun, the run has read the package.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Polls for at most 60 seconds. If the phase never begins, the test still goes on to the join
    // and fails in the checks after it, and does not hang here.
    while (CommandsAmong(quick.GetReceived(), {"DUI"}).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::string error;
    // A different package replaces the file while the slow device is still on its first query.
    // This is an EXPECT for a reason: an ASSERT would return with the thread unjoined, and
    // destroying a joinable std::thread ends the whole test program.
    EXPECT_TRUE(pack::WritePackageFile(package.Path(), pack::BuildFirmwarePackage(SmallPackage(17)).bytes, &error))
        << error;
    slow.SetConfig(UpdatingDevice()); // the rest at full speed
    cli.join();

    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    // Both devices must hold package 16. Had the file been read again for the slow one, it would
    // hold bytes of package 17.
    ExpectDeviceHolds(quick.GetReceived(), spec);
    ExpectDeviceHolds(slow.GetReceived(), spec);
}

TEST(DownloadCli, PortWithoutPermissionNamesTheGroupToJoin)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root opens every port, so a port without permission cannot be made";
    devsim::SimDevice device(UpdatingDevice());
    ASSERT_TRUE(device.Start());
    // Takes the permissions from the terminal that the link points to. Mode 0 shuts out its owner
    // too, which is what lets a test without root rights produce this error.
    const std::string tty = std::filesystem::canonical(device.PortPath()).string();
    ASSERT_EQ(chmod(tty.c_str(), 0), 0);

    const CliRun run = RunCli({"read-version", "--port", device.PortPath()});

    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("no permission to open " + device.PortPath() + ": join the group that owns it"),
              std::string::npos)
        << run.err;
}

TEST(DownloadCli, EachDeviceDownloadsOncePerDeviceWhateverItsNames)
{
    devsim::SimDevice device(UpdatingDevice());
    ASSERT_TRUE(device.Start());
    const std::string real = std::filesystem::canonical(device.PortPath()).string();
    // If the port were no link, the first row would name the same path twice and test nothing that
    // the second does not.
    ASSERT_NE(real, device.PortPath()) << "the simulated port is expected to be a link";
    const pack::PackageSpec spec = SmallPackage(9);
    TempFile package(pack::BuildFirmwarePackage(spec).bytes);

    struct Row {
        const char* name;
        std::vector<std::string> ports;
        std::vector<std::string> alsoNamed;
    };
    // The other name is reported when it differs from the one used. Naming the same path twice
    // gives one result and an empty "also_named" list.
    const Row rows[] = {
        {"LinkAndTarget", {device.PortPath(), real}, {real}},
        {"SamePathTwice", {device.PortPath(), device.PortPath()}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // --recovery makes both rows send the UI. Without it the second would skip it, as the
        // device is up to date by then, and the count of "DUI" would be 0.
        std::vector<std::string> args{"download", package.Path(), "--each-device", "--recovery", "--json"};
        for (const auto& port : row.ports)
            args.insert(args.end(), {"--port", port});
        // The device's list of commands grows over the rows, so the count below starts at this
        // mark to take in this run alone.
        const std::size_t commandsBefore = device.GetReceived().commands.size();

        const CliRun run = RunCli(args);

        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        const auto array = nlohmann::ordered_json::parse(run.out, nullptr, false);
        ASSERT_TRUE(array.is_array() && array.size() == 1) << run.out;
        EXPECT_EQ(array[0].value("result", ""), "completed");
        EXPECT_EQ(array[0]["also_named"], nlohmann::ordered_json(row.alsoNamed));
        const auto& commands = device.GetReceived().commands;
        // Exactly one "DUI" means one download: two would mean that the device was treated as two,
        // none that it was left out.
        EXPECT_EQ(std::count(commands.begin() + commandsBefore, commands.end(), "DUI"), 1);
    }
    const CliRun plain =
        RunCli({"download", package.Path(), "--each-device", "--port", device.PortPath(), "--port", real});
    EXPECT_NE(plain.out.find(real + ": the same device as " + device.PortPath()), std::string::npos) << plain.out;
}

TEST(DownloadCli, UnwritableLogOrTraceIsSaidAndFailsTheRunAfterTheDownload)
{
    // A row spoils one output in its own way before the run. The folder differs from run to run,
    // so the expected text has a placeholder in its place.
    struct Row {
        const char* name;
        std::function<void(const std::string& folder)> prepare;
        std::vector<std::string> extraArgs;
        std::string err; // after "flashwright-cli: ", with FOLDER for the working folder
    };
    const Row rows[] = {
        // A folder in the log's place cannot be opened for writing, not even by root.
        {"LogIsAFolder",
         [](const std::string& folder) { ASSERT_TRUE(std::filesystem::create_directory(folder + "/test_log.txt")); },
         {"--log"},
         "cannot write the test log FOLDER/test_log.txt: Is a directory"},
        // /dev/full opens and then fails every write, as a full disk does.
        {"LogOnAFullDisk",
         [](const std::string& folder) { std::filesystem::create_symlink("/dev/full", folder + "/test_log.txt"); },
         {"--log"},
         "the test log FOLDER/test_log.txt could not be written in full"},
        {"TraceOnAFullDisk",
         [](const std::string&) {},
         {"--trace", "/dev/full"},
         "cannot write the trace /dev/full: No space left on device"},
        // The record file opens, then its record cannot be written: a record asked for is lost.
        {"RecordOnAFullDisk",
         [](const std::string&) {},
         {"--record", "/dev/full"},
         "cannot write the record file /dev/full: No space left on device"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        devsim::SimDevice device(UpdatingDevice());
        ASSERT_TRUE(device.Start());
        const pack::PackageSpec spec = SmallPackage(10);
        TempFile package(pack::BuildFirmwarePackage(spec).bytes);
        // Cuts the path at its last slash, so the folder has no slash at its end and the rows add
        // "/test_log.txt" themselves.
        const std::string folder = package.Path().substr(0, package.Path().rfind('/'));
        row.prepare(folder);
        std::vector<std::string> args{"download", package.Path(), "--port", device.PortPath()};
        args.insert(args.end(), row.extraArgs.begin(), row.extraArgs.end());

        // The second argument makes the package's folder the working folder of the run, where
        // --log writes test_log.txt.
        const CliRun run = RunCli(args, folder);

        EXPECT_EQ(run.exitCode, 1);
        std::string err = row.err;
        // The 6 is the length of "FOLDER". Rows that write to /dev/full have no placeholder and
        // keep their text as it is.
        if (const std::size_t at = err.find("FOLDER"); at != std::string::npos)
            err.replace(at, 6, folder);
        EXPECT_EQ(run.err, "flashwright-cli: " + err + "\n");
        // The download itself went well and says so; it is the lost log, trace or record that
        // turns the exit code into 1.
        EXPECT_NE(run.out.find("Result: completed"), std::string::npos) << run.out;
        ExpectDeviceHolds(device.GetReceived(), spec);
    }
}

// Each device downloaded to gets one record, appended to the record file,
// that says what its download's JSON says, with the package's hash and the
// device before and after.
TEST(DownloadCli, RecordSaysWhatEachDeviceGot)
{
    // The length of fails also sets how many devices the row starts.
    struct Row {
        const char* name;
        std::vector<std::string> extraArgs;
        std::vector<bool> fails; // one a device
        int exitCode;
    };
    const Row rows[] = {
        {"OneCompletes", {}, {false}, 0},
        {"OneFails", {}, {true}, 1},
        {"EachDevice", {"--each-device"}, {false, true}, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const pack::PackageSpec spec = SmallPackage(20);
        TempFile package(pack::BuildFirmwarePackage(spec).bytes);
        // The file exists before the run with one record in it, so the test sees whether the
        // command appends or overwrites.
        const std::string recordFile = package.Path() + ".jsonl";
        // A record already in the file stays first.
        ASSERT_EQ(AppendRecord(recordFile, {{"id", "earlier"}}), "");
        std::vector<std::unique_ptr<devsim::SimDevice>> devices;
        std::vector<std::string> args{"download", package.Path(), "--record", recordFile, "--json"};
        for (const bool fails : row.fails) {
            // Refusing the UI blocks gives a failure after the first version query, so even the
            // failed device has a "before" to record.
            devices.push_back(StartedDevice(3, fails ? std::vector{kRefusedUiBlocks} : std::vector<devsim::Fault>{}));
            ASSERT_TRUE(devices.back());
            args.insert(args.end(), {"--port", devices.back()->PortPath()});
        }
        args.insert(args.end(), row.extraArgs.begin(), row.extraArgs.end());
        // Taken before the command starts, as the lower bound for the start time in the records.
        const auto started = std::chrono::system_clock::now();

        const CliRun run = RunCli(args);

        EXPECT_EQ(run.exitCode, row.exitCode) << run.err;
        auto json = nlohmann::ordered_json::parse(run.out, nullptr, false);
        // A single-device run prints one object and --each-device an array. Wrapping the object
        // lets the loop below index both by device.
        if (!json.is_array())
            json = nlohmann::ordered_json::array({json});
        const RecordFileReading reading = ReadRecordFile(recordFile);
        EXPECT_TRUE(reading.badLines.empty());
        // One more than the devices, for the record that was there before. It keeps index 0, so
        // the record of device i is at i + 1.
        ASSERT_EQ(reading.records.size(), devices.size() + 1) << run.err;
        EXPECT_EQ(reading.records[0]["id"], "earlier");
        // The set drops repeats, so its size at the end shows whether any id was used twice, the
        // earlier one included.
        std::set<std::string> ids{"earlier"};
        for (std::size_t i = 0; i < devices.size(); ++i) {
            SCOPED_TRACE(i);
            const nlohmann::ordered_json& record = reading.records[i + 1];
            ids.insert(record.value("id", ""));
            EXPECT_EQ(record["station"], HostName());
            EXPECT_EQ(record["port"], devices[i]->PortPath());
            EXPECT_EQ(record["package"]["sha256"], Sha256OfFile(package.Path()));
            EXPECT_EQ(record["package"]["size"], std::filesystem::file_size(package.Path()));
            EXPECT_EQ(record["result"], json[i]["result"]);
            EXPECT_EQ(record["result"], row.fails[i] ? "failed" : "completed");
            EXPECT_EQ(record["parts"], json[i]["parts"]);
            EXPECT_EQ(record["reason"].is_null(), !row.fails[i]) << record.dump();
            // The device before the download, and after it when it completed.
            EXPECT_EQ(record["before"]["ui"], 5);
            // A failed download has no "after", since nothing certain is known of the device then;
            // "before" is there in both cases.
            EXPECT_EQ(record["after"].is_null(), row.fails[i]);
            if (!row.fails[i]) {
                EXPECT_EQ(record["after"]["ui"], 11);
                ExpectDeviceHolds(devices[i]->GetReceived(), spec);
            }
            // ISO times in UTC sort as text in the order of time. The first 19 characters, as in
            // "2020-01-02T03:04:05", leave out fractions of a second, so a run that starts within
            // the same second still passes.
            EXPECT_GE(record["started"].get<std::string>(), IsoUtcTime(started).substr(0, 19)) << record.dump();
            EXPECT_GE(record["ended"].get<std::string>(), record["started"].get<std::string>());
        }
        EXPECT_EQ(ids.size(), devices.size() + 1); // a new id for each
    }
}

// A record file that cannot be written is said before anything is sent.
TEST(DownloadCli, UnwritableRecordFileStopsTheDownloadBeforeItStarts)
{
    // Runs once as a single download and once with --each-device; the size in the trace, 0 or 1,
    // tells which.
    for (const auto& extraArgs : {std::vector<std::string>{}, std::vector<std::string>{"--each-device"}}) {
        SCOPED_TRACE(extraArgs.size());
        devsim::SimDevice device(UpdatingDevice());
        ASSERT_TRUE(device.Start());
        TempFile package(pack::BuildFirmwarePackage(SmallPackage(21)).bytes);
        const std::string folder = package.Path().substr(0, package.Path().rfind('/'));
        // A folder given as the record file cannot be opened for writing. In the /dev/full case of
        // the test above the file does open and the failure comes at the record itself, after the
        // download.
        std::vector<std::string> args{"download", package.Path(), "--port", device.PortPath(), "--record", folder};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());

        const CliRun run = RunCli(args);

        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, "flashwright-cli: cannot write the record file " + folder + ": Is a directory\n");
        // Stdout stays empty, as no download began and there is no result to print.
        EXPECT_EQ(run.out, "");
        const devsim::Received received = device.GetReceived();
        EXPECT_TRUE(received.commands.empty());
        EXPECT_TRUE(received.ui.empty());
    }
}

// Starts flashwright-cli with stdout and stderr going to the given descriptors;
// returns its process id.
pid_t StartCli(const std::vector<std::string>& args, int out, int err)
{
    const std::string program = CliPath();
    const pid_t pid = fork();
    if (pid == 0) {
        // The copies made by dup2 do not have the close-on-exec flag, so stdout and stderr survive
        // the exec, while descriptors opened with O_CLOEXEC are closed by it.
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        // execv takes pointers to non-const characters but does not change them. They point into
        // program and args, which live until the exec replaces the process.
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        // execv finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached when the exec fails. _exit ends the child without running the exit handlers or
        // flushing the buffers it copied from the test program; 127 is what a shell gives for a
        // command it cannot find.
        _exit(127);
    }
    return pid;
}

// The exit code of the process, or 128 + the signal that ended it.
int ExitCodeOf(pid_t pid)
{
    // Waits until the process ends and reaps it, so it can be asked once for a process. A command
    // killed by SIGPIPE (13) would give 141, which tells it apart from one that exits by itself.
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Output that cannot be written (`| head -1` after its line, a full disk) is
// dropped with one note, and the download goes on to its own end and exit code.
TEST(DownloadCli, UnwritableOutputDoesNotStopTheDownload)
{
    const pack::PackageSpec spec = SmallPackage(13);
    TempFile package(pack::BuildFirmwarePackage(spec).bytes);
    const std::string folder = package.Path().substr(0, package.Path().rfind('/'));
    struct Row {
        const char* name;
        std::function<int()> openOutput; // the descriptor for stdout
        const char* reason;
    };
    const Row rows[] = {
        {"ReaderGone",
         [] {
             int ends[2] = {-1, -1};
             if (pipe(ends) != 0)
                 return -1;
             // The read end is closed before the command is started. If the child inherited an
             // open copy, the pipe would still have a reader and writing to it would not fail.
             close(ends[0]);
             return ends[1];
         },
         "Broken pipe"},
        {"FullDisk", [] { return open("/dev/full", O_WRONLY | O_CLOEXEC); }, "No space left on device"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        devsim::SimDevice device(UpdatingDevice());
        ASSERT_TRUE(device.Start());
        const int out = row.openOutput();
        ASSERT_GE(out, 0);
        // Truncated for each row, so the text compared below comes from this run alone.
        const int err = open((folder + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const pid_t pid = StartCli({"download", package.Path(), "--port", device.PortPath()}, out, err);
        // The child has its own copies by now; these belong to the test and are closed whatever
        // the run does.
        close(out);
        close(err);

        EXPECT_EQ(ExitCodeOf(pid), 0);
        // Comparing the whole text shows that the note is given once, however many writes fail.
        EXPECT_EQ(Slurped(folder + "/err"), std::string("flashwright-cli: cannot write the output (") + row.reason +
                                                "); the command goes on without it\n");
        ExpectDeviceHolds(device.GetReceived(), spec);
    }
}

// An interrupted download puts back the port as it found it: its settings
// (a terminal program's cooked 9600 baud) and no exclusive hold, which a
// pseudo-terminal would otherwise keep while its device side is open, so that
// no user but root could open it. The trace holds the run up to the
// interrupt, and the private package copies are gone.
TEST(DownloadCli, InterruptLeavesThePortAsFoundKeepsTheTraceAndAdvises)
{
    devsim::Config config = UpdatingDevice();
    config.paced = true; // about 11 kB a second: the UI phase lasts seconds
    pack::PackageSpec spec = SmallPackage(11);
    // 200 KiB at about 11 kB a second takes some 18 seconds, so a signal sent shortly after the
    // phase begins falls well inside it.
    spec.ui = pack::Image{pack::RandomBytes(200 * 1024, 11), 11};
    // The process id makes the name this test's own, so the search through /tmp below does not
    // trip over copies that belong to another run.
    const std::string packageName = "interrupted-" + std::to_string(getpid()) + ".bin";
    TempFile package(pack::BuildFirmwarePackage(spec).bytes, packageName);
    const std::string folder = package.Path().substr(0, package.Path().rfind('/'));
    struct Row {
        int signal;
        bool eachDevice;
        bool json; // the output still holds the run's JSON, saying it was interrupted
    };
    for (const Row& row : {Row{SIGINT, false, false}, Row{SIGTERM, true, false}, Row{SIGHUP, false, false},
                           Row{SIGINT, false, true}, Row{SIGTERM, true, true}}) {
        SCOPED_TRACE(testing::Message() << strsignal(row.signal) << (row.eachDevice ? " each device" : "")
                                        << (row.json ? " json" : ""));
        // A new device for each row, since an interrupted one is left with a partial UI and a list
        // that already has "DUI" in it.
        devsim::SimDevice device(config);
        ASSERT_TRUE(device.Start());
        // Gives the port settings that a download does not use and keeps them for the comparison
        // at the end. It has to happen before the command starts.
        const termios found = SetLikeATerminal(device.PortPath());
        std::vector<std::string> args{"download",        package.Path(), "--port",
                                      device.PortPath(), "--trace",      folder + "/trace"};
        if (row.eachDevice)
            args.push_back("--each-device");
        if (row.json)
            args.push_back("--json");
        const int out = open((folder + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int err = open((folder + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const pid_t pid = StartCli(args, out, err);
        close(out);
        close(err);
        ASSERT_GT(pid, 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        auto blocksStarted = [&] {
            const auto commands = device.GetReceived().commands;
            return std::find(commands.begin(), commands.end(), "DUI") != commands.end();
        };
        while (!blocksStarted() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(blocksStarted());
        // Lets some blocks go out, so the signal arrives in the middle of the transfer and not at
        // the command's first bytes.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));

        kill(pid, row.signal);

        // All three signals lead to the same code. A process killed by SIGTERM would show as 143
        // and by SIGHUP as 129, so 130 in those rows means that the command handled the signal and
        // ended by itself.
        EXPECT_EQ(ExitCodeOf(pid), 130);
        const std::string advice =
            "interrupted: the device may be partly written; run the download again "
            "(with --recovery if it does not start)\n";
        const std::string said = Slurped(folder + "/err");
        if (row.json) { // after the progress lines
            // Picks out the last line: the search starts before the final newline and finds the
            // one that ends the line above. In "a\nb\n" it starts at 2, finds the newline at 1 and
            // takes the text from 2, "b\n".
            EXPECT_EQ(said.substr(said.rfind('\n', said.size() - 2) + 1), advice);
            const auto json = nlohmann::ordered_json::parse(Slurped(folder + "/out"), nullptr, false);
            // Takes the single result out of the array for --each-device. If the shape is not the
            // expected one, the value stays as it is and the next check fails with its text.
            const auto& run = row.eachDevice && json.is_array() && json.size() == 1 ? json[0] : json;
            ASSERT_TRUE(run.is_object()) << json.dump();
            EXPECT_EQ(run.value("result", ""), "failed");
            EXPECT_EQ(run.value("outcome", ""), "interrupted");
            // The device is still shown as connected: it was the host that stopped, unlike a lost
            // port, which gives "Disconnected!".
            EXPECT_EQ(run["device"].value("status", ""), "Connected!");
            if (row.eachDevice) {
                EXPECT_EQ(run.value("port", ""), device.PortPath());
            }
        } else {
            // Without --json the progress goes to stdout, so the advice is all there is on stderr.
            EXPECT_EQ(said, advice);
        }
        ExpectPortAsFound(device.PortPath(), found);
        EXPECT_NE(Slurped(folder + "/trace").find("[DUI] > "), std::string::npos) << "the trace ends before the blocks";
        // Looks through the command's private folders in /tmp for a copy of the package. A folder
        // of another run may exist, so it is the copy's name that is checked.
        for (const auto& entry : std::filesystem::directory_iterator("/tmp")) {
            if (entry.path().filename().string().rfind("flashwright-cli-", 0) == 0) {
                EXPECT_FALSE(std::filesystem::exists(entry.path() / packageName)) << entry.path();
            }
        }
        // The device, left by the host, answers the next search.
        const CliRun after = RunCli({"read-version", "--port", device.PortPath()});
        EXPECT_EQ(after.exitCode, 0) << after.out << after.err;
    }
}

// A download claims the device's port from its first search to its end: a
// second program that wants the port meanwhile is told at once that it is in
// use, between the download's exchanges (when the download has the port
// closed) as during them; afterwards the port is free again.
TEST(DownloadCli, SecondProgramIsKeptOffThePortForTheWholeRun)
{
    if (access("/var/lock", W_OK) != 0)
        GTEST_SKIP() << "/var/lock cannot be written: no lock files, the exclusive open alone guards the port";
    devsim::Config config = UpdatingDevice();
    config.paced = true; // about 11 kB a second: the run lasts seconds, with several phases
    pack::PackageSpec spec = SmallPackage(15);
    // 12 KiB takes a little over a second at this pace, so the UI and RD phases last long enough
    // for the loop below to try the port many times. The versions equal those the device reports
    // after an update.
    spec.ui = pack::Image{pack::RandomBytes(12 * 1024, 15), 11};
    spec.rd = pack::Image{pack::RandomBytes(12 * 1024, 16), 12};
    TempFile package(pack::BuildFirmwarePackage(spec).bytes);
    const std::string folder = package.Path().substr(0, package.Path().rfind('/'));
    devsim::SimDevice device(config);
    ASSERT_TRUE(device.Start());
    const auto received = [&](const char* command) {
        const auto commands = device.GetReceived().commands;
        return std::find(commands.begin(), commands.end(), command) != commands.end();
    };

    const int out = open((folder + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = open((folder + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t pid = StartCli({"download", package.Path(), "--port", device.PortPath()}, out, err);
    close(out);
    close(err);
    ASSERT_GT(pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Waits until the download is clearly under way; an open before the command had claimed the
    // port would succeed and prove nothing.
    while (!received("DUI") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(received("DUI"));

    // The last exchange of the command: the database date of the version
    // read after the run.
    const auto lastExchangeDone = [&] {
        // The search for "VBD" starts at "DBW" because the version query before the download has
        // sent a "VBD" as well, and that one must not count as the end.
        const auto commands = device.GetReceived().commands;
        const auto database = std::find(commands.begin(), commands.end(), "DBW");
        return database != commands.end() && std::find(database, commands.end(), "VBD") != commands.end();
    };
    // This test's own opens until the command ends, and another command once.
    int opened = 0, tries = 0;
    std::optional<CliRun> second;
    int status = 0;
    // WNOHANG returns 0 while the command runs, so the loop goes on. When the command ends the
    // call returns its process id and fills in status, which is checked below.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        CSerialPort other;
        const bool over = lastExchangeDone(); // before the open: the claim may end right after
        // Counts an open that succeeded while the claim should have held. An open that succeeds
        // after the last exchange is not counted, since the command may be letting go of the port
        // by then.
        opened += other.Open(device.PortPath(), 115200) == LineError::None && !over;
        // Closed at once, so that an open that did succeed would not itself keep the download off
        // its port.
        other.Close();
        ++tries;
        // Runs the second command a single time, once "RMU" shows that the run has moved on past
        // the start of the UI phase.
        if (!second && received("RMU"))
            second = RunCli({"read-version", "--port", device.PortPath()});
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Slurped(folder + "/out") << Slurped(folder + "/err");
    ExpectDeviceHolds(device.GetReceived(), spec);
    // The number of tries is printed so that a failure shows how often the port was open to
    // others.
    EXPECT_EQ(opened, 0) << "of " << tries << " opens during the download";
    // The second run must have taken place before its result is read; had the download ended
    // without an "RMU", the optional would be empty.
    ASSERT_TRUE(second);
    EXPECT_EQ(second->exitCode, 1);
    EXPECT_EQ(second->err, "flashwright-cli: " + device.PortPath() +
                               " is in use by another program: close that program and try again\n");
    // With the download over, the same command now succeeds, so the claim ended with the process.
    const CliRun after = RunCli({"read-version", "--port", device.PortPath()});
    EXPECT_EQ(after.exitCode, 0) << after.out << after.err;
}

TEST(CliHelp, EveryCommandHasHelpAndRejectsBadUsage)
{
    // Bad usage gives exit code 2, which scripts can tell from the 1 of a command that ran and
    // failed.
    for (const char* command : {"ports", "read-version", "info", "download", "station"}) {
        SCOPED_TRACE(command);
        const CliRun help = RunCli({command, "--help"});
        EXPECT_EQ(help.exitCode, 0);
        // Searching backwards from position 0 can match at the very start alone, so this tests
        // that the help begins with the usage line of this command.
        EXPECT_EQ(help.out.rfind(std::string("usage: flashwright-cli ") + command, 0), 0u) << help.out;
        const CliRun bad = RunCli({command, "--bogus"});
        EXPECT_EQ(bad.exitCode, 2);
        // The first newline is also the last character, so the complaint about a bad option takes
        // one line and no usage text follows it.
        EXPECT_EQ(bad.err.find('\n'), bad.err.size() - 1) << bad.err;
    }
    // --log and --each-device exclude each other. The test does not create p.bin, as the exit code
    // of 2 is about the options and not the package.
    const CliRun logWithEach = RunCli({"download", "p.bin", "--each-device", "--log"});
    EXPECT_EQ(logWithEach.exitCode, 2);
}

} // namespace
