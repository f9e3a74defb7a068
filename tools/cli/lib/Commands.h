#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/lib/DownloadProgress.h"
#include "cli/lib/Interrupt.h"
#include "engine/DeviceView.h"
#include "engine/DownloadSteps.h"
#include "engine/EachDevice.h"
#include "engine/PackageView.h"
#include "serial/CountingLine.h"
#include "serial/DeviceSearch.h"
#include "serial/PortGroups.h"
#include "serial/SerialPort.h"
#include "serial/TracingLine.h"

// The command layer of flashwright-cli: each command calls the same engine
// as the window's dialog (version query, inspection, download) and keeps the
// texts and message boxes the window would show, so the terminal sees exactly
// what the window would. The command line (CommandLine.h) only parses and
// prints. Nothing is written to a settings file.

// Where the exchanges on the line are recorded, when anywhere: every byte
// (--trace FILE), and each step (-v, to stderr).
struct LineTraces {
    TraceSink* bytes = nullptr;
    TraceSink* steps = nullptr;
};

// The line one command talks to the device on: the serial port, the device
// search over the ports given, tracing lines around them for each sink given,
// and a counting line on top. One thread uses it.
class DeviceLine {
public:
    // ports: the port paths the device search walks, in order; empty keeps
    // the system's serial ports.
    explicit DeviceLine(const std::vector<std::string>& ports, const LineTraces& traces = {});
    DeviceLine(const DeviceLine&) = delete;
    DeviceLine& operator=(const DeviceLine&) = delete;

    ISerialLine& Line() { return *m_counter; }
    IDeviceSearch& Search() { return *m_search; }
    // Where the search last found the device; empty when it never did.
    std::string LastPort() const { return m_deviceSearch.LastPort(); }
    // The bytes the host has written to the device so far.
    uint64_t BytesWritten() const { return m_counter->Written(); }

private:
    CSerialPort m_port;
    DeviceSearch m_deviceSearch{m_port};
    std::vector<std::unique_ptr<TracingLine>> m_tracers;
    IDeviceSearch* m_search = &m_deviceSearch;
    std::unique_ptr<CountingLine> m_counter;
};

// The JSON on one line, with bytes that are not UTF-8 (a port's name) replaced
// by U+FFFD rather than refused.
std::string JsonText(const nlohmann::ordered_json& json);
// The text, or null when it is empty.
nlohmann::ordered_json TextOrNull(const std::string& text);
// {"status", "model", "ui", "rd", "gps", "db"} in this order, the exact texts.
nlohmann::ordered_json DeviceGroupJson(const DeviceGroup& texts);
// The device's versions as values: {"model", "model_code", "ui", "rd", "gps",
// "db_date"}; the model's name, numbers, the date as "YYYY-MM-DD", each null
// when not known.
nlohmann::ordered_json DeviceVersionsJson(const DeviceVersions& versions);
// The texts as the window's labels show them, one line each.
void PrintDeviceGroup(std::ostream& out, const DeviceGroup& texts);

struct ReadVersionResult {
    bool connected = false; // the version query reached the device
    DeviceGroup device;
    DeviceVersions versions;
    std::string port;   // where the device was found; empty when it was not
    bool found = false; // the search heard the device, whether or not it answered the query
};
// The version query, shown as the Read Version button shows it.
ReadVersionResult ReadVersion(const std::vector<std::string>& ports, const LineTraces& traces = {});

// A plain sentence saying why a package file cannot be read ("no such file"
// for a missing path, "too many levels of symbolic links" for a link loop,
// "PATH is being downloaded by another program" for a file a download holds);
// empty when it can be read.
std::string PackageProblem(const std::string& path);

// A plain sentence saying why the test log (test_log.txt in the current
// directory) cannot be written; empty when it can. Creates the log when it
// is missing, as the download would.
std::string TestLogProblem();

// The Open command's inspection of the file at path, as the window shows it
// when nothing was shown before.
struct Inspection {
    bool opened = false; // the file could be opened; nothing is shown when it could not
    InspectedPackage package;
    PackageGroup shown; // the "Download File" group's texts and the message boxes
    bool Accepted() const { return opened && package.report.accepted; }
};
Inspection InspectPackageFile(const std::string& path);
// The inspection's result: verdict, message boxes, the "Download File" group's
// texts and the package's values and sizes, in a fixed order, then "versions":
// the package's as values, as DeviceVersionsJson with "sound" after "gps".
nlohmann::ordered_json InspectionJson(const Inspection& inspection);
// The package's versions as values, InspectionJson's "versions".
nlohmann::ordered_json PackageVersionsJson(const PackageFields& fields);
void PrintInspection(std::ostream& out, const Inspection& inspection);

