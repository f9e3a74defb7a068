/*
 * Turns the words of a command line into the run of one command and its exit code. RunCommandLine
 * answers requests for help and the version itself, finds the command in a static table and has
 * Parse check the remaining words against that command's options and positional names. The table's
 * function pointer then leads to a Run function, which calls the library, writes results to out
 * and complaints to err, and returns the exit code. Commands that trace keep the sinks alive until
 * the device work has ended and close them before settling the exit code, since a trace that was
 * cut short counts as a failure.
 */
#include "cli/lib/CommandLine.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "FlashwrightVersion.h"
#include "cli/lib/Commands.h"
#include "cli/lib/ConsoleProgress.h"
#include "cli/lib/DownloadJsonOutput.h"
#include "cli/lib/DownloadRecorder.h"
#include "cli/lib/Interrupt.h"
#include "cli/lib/PortsCommand.h"
#include "cli/lib/RecordsCommand.h"
#include "cli/lib/Station.h"
#include "cli/lib/StationDisplay.h"
#include "cli/lib/Terminal.h"
#include "package/PackageLayout.h"
#include "platform/Utf8Path.h"
#include "program/ConsoleProgram.h"
#include "records/RecordDatabase.h"
#include "records/RecordFile.h"
#include "serial/PortInfo.h"
#include "serial/PortList.h"

namespace {

// One option a command accepts. Parse and the help text both read it, so an empty valueName has
// two effects: "--json=x" is refused, and the help shows no value after the name.
struct OptionSpec {
    std::string name;      // with the leading "--"
    std::string valueName; // empty for a flag
    std::string help;
    std::string shortName = {}; // "-p", or empty
};

// A command line after parsing: positional arguments and option values (a
// flag is present with no values, a repeated option keeps every value).
struct ParsedArgs {
    std::vector<std::string> positionals;
    // Keyed by the long name even when the short one was typed: "-p A --port B" ends up as
    // "--port" with the values A and B.
    std::map<std::string, std::vector<std::string>> options;

    // Looks for the key, not for values, because a flag that was given is stored with an empty
    // list.
    bool Has(const std::string& name) const { return options.count(name) != 0; }
    // Gives an empty list both for an absent option and for a flag. Callers that take back() test
    // Has first; Parse lets no option that needs a value through without a non-empty one.
    std::vector<std::string> Values(const std::string& name) const
    {
        auto it = options.find(name);
        return it == options.end() ? std::vector<std::string>() : it->second;
    }
};

// One row of the command table: what Parse enforces, what the help prints and the function that
// does the work.
struct CommandSpec {
    std::string name;
    std::string synopsis; // arguments after the command's name
    std::string summary;
    // A name in brackets is optional. Optional names have to come after the required ones, because
    // Parse only counts the required ones and uses the number of arguments given as an index to
    // name the missing one.
    std::vector<std::string> positionalNames;
    std::vector<OptionSpec> options;
    // Gets arguments Parse has accepted, so a command with a required PACKAGE can read
    // positionals[0] without a check. The result is the exit code RunCommandLine returns.
    int (*run)(const ParsedArgs& args, std::ostream& out, std::ostream& err);
};

// Says plainly on err why each given port that cannot be used cannot; the
// reasons, one a port.
std::vector<std::string> CheckPorts(const std::vector<std::string>& ports, std::ostream& err)
{
    // The loop does not stop at the first bad port, so one run names them all. An empty port list
    // gives no problems.
    std::vector<std::string> problems;
    for (const auto& port : ports) {
        const std::string problem = PortPathProblem(port);
        if (!problem.empty()) {
            err << "flashwright-cli: " << problem << '\n';
            problems.push_back(problem);
        }
    }
    return problems;
}

// The text ends with its own newline, so callers add none. The error is an errno value, as
// strerror expects.
std::string TraceProblem(const std::string& path, int error)
{
    return "flashwright-cli: cannot write the trace " + path + ": " + std::strerror(error) + "\n";
}

// The sinks of --trace FILE and -v/--verbose for one command. An interrupt
// writes out what the trace keeps.
struct TraceSinks {
    std::string path; // of --trace
    // Either is null when its option was not given, and Traces hands the null on.
    std::unique_ptr<TraceSink> bytes, steps;
    // Declared after the sinks so that it is destroyed before them: its callback holds a bare
    // pointer to the bytes sink.
    std::unique_ptr<InterruptCleanup> flushOnInterrupt;

