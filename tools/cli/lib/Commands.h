#pragma once
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/lib/ConsoleWindow.h"
#include "ui/TesselDlg.h"
#include "ui/services/DeviceGroup.h"

// The command layer of flashwright-cli: each command runs the dialog's own
// handlers on a console window, so the terminal sees exactly what the window
// would show. The command line (CommandLine.h) only parses and prints.

// One dialog (with its message map) and its console window. The thread that
// constructs it is its interface thread and must run its commands. Nothing is
// written to a settings file.
class ConsoleSession {
public:
    // ports: the port paths the device search walks, in order; empty keeps
    // the system's serial ports. messageStream: see CConsoleWindow.
    explicit ConsoleSession(const std::vector<std::string>& ports, std::ostream* messageStream = nullptr);

    CConsoleWindow wnd; // declared first: the dialog holds a reference to it
    CTesselDlg dlg;
};

// The text, or null when it is empty.
nlohmann::ordered_json TextOrNull(const std::string& text);
// {"status", "model", "ui", "rd", "gps", "db"} in this order, the exact texts.
nlohmann::ordered_json DeviceGroupJson(const DeviceGroup& texts);
// The texts as the window's labels show them, one line each.
void PrintDeviceGroup(std::ostream& out, const DeviceGroup& texts);

struct ReadVersionResult {
    bool connected = false; // the version query reached the device
    DeviceGroup device;
    std::string port;       // where the device was found; empty when it was not
};
// The Read Version command with auto connect off, as the button runs it.
ReadVersionResult ReadVersion(const std::vector<std::string>& ports);

// A plain sentence saying why a package file cannot be read ("no such file"
// for a missing path); empty when it can be read.
std::string PackageProblem(const std::string& path);

// The Open command on a fresh session with path as the chosen file. True when
// the package was accepted: the end step's rejection is the only thing that
// shows "___." as the UI version, which a fresh window has never shown.
bool InspectPackage(ConsoleSession& session, const std::string& path);
// The inspection's result: verdict, message boxes, the "Download File" group's
// texts and the dialog's package fields, in a fixed order.
nlohmann::ordered_json InspectionJson(const ConsoleSession& session, bool accepted);
void PrintInspection(std::ostream& out, const ConsoleSession& session, bool accepted);

struct DownloadOptions {
    std::string package;
    std::vector<std::string> ports; // empty: the system's serial ports
    bool recovery = false;          // the Recovery Mode box
    bool log = false;               // the test log in the current directory
};

// Refused: the inspection rejected the package and nothing was sent.
enum class DownloadVerdict { Completed, Failed, Refused };
const char* DownloadVerdictName(DownloadVerdict verdict); // "completed", "failed", "refused"

struct DownloadReport {
    DownloadVerdict result = DownloadVerdict::Failed;
    std::vector<std::string> messages; // every message box, inspection included
    DeviceGroup device;                // after the run
    std::string port;                  // where the device was last found; empty when never
    std::optional<DownloadResult> run; // the download's own result, when it ran
};
// Called on the interface thread each time it has carried out the requests of
// the download's worker: the window's progress, phase text and messages.
using PumpObserver = std::function<void(const CConsoleWindow& wnd)>;

// Inspects the package as `info` does; an accepted one is downloaded with the
// Start Download command, auto connect off, and the run is pumped until its
// worker has ended (the final version read included). The package must be
// readable (PackageProblem).
DownloadReport Download(const DownloadOptions& options, const PumpObserver& observe = {});

struct DeviceDownload {
    std::string port;
    // Why the port could not be used (PortPathProblem); the report is then a
    // failed one that never ran.
    std::string problem;
    DownloadReport report;
};
// Searches every port on its own, at once, each on a thread with its own
// session, and downloads to every device that answers. Each device works on a
// private copy of the package, since a package file is opened without sharing.
// The results of the devices that answered and of the ports that cannot be
// used, in port order.
std::vector<DeviceDownload> DownloadToEachDevice(const DownloadOptions& options);
nlohmann::ordered_json DownloadJson(const DownloadReport& report);