struct DownloadOptions {
    std::string package;
    std::vector<std::string> ports; // empty: the system's serial ports
    bool recovery = false;          // the Recovery Mode box
    bool log = false;               // the test log in the current directory
    LineTraces traces;
};

// Refused: nothing was sent, for the inspection rejected the package or the
// run refused it at its start (RunOutcome::Refused: the wrong model, no GPS,
// a package changed since its inspection).
enum class DownloadVerdict { Completed, Failed, Refused };
const char* DownloadVerdictName(DownloadVerdict verdict); // "completed", "failed", "refused"

struct DownloadReport {
    DownloadVerdict result = DownloadVerdict::Failed;
    std::vector<std::string> messages;      // every message box, inspection included
    std::vector<std::string> plainMessages; // the same words without the window's letter spacing
    // The device as it is after the run: read again after a completed run,
    // as a version query that found no device shows it after a run that lost
    // the port, else as before the run.
    DeviceGroup device;
    std::string port;                  // where the device was last found; empty when never
    std::optional<DownloadResult> run; // the download's own result, when it ran
    DeviceVersions versions;           // the last version query's (see device), when it ran
    // The version query's at the click, when it ran; for a device that did
    // not answer, that query's.
    DeviceVersions versionsBefore;
    // Why the run did not complete: its Reason(), with the models named when
    // the package is for another model than the device's; empty when it
    // completed or never ran.
    std::string reason;
    PackageFields package; // as the inspection showed it
};
// What a download has shown so far: the run's progress from its typed
// events, the message boxes and the device as the version queries left it.
struct DownloadState {
    PartSizes sizes; // of the inspected package
    BarState bar;
    uint64_t bytesWritten = 0;
    std::vector<std::string> messages;
    std::vector<std::string> plainMessages; // the same words without the window's letter spacing
    DeviceGroup device;
    DeviceVersions versions; // the last version query's
};
// Called on the download's thread each time the state has changed.
using DownloadObserver = std::function<void(const DownloadState& state)>;

// Inspects the package as `info` does; an accepted one is downloaded as the
// Start Download button does with auto connect off: the version query, the
// run, and after a completed run the versions read again. The package must
// be readable (PackageProblem).
DownloadReport Download(const DownloadOptions& options, const DownloadObserver& observe = {});

struct DeviceDownload {
    std::string port;
    std::vector<std::string> alsoNamed; // other names given for the same device
    // Why the port could not be used (PortPathProblem), or why no download
    // was made on it (its device did not answer the version query); the
    // report is then a failed one that never ran, with the device as that
    // query showed it.
    std::string problem;
    DownloadReport report;
};
// A package's snapshot (PackageSnapshot), removed by an interrupt too.
struct PrivateCopy {
    explicit PrivateCopy(const std::string& source);
    // Empty when the copy could not be made.
    const std::string& Path() const { return snapshot.Path(); }

    const PackageSnapshot snapshot;
    const InterruptCleanup removeOnInterrupt;
};
// Why a device got nothing when its PrivateCopy could not be made.
extern const char kNoPrivateCopy[];

// The download to the device that has just answered a version query on
// port, with the search on that port alone: from a private copy of its own
// of the package at path (the one reading every device gets; where that or
// the copy is missing, a failed result with the problem and nothing sent),
// on the calling thread, which becomes the session's interface thread. The
// flow of one device in DownloadToEachDevice and in a station.
DeviceDownload DownloadToDeviceOn(const PortNames& port, const std::string& path, const DownloadOptions& options,
                                  const DownloadObserver& observe);

// Reads the package once, into a private copy, before any search; then
// queries every port on its own, at once, each on a thread with its own
// line, and downloads those same bytes to every device that answers, once per
// device (see GroupByDevice). Each device works on a private copy of its own,
// since a package file is opened without sharing; where a copy cannot be
// made, the device gets a failed result and nothing. A result for every port
// given in options.ports, in port order; with the system's ports, for those
// where a device answered the search. unusable, when given, is told of each
// port that cannot be used before any search starts. observerFor, when given,
// is asked on a device's thread for the observer of that device's download
// once the device has answered.
std::vector<DeviceDownload>
DownloadToEachDevice(const DownloadOptions& options,
                     const std::function<DownloadObserver(const std::string& port)>& observerFor = {},
                     const std::function<void(const std::string& problem)>& unusable = {});
// What the run did with each part: [{"name", "state", "bytes_sent", "port"}...].
nlohmann::ordered_json PartsJson(const DownloadResult& run);
nlohmann::ordered_json DownloadJson(const DownloadReport& report);
// What DownloadJson can say of a run under way, for an interrupt to print:
// "result" "failed", the messages, device texts, port and versions shown so
// far, and "outcome" "interrupted".
nlohmann::ordered_json InterruptedDownloadJson(const DownloadState& state);