    // The pointers are borrowed; this object has to outlive whatever is given them.
    LineTraces Traces() const { return {bytes.get(), steps.get()}; }
    // Closes the trace file; false, with the reason on err, when some of the
    // trace could not be written.
    bool Close(std::ostream& err)
    {
        if (!bytes)
            return true;
        // Closing comes before the check so that an error in writing out the last kept bytes is
        // still seen.
        bytes->Close();
        if (!bytes->Ok())
            err << TraceProblem(path, bytes->Error());
        return bytes->Ok();
    }
};

// Opens the sinks the options ask for; empty (and a reason on err) when the
// trace file cannot be written.
std::optional<TraceSinks> OpenTraces(const ParsedArgs& args, std::ostream& err)
{
    TraceSinks sinks;
    if (args.Has("--trace")) {
        // The last of several wins: "--trace a --trace b" writes b only.
        sinks.path = args.Values("--trace").back();
        sinks.bytes = std::make_unique<TraceSink>(sinks.path);
        if (!sinks.bytes->Ok()) {
            err << TraceProblem(sinks.path, sinks.bytes->Error());
            return std::nullopt;
        }
        // The callback keeps the sink's address, which stays good when sinks is moved to the
        // caller: moving a unique_ptr leaves the object it owns where it is.
        sinks.flushOnInterrupt = std::make_unique<InterruptCleanup>([sink = sinks.bytes.get()] { sink->Flush(); });
    }
    if (args.Has("--verbose"))
        sinks.steps = std::make_unique<TraceSink>(stderr);
    return sinks;
}

// The --port paths; without any, those FLASHWRIGHT_PORT names (';'-separated).
std::vector<std::string> SearchPorts(const ParsedArgs& args)
{
    // The option replaces the variable altogether; the two lists are not joined.
    if (args.Has("--port"))
        return args.Values("--port");
    return SplitPortList(EnvironmentVariable("FLASHWRIGHT_PORT"));
}

// Writes the reason on err when the package cannot be read. Callers answer false with kExitUsage,
// which keeps an unreadable package apart from one that is read and rejected.
bool CheckPackage(const std::string& path, std::ostream& err)
{
    const std::string problem = PackageProblem(path);
    if (!problem.empty())
        err << "flashwright-cli: " << problem << '\n';
    return problem.empty();
}

// A port that cannot be used does not end the search, but it spoils the exit code: with two ports
// named, one of them missing and a device on the other, the device is printed and the command
// still fails.
int RunReadVersion(const ParsedArgs& args, std::ostream& out, std::ostream& err)
{
    const std::vector<std::string> ports = SearchPorts(args);
    const std::vector<std::string> problems = CheckPorts(ports, err);
    std::optional<TraceSinks> traces = OpenTraces(args, err);
    if (!traces)
        return kExitFailure;
    ExitOnInterrupt("interrupted");
    // The search passes over the ports it cannot open, as over those where no device answers.
    const ReadVersionResult result = ReadVersion(ports, traces->Traces());
    if (args.Has("--json")) {
        // The device's fields come first, since an ordered_json keeps its keys in the order they
        // were added.
        nlohmann::ordered_json json = DeviceGroupJson(result.device);
        json["port"] = TextOrNull(result.port);
        json["versions"] = DeviceVersionsJson(result.versions);
        json["problems"] = problems;
        out << JsonText(json) << '\n';
    } else
        PrintDeviceGroup(out, result.device);
    // Closed before the return, so that its message appears even when the search itself has
    // failed.
    const bool traced = traces->Close(err);
    return result.connected && problems.empty() && traced ? kExitSuccess : kExitFailure;
}

// Three outcomes: a package that cannot be read ends early with the usage code, an accepted one
// gives success and a rejected one failure. The inspection is printed in both of the last two
// cases.
int RunInfo(const ParsedArgs& args, std::ostream& out, std::ostream& err)
{
    const std::string& package = args.positionals[0];
    if (!CheckPackage(package, err))
        return kExitUsage;
    const bool json = args.Has("--json");
    const Inspection inspection = InspectPackageFile(package);
    if (json) {
        out << JsonText(InspectionJson(inspection)) << '\n';
    } else {
        for (const std::string& message : inspection.shown.messages)
            out << message << '\n';
        PrintInspection(out, inspection);
    }
    // Goes to err in either mode, so the JSON on out stays a single document.
    if (inspection.package.report.empty)
        err << "flashwright-cli: " << package << " holds no part: it is no package\n";
    return inspection.Accepted() ? kExitSuccess : kExitFailure;
}

// The terminal progress is shown on, or -1 when it goes elsewhere. It goes to
// the error stream under --json, so that the output is JSON only.
int ProgressTerminal(bool json)
{
    const int fd = json ? kStandardError : kStandardOutput;
    return IsTerminal(fd) ? fd : -1;
}

// "045" for a version text, "2020/01/02" for a date text.
std::string ShownVersion(const std::string& text, bool date)
{
    // The formatted date loses its first character here. The text must not be empty, for substr(1)
    // throws on an empty string.
    return date ? FormatDateText(text).substr(1) : PadVersionText(text);
}

// The version the device was found to have of a part the run skipped: the
// package's own, for a part is skipped only when the two are equal.
std::string SkippedVersion(const PackageFields& package, DownloadPhase part)
{
    // The database leaves the switch for the last return because it is the one part whose version
    // is a date, not a number text.
    switch (part) {
    case DownloadPhase::Ui: return ShownVersion(package.ui, false);
    case DownloadPhase::Rd: return ShownVersion(package.rd, false);
    case DownloadPhase::Gps: return ShownVersion(package.gps, false);
    case DownloadPhase::Sound: return ShownVersion(package.sound, false);
    case DownloadPhase::Database: break;
    }
    return ShownVersion(package.dbDate, true);
}

// What the run did with each part, one line each, every line after prefix:
// "Part UI: sent", "Part RD: skipped, the device has 045", with " on PORT"
// when the parts went to more than one port; and a line of its own when a
// completed run sent nothing.
void PrintParts(std::ostream& out, const DownloadReport& report, const std::string& prefix)
{
    // The report must hold a run; it is dereferenced unchecked, and both callers test it first.
    const DownloadResult& run = *report.run;
    // The distinct ports in order of first use, parts without a port left out. Parts on A, A and B
    // give two entries, so each of those lines names its port; parts all on A give one, and the
    // port is not repeated.
    std::vector<std::string> ports;
    for (const PartReport& part : run.parts)
        if (!part.port.empty() && std::find(ports.begin(), ports.end(), part.port) == ports.end())
            ports.push_back(part.port);
    bool sent = false;
    for (const PartReport& part : run.parts) {
        out << prefix << "Part " << part.Name() << ": " << PartStateName(part.state);
        if (part.state == PartReport::State::Skipped)
            out << ", the device has " << SkippedVersion(report.package, part.phase);
        if (ports.size() > 1 && !part.port.empty())
            out << " on " << part.port;
        out << '\n';
        sent = sent || part.state == PartReport::State::Sent;
    }
    // An unfinished run that sent nothing gets no such line, as the device may well lack parts.
    if (run.Completed() && !sent)
        out << prefix << "Nothing was sent: the device has every part of the package already\n";
}

// Appends the device's record when the download records; false, with why on
// err, when the record could not be written.
bool Recorded(DownloadRecorder* recorder, const std::string& port, const DeviceDownload& download, std::ostream& err)
{
    // Without a recorder there is no problem to report, so a download that keeps no records counts
    // as recorded.
    const std::string problem = recorder ? recorder->Append(port, download) : std::string();
    if (!problem.empty())
        err << "flashwright-cli: " << problem << '\n';
    return problem.empty();
}

// Downloads to every device found, with one observer per port. Records are written before any
// result is printed, and the command succeeds only when at least one device answered, each
// download completed and each record was kept.
int RunDownloadToEachDevice(const DownloadOptions& options, DownloadRecorder* recorder, bool json, bool quiet,
                            std::ostream& out, std::ostream& err)
{
    const int terminal = ProgressTerminal(json);
    // Under --json the progress rows go to err, which leaves out to the JSON.
    ProgressBoard board(json ? err : out, terminal);
    std::optional<DownloadJsonOutput> jsonOutput;
    if (json)
        jsonOutput.emplace(out, true);
    // Makes the observer of one port. With a recorder, the recorder's observer wraps this one.
    const auto observerFor = [&](const std::string& port) -> DownloadObserver {
        std::shared_ptr<ConsoleProgress> progress;
        if (!quiet)
            progress = std::make_shared<ConsoleProgress>(board.Row(port), terminal >= 0, false);
        // The port and the progress are captured by value because they must outlive this call; the
        // observer shares ownership of its progress. The JSON output is captured by reference and
        // is shared by the observers of all ports.
        DownloadObserver observe = [&jsonOutput, port, progress](const DownloadState& state) {
            if (jsonOutput)
                jsonOutput->Observe(port, state);
            if (progress)
                progress->Observe(state);
        };
        return recorder ? recorder->Observer(port, std::move(observe)) : observe;
    };
    const auto sayUnusable = [&](const std::string& problem) { err << "flashwright-cli: " << problem << '\n'; };
    const std::vector<DeviceDownload> results = DownloadToEachDevice(options, observerFor, sayUnusable);
    // No device at all is a failure, which the loop below could not find out from an empty list.
    bool allCompleted = !results.empty();
    bool allRecorded = true;
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    // Recorded stands on the left of && so that it runs for every device. The other way round, one
    // failed record would skip writing those of the devices after it.
    for (const DeviceDownload& result : results)
        allRecorded = Recorded(recorder, result.port, result, err) && allRecorded;
    for (const auto& [port, alsoNamed, problem, report] : results) {
        allCompleted = allCompleted && problem.empty() && report.result == DownloadVerdict::Completed;
        if (json) {
            nlohmann::ordered_json entry{{"port", port}};
            entry.update(DownloadJson(report));
            // The update overwrites "port" if the report's JSON has that key too, so the device's
            // port is set again. The key keeps its place at the front of the entry.
            entry["port"] = port;
            entry["also_named"] = alsoNamed;
            entry["problem"] = TextOrNull(problem);
            array.push_back(entry);
            continue;
        }
        // This line is printed even under --quiet: it is the result. The parts and the other names
        // of the device below it are what --quiet drops.
        if (!problem.empty())
            out << port << ": failed " << problem << '\n';
        else
            out << port << ": " << DownloadVerdictName(report.result) << ' ' << report.device.model << ' '
                << report.device.ui << report.device.rd << report.device.gps << report.device.db
                << (report.reason.empty() ? "" : "; Reason: " + report.reason) << '\n';
        if (quiet)
            continue;
        // A download that ended before any part was dealt with may have no run to print.
        if (report.run)
            PrintParts(out, report, port + ": ");
        for (const auto& name : alsoNamed)
            out << name << ": the same device as " << port << '\n';
    }
    if (jsonOutput)
        jsonOutput->Print(array);
    if (results.empty())
        err << "flashwright-cli: no device answered on any port\n";
    return allCompleted && allRecorded ? kExitSuccess : kExitFailure;
}

// Says so when the download could not write its test log; true when it could.
bool LogWritten(const DownloadReport& report, std::ostream& err)
{
    // Without a run no log was begun, so there is nothing to complain of.
    if (!report.run || !report.run->logWriteFailed)
        return true;
    std::error_code ignored;
    // The overload with an error code does not throw: if the current directory cannot be found,
    // the path is empty and the message names just the file.
    err << "flashwright-cli: the test log " << Utf8FromPath(std::filesystem::current_path(ignored) / "test_log.txt")
        << " could not be written in full\n";
    return false;
}

// Downloads to the first device found. Unlike read-version, it stops at a port that cannot be used
// before anything is sent.
int RunDownloadToOneDevice(const DownloadOptions& options, DownloadRecorder* recorder, bool json, bool quiet,
                           std::ostream& out, std::ostream& err)
{
    if (!CheckPorts(options.ports, err).empty())
        return kExitFailure;
    // An unwritable log does not stop the download, but the run is not a success.
    const std::string logProblem = options.log ? TestLogProblem() : std::string();
    if (!logProblem.empty())
        err << "flashwright-cli: " << logProblem << '\n';

    const int terminal = ProgressTerminal(json);
    // Built under --quiet as well, since Finish is called in any case; the observer below just
    // feeds it no states.
    ConsoleProgress progress(std::make_unique<StreamProgressSink>(json ? err : out, terminal), terminal >= 0,
                             !json && !quiet);
    std::optional<DownloadJsonOutput> jsonOutput;
    if (json)
        jsonOutput.emplace(out, false);
    // Captures by reference, which holds because Download is given the observer and returns while
    // these locals are alive. The port is left empty, as there is one device only.
    DownloadObserver observe = [&](const DownloadState& state) {
        if (jsonOutput)
            jsonOutput->Observe({}, state);
        if (!quiet)
            progress.Observe(state);
    };
    // The recorder's observer takes the place of the plain one and is handed it to pass states on
    // to.
    if (recorder)
        observe = recorder->Observer({}, std::move(observe));
    const DownloadReport report = Download(options, observe);
    // The progress is ended before the result is written, as both may go to the same stream.
    progress.Finish(report.plainMessages);
    // Puts the report into the same form as a result of the many-device download, with no other
    // names and no problem, so that both kinds are recorded by one function.
    const bool recorded = Recorded(recorder, {}, {report.port, {}, {}, report}, err);
    if (jsonOutput) {
        jsonOutput->Print(DownloadJson(report));
    } else {
        out << "Result: " << DownloadVerdictName(report.result) << '\n';
        if (!report.reason.empty())
            out << "Reason: " << report.reason << '\n';
        if (report.run && !quiet) {
            PrintParts(out, report, "");
            PrintDeviceGroup(out, report.device);
        }
    }
    // Called on its own line because within the && chain below a failed download would skip it,
    // and its message with it.
    const bool logWritten = LogWritten(report, err);
    return report.result == DownloadVerdict::Completed && logProblem.empty() && logWritten && recorded ? kExitSuccess
                                                                                                       : kExitFailure;
}

// Checks everything that can be checked without a device first: the options, the package, the
// record file and the trace file. A mistake in any of them ends the command before a byte is sent.
int RunDownload(const ParsedArgs& args, std::ostream& out, std::ostream& err)
{
    DownloadOptions options;
    options.package = args.positionals[0];
    options.ports = SearchPorts(args);
    options.recovery = args.Has("--recovery");
    options.log = args.Has("--log");
    const bool json = args.Has("--json");
    const bool quiet = args.Has("--quiet");
    if (args.Has("--each-device") && options.log) {
        err << "flashwright-cli download: --log cannot be used with --each-device (one test log per directory)\n";
        return kExitUsage;
    }
    if (!CheckPackage(options.package, err))
        return kExitUsage;
    // Nothing is sent to a device whose record could not be kept.
    std::unique_ptr<DownloadRecorder> recorder;
    if (args.Has("--record")) {
        const std::string recordFile = args.Values("--record").back();
        const std::string problem = RecordFileProblem(recordFile);
        if (!problem.empty()) {
            err << "flashwright-cli: " << problem << '\n';
            return kExitFailure;
        }
        recorder = std::make_unique<DownloadRecorder>(recordFile, options.package);
    }
    std::optional<TraceSinks> traces = OpenTraces(args, err);
    if (!traces)
        return kExitFailure;
    // These are borrowed pointers; traces stays in scope until the download has returned.
    options.traces = traces->Traces();
    // Set only now, since up to here nothing has been sent and the warning about a partly written
    // device would be wrong.
    ExitOnInterrupt(
        "interrupted: the device may be partly written; run the download again (with --recovery if it "
        "does not start)");
    const int code = args.Has("--each-device") ? RunDownloadToEachDevice(options, recorder.get(), json, quiet, out, err)
                                               : RunDownloadToOneDevice(options, recorder.get(), json, quiet, out, err);
    // An incomplete trace turns even a completed download into a failure.
    return traces->Close(err) ? code : kExitFailure;
}

// A port with a problem is named on err and makes the exit code a failure, but the list is still
// printed with every report in it.
int RunPorts(const ParsedArgs& args, std::ostream& out, std::ostream& err)
{
    ExitOnInterrupt("interrupted");
    const std::vector<PortReport> reports = SurveyPorts(SearchPorts(args), args.Has("--probe"));
    bool usable = true;
    for (const PortReport& report : reports)
        if (!report.problem.empty()) {
            err << "flashwright-cli: " << report.problem << '\n';
            usable = false;
        }
    if (args.Has("--json"))
        out << JsonText(PortsJson(reports)) << '\n';
    else
        PrintPorts(out, reports);
    return usable ? kExitSuccess : kExitFailure;
}

// The station a first Ctrl-C stops taking devices. The request's thread
// outlives the command: a Ctrl-C once the station has gone finds none.
class StationToStop {
public:
    void StopTaking()
    {
        // The lock is held during the call, so a Hold that ends meanwhile waits for it and the
        // station cannot be destroyed under it. The station's StopTaking must not come back to
        // this object, for the mutex is not recursive.
        const std::lock_guard lock(m_mutex);
        if (m_station)
            m_station->StopTaking();
    }

    // The station is stopped while the object lives.
    class Hold {
    public:
        // One Hold at a time for a target: a second would replace the station of the first, and
        // whichever ended first would leave none.
        Hold(StationToStop& target, Station& station) : m_target(target) { m_target.Set(&station); }
        ~Hold() { m_target.Set(nullptr); }
        // A copy would clear the station when it ended, while the original still counted on it.
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        StationToStop& m_target;
    };

private:
    void Set(Station* station)
    {
        const std::lock_guard lock(m_mutex);
        m_station = station;
    }

    std::mutex m_mutex;
    // Null before a Hold begins and after it ends; StopTaking then does nothing.
    Station* m_station = nullptr;
};

// Chooses how the station's events are shown: JSON lines or a block redrawn on the terminal.
std::unique_ptr<StationFace> StationFaceFor(bool json, std::ostream& out, std::ostream& err, StationShown shown)
{
    if (json)
        return std::make_unique<StationJsonLines>(out, err, std::move(shown));
    // The last column is left free: some terminals wrap as soon as it is
    // written; and the last row, where the cursor waits below the block.
    return std::make_unique<StationTerminal>(
        out,
        [] {
            // A callback, not a fixed size, so the area can be asked for again after the window
            // changes. A window of 80 by 24 gives 79 by 23.
            return StationTerminal::Area{TerminalColumns(kStandardOutput) - 1, TerminalRows(kStandardOutput) - 1};
        },
        std::move(shown));
}

// Sets up the interrupt, the face and the station in an order that their destruction relies on,
// then runs until the station ends.
int RunStation(const ParsedArgs& args, std::ostream& out, std::ostream& err)
{
    StationOptions options;
    options.package = args.positionals[0];
    options.ports = SearchPorts(args);
    options.recovery = args.Has("--recovery");
    if (args.Has("--record"))
        options.recordFile = args.Values("--record").back();
    if (args.Has("--record-to"))
        options.recordTo = args.Values("--record-to").back();
    if (args.Has("--name"))
        options.name = args.Values("--name").back();
    // Output sent to a file or a pipe becomes JSON lines even without --json, because the terminal
    // form redraws in place.
    const bool json = args.Has("--json") || !IsTerminal(kStandardOutput);
    // Copies what is to be shown now, as the options are moved into the station below. The
    // database address is shown in the form DatabaseAddressShown gives it, not as it was typed.
    StationShown shown{options.ports, options.recordFile,
                       options.recordTo.empty() ? std::string() : DatabaseAddressShown(options.recordTo)};

    const auto toStop = std::make_shared<StationToStop>();
    // The callback owns a share of toStop, so it can still be called after this function has
    // returned and its station is gone.
    ExitOnSecondInterrupt([toStop] { toStop->StopTaking(); },
                          "interrupted: the devices under way may be partly written; flash them again (with "
                          "--recovery if they do not start)");
    const std::unique_ptr<StationFace> face = StationFaceFor(json, out, err, std::move(shown));
    Station station(std::move(options), *face);
    // Declared last and so destroyed first: the interrupt loses the station before the station is
    // destroyed, and the station goes before the face it refers to.
    const StationToStop::Hold stoppedOnInterrupt(*toStop, station);
    if (const std::string problem = station.Start(); !problem.empty()) {
        err << "flashwright-cli: " << problem << '\n';
        return kExitUsage;
    }
    const StationSummary summary = station.Run();
    face->End(summary);
    // Only failures count, so a station stopped before any device came exits with success.
    return summary.failed == 0 ? kExitSuccess : kExitFailure;
}

// Says each line of the record file that is no whole record, and lists
// the rest.
int RunRecords(const ParsedArgs& args, std::ostream& out, std::ostream& err)
{
    if (args.Has("--csv") && args.Has("--json")) {
        err << "flashwright-cli records: --csv or --json, not both\n";
        return kExitUsage;
    }
    // Stays empty without --since, which means all records.
    std::optional<std::chrono::system_clock::time_point> since;
    if (args.Has("--since")) {
        since = ParseIsoTime(args.Values("--since").back());
        if (!since) {
            err << "flashwright-cli records: --since takes a date (YYYY-MM-DD) or an ISO 8601 time "
                   "(2027-01-02T13:45:00Z), not "
                << args.Values("--since").back() << '\n';
            return kExitUsage;
        }
    }
    const std::string file = args.positionals.empty() ? "flashwright-records.jsonl" : args.positionals[0];
    const RecordFileReading reading = ReadRecordFile(file);
    if (!reading.problem.empty()) {
        err << "flashwright-cli: " << reading.problem << '\n';
        return kExitUsage;
    }
    // Lines left out are reported but do not change the exit code; the rest of the file is still
    // of use.
    for (const std::size_t line : reading.badLines)
        err << "flashwright-cli: " << file << ": line " << line
            << " is not a whole record (cut by a crash?); left out\n";
    const std::vector<nlohmann::ordered_json> records = since ? RecordsSince(reading.records, *since) : reading.records;
    if (args.Has("--json"))
        out << JsonText(nlohmann::ordered_json(records)) << '\n';
    else if (args.Has("--csv"))
        WriteRecordsCsv(out, records);
    else
        PrintRecordsTable(out, records);
    return kExitSuccess;
}

// Options shared by several commands. A command whose help for the same name differs, such as
// download's --json, spells out its own.
const OptionSpec kPortOption{"--port", "PATH",
                             "search this port (repeatable, in order) instead of FLASHWRIGHT_PORT's ports "
                             "(';'-separated) or the system's ports",
                             "-p"};
const OptionSpec kJsonOption{"--json", "", "print one JSON object"};
const OptionSpec kVerboseOption{"--verbose", "", "print each step of the exchanges with the device to stderr", "-v"};
const OptionSpec kTraceOption{"--trace", "FILE",
                              "write every byte sent and received, with microsecond times and step names, and the "
                              "opens, speed changes, purges and time-outs to FILE"};

const std::vector<CommandSpec>& Commands()
{
    // Built at the first call, copying the option constants above. A call from another static
    // initializer could come before those constants exist. The rows print in this order in the
    // help, and nothing compares a synopsis with the options and positional names beside it, so
    // they have to be changed together.
    static const std::vector<CommandSpec> commands{
        {"read-version",
         "[-p PATH]... [-v] [--trace FILE] [--json]",
         "find the device and read its model, versions and database date; exit 0 when connected (and every "
         "named port usable)",
         {},
         {kPortOption, kJsonOption, kVerboseOption, kTraceOption},
         RunReadVersion},
        {"info",
         "PACKAGE [--json]",
         "inspect a package file as the Open button does; exit 0 accepted, 1 rejected (also any file that is no "
         "package: empty, random, zeros), 2 unreadable (missing, no regular file, held by a download)",
         {"PACKAGE"},
         {kJsonOption},
         RunInfo},
        {"download",
         "PACKAGE [-p PATH]... [--each-device] [--recovery] [--log] [--record FILE] [-q] [-v] [--trace FILE] "
         "[--json]",
         "inspect the package, find the device and download the package to it; exit 0 only when completed",
         {"PACKAGE"},
         {kPortOption,
          {"--each-device", "", "download to every device that answers on the ports, all at once"},
          {"--recovery", "", "Recovery Mode: send every part, even those the device already has"},
          {"--log", "", "write test_log.txt in the current directory"},
          {"--record", "FILE",
           "append a record of each device's download to FILE (one JSON line per device; see RECORDS in the "
           "manual)"},
          {"--json", "", "print one JSON object (an array with --each-device); progress goes to stderr"},
          {"--quiet", "", "print nothing but the result", "-q"},
          kVerboseOption,
          kTraceOption},
         RunDownload},
        {"station",
         "PACKAGE [-p PATH]... [--recovery] [--record FILE] [--record-to URL] [--name NAME] [--json]",
         "watch the serial ports and download the package to each device that answers on one, once until its "
         "port goes, with a record of each; the first Ctrl-C stops taking devices and lets the downloads under way "
         "end, a second interrupts them; exit 0 when every download completed, 1 when any did not, 2 when it could not "
         "start (package, record file, database address)",
         {"PACKAGE"},
         {{"--port", "PATH",
           "watch this port (repeatable; it need not exist yet) instead of FLASHWRIGHT_PORT's ports "
           "(';'-separated) or the system's ports",
           "-p"},
          {"--recovery", "", "Recovery Mode: send every part, even those a device already has"},
          {"--record", "FILE", "append the record of each device flashed to FILE (flashwright-records.jsonl)"},
          {"--record-to", "URL",
           "also put each record into the PostgreSQL database at URL (postgresql://HOST[:PORT]/DATABASE)"},
          {"--name", "NAME", "the station's name in its records (the host's name)"},
          {"--json", "", "print one JSON object a line for each event, as when the output is no terminal"}},
         RunStation},
        {"ports",
         "[-p PATH]... [--probe] [--json]",
         "list the system's serial ports with what the system knows about each: by-id name, driver, USB ids "
         "and strings, latency timer",
         {},
         {{"--port", "PATH",
           "describe this port (repeatable) instead of FLASHWRIGHT_PORT's ports (';'-separated) or the system's "
           "ports; the names of one device are described once",
           "-p"},
          {"--probe", "", "listen on each port for the device's beacon and say where it answers"},
          {"--json", "", "print a JSON array with one object per port"}},
         RunPorts},
        {"records",
         "[FILE] [--since DATE] [--csv | --json]",
         "list the records of a record file (by default flashwright-records.jsonl in the current directory) as a "
         "table with totals; exit 0 when the file could be read, 2 when not",
         {"[FILE]"},
         {{"--since", "DATE",
           "only the records of downloads started at DATE or after it: YYYY-MM-DD (UTC) or an ISO 8601 time"},
          {"--csv", "", "write CSV (RFC 4180) with a header row, for a spreadsheet"},
          {"--json", "", "print a JSON array of the records"}},
         RunRecords},
    };
    return commands;
}

// Matches the whole name; an abbreviation finds nothing. The pointer stays good for the rest of
// the program, as the table is static and constant.
const CommandSpec* FindCommand(const std::string& name)
{
    const auto& commands = Commands();
    auto it = std::find_if(commands.begin(), commands.end(), [&](const CommandSpec& c) { return c.name == name; });
    return it == commands.end() ? nullptr : &*it;
}

void PrintUsage(std::ostream& out)
{
    out << "usage: flashwright-cli COMMAND [OPTIONS]\n\ncommands:\n";
    for (const auto& command : Commands())
        out << "  " << command.name << ' ' << command.synopsis << "\n      " << command.summary << '\n';
    out << "\n'flashwright-cli --version' shows the version.";
    out << "\n'flashwright-cli COMMAND --help' describes a command. Exit codes: 0 success, 1 failure, 2 usage error "
           "or unreadable package, 130 interrupted.\n";
}

void PrintCommandUsage(std::ostream& out, const CommandSpec& command)
{
    out << "usage: flashwright-cli " << command.name << ' ' << command.synopsis << "\n\n"
        << command.summary << "\n\noptions:\n";
    // For the port option this gives "-p, --port PATH", and for a flag without a short name just
    // "--json".
    for (const auto& option : command.options)
        out << "  " << (option.shortName.empty() ? "" : option.shortName + ", ") << option.name
            << (option.valueName.empty() ? "" : " " + option.valueName) << "\n      " << option.help << '\n';
    // Written by hand because --help is in no command's options: RunCommandLine deals with it
    // before Parse.
    out << "  --help\n      show this help\n";
}

// The option by its long or short name.
const OptionSpec* FindOption(const CommandSpec& command, const std::string& name)
{
    // The test for an empty short name keeps options that have none from matching an empty name.
    for (const auto& option : command.options)
        if (option.name == name || (!option.shortName.empty() && option.shortName == name))
            return &option;
    return nullptr;
}

// Exactly a dash and one other character: "-p" is one, while "-", "--" and "-pv" are not.
bool IsShortOption(const std::string& arg)
{
    return arg.size() == 2 && arg[0] == '-' && arg[1] != '-';
}

// Parses the arguments after the command's name. On a usage error, returns
// nothing and sets reason.
std::optional<ParsedArgs> Parse(const CommandSpec& command, const std::vector<std::string>& args, std::string* reason)
{
    ParsedArgs parsed;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        // Whatever does not look like an option is positional. That includes "-", "--" and "-pv",
        // so short flags cannot be joined, and "--" does not end the options.
        if ((arg.rfind("--", 0) != 0 || arg == "--") && !IsShortOption(arg)) {
            parsed.positionals.push_back(arg);
            continue;
        }
        std::optional<std::string> inlineValue;
        // Splits at the first '=', so "--trace=a=b" has the value "a=b". The short option test
        // keeps the two characters "-=" whole, to be reported as an unknown option.
        if (auto eq = arg.find('='); eq != std::string::npos && !IsShortOption(arg)) {
            inlineValue = arg.substr(eq + 1);
            arg.resize(eq);
        }
        const OptionSpec* option = FindOption(command, arg);
        if (!option) {
            *reason = "unknown option " + arg + " for " + command.name;
            return std::nullopt;
        }
        // From here on the long name is used, for the key as well as in the messages.
        arg = option->name;
        // Looking the name up creates the entry, and for a flag that is all that marks it as
        // given.
        auto& values = parsed.options[arg];
        if (option->valueName.empty()) {
            if (inlineValue) {
                *reason = arg + " takes no value";
                return std::nullopt;
            }
            continue;
        }
        if (inlineValue) {
            values.push_back(*inlineValue);
        } else if (i + 1 < args.size()) {
            // The next word is the value whatever it looks like: "--trace --json" traces to a file
            // named "--json". The index moves on so that the word is not parsed again.
            values.push_back(args[++i]);
        } else {
            *reason = arg + " needs a value";
            return std::nullopt;
        }
        // Catches "--trace=" and an empty word after the option, so commands never see an empty
        // value.
        if (values.back().empty()) {
            *reason = arg + " needs a value";
            return std::nullopt;
        }
    }
    // A name in brackets may be left out.
    const auto& names = command.positionalNames;
    // For download this is 1 of 1 names, for records 0 of 1, as its name is "[FILE]". The names
    // must not be empty, for front() is read unchecked.
    const auto required = static_cast<std::size_t>(
        std::count_if(names.begin(), names.end(), [](const std::string& name) { return name.front() != '['; }));
    // The number of arguments given is also the index of the first missing name: download with
    // none reports "download needs PACKAGE". With two, the argument at index 1 is the unexpected
    // one.
    if (parsed.positionals.size() < required || parsed.positionals.size() > names.size()) {
        *reason = parsed.positionals.size() < required ? command.name + " needs " + names[parsed.positionals.size()]
                                                       : "unexpected argument " + parsed.positionals[names.size()];
        return std::nullopt;
    }
    return parsed;
}

bool IsHelp(const std::string& arg)
{
    return arg == "--help" || arg == "-h";
}

} // namespace

// Takes the arguments without the program's name, so the first is the command.
int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    if (args.empty()) {
        err << "flashwright-cli: no command given (try --help)\n";
        return kExitUsage;
    }
    // The bare word "help" counts in first place only; after a command it is an ordinary argument.
    if (IsHelp(args[0]) || args[0] == "help") {
        PrintUsage(out);
        return kExitSuccess;
    }
    if (args[0] == "--version") {
        out << "flashwright-cli " << kFlashwrightVersion << '\n' << kFlashwrightLicence << '\n';
        return kExitSuccess;
    }
    const CommandSpec* command = FindCommand(args[0]);
    if (!command) {
        err << "flashwright-cli: unknown command " << args[0] << " (try --help)\n";
        return kExitUsage;
    }
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    // Looked for before parsing, so help is shown even when the other arguments are wrong or
    // missing. It also means that neither "--help" nor "-h" can be the value of an option.
    if (std::any_of(rest.begin(), rest.end(), IsHelp)) {
        PrintCommandUsage(out, *command);
        return kExitSuccess;
    }
    // Set by Parse whenever it returns nothing, so the message below has a text.
    std::string reason;
    const std::optional<ParsedArgs> parsed = Parse(*command, rest, &reason);
    if (!parsed) {
        err << "flashwright-cli " << command->name << ": " << reason << '\n';
        return kExitUsage;
    }
    return command->run(*parsed, out, err);
}
