#include "cli/lib/Commands.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "cli/lib/Interrupt.h"
#include "cli/lib/PrivateFolder.h"
#include "package/PackageLayout.h"
#include "platform/Utf8Path.h"
#include "serial/PortInfo.h"
#include "serial/PortList.h"

namespace fs = std::filesystem;

std::vector<PortNames> GroupByDevice(const std::vector<std::string>& ports)
{
    std::vector<PortNames> groups;
    std::vector<std::optional<std::string>> identities;
    for (const auto& port : ports) {
        const std::optional<std::string> identity = PortIdentity(port);
        std::size_t i = 0;
        while (i < groups.size() && groups[i].port != port && !(identity && identities[i] == identity))
            ++i;
        if (i == groups.size()) {
            groups.push_back({port, {}});
            identities.push_back(identity);
        } else if (groups[i].port != port) {
            groups[i].alsoNamed.push_back(port);
        }
    }
    return groups;
}

std::vector<std::string> OneNamePerDevice(const std::vector<std::string>& ports)
{
    std::vector<std::string> names;
    for (const auto& group : GroupByDevice(ports))
        names.push_back(group.port);
    return names;
}

ConsoleSession::ConsoleSession(const std::vector<std::string>& ports, std::ostream* messageStream,
                               const LineTraces& traces)
    : wnd(messageStream), dlg(wnd)
{
    dlg.m_szIniPath.clear();
    ISerialLine* line = &dlg.m_port;
    IDeviceSearch* search = &dlg.m_deviceSearch;
    for (auto [sink, bytes] : {std::pair{traces.bytes, true}, std::pair{traces.steps, false}}) {
        if (!sink)
            continue;
        m_tracers.push_back(std::make_unique<TracingLine>(*line, *search, *sink, bytes));
        line = m_tracers.back().get();
        search = m_tracers.back().get();
    }
    m_counter = std::make_unique<CountingLine>(*line);
    dlg.m_portOwner.SetLine(*m_counter, *search);
    if (ports.empty())
        dlg.m_deviceSearch.SetPortListSource(ListSystemSerialPorts);
    else
        dlg.m_deviceSearch.SetPortListSource([names = OneNamePerDevice(ports)] { return names; });
}

std::string JsonText(const nlohmann::ordered_json& json)
{
    return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

nlohmann::ordered_json TextOrNull(const std::string& text)
{
    return text.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(text);
}

nlohmann::ordered_json DeviceGroupJson(const DeviceGroup& texts)
{
    return {{"status", texts.status}, {"model", texts.model}, {"ui", texts.ui},
            {"rd", texts.rd},         {"gps", texts.gps},     {"db", texts.db}};
}

namespace {

nlohmann::ordered_json NumberOrNull(const std::optional<VersionWord>& word)
{
    return word ? nlohmann::ordered_json(word->version) : nlohmann::ordered_json();
}

// A decimal text as a number; null when it is empty or not a number.
nlohmann::ordered_json NumberOrNull(const std::string& text)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 9)
        return nullptr;
    return std::stoi(text);
}

// A valid yyyymmdd text as "YYYY-MM-DD"; null otherwise.
nlohmann::ordered_json IsoDateOrNull(const std::string& text)
{
    if (!IsValidDateText(text))
        return nullptr;
    return text.substr(0, 4) + "-" + text.substr(4, 2) + "-" + text.substr(6, 2);
}

nlohmann::ordered_json ModelNameOrNull(std::optional<uint8_t> code)
{
    return code ? TextOrNull(ModelName(*code)) : nlohmann::ordered_json();
}

nlohmann::ordered_json ValueOrNull(std::optional<uint8_t> code)
{
    return code ? nlohmann::ordered_json(*code) : nlohmann::ordered_json();
}

nlohmann::ordered_json PackageVersionsJson(const CTesselDlg& dlg)
{
    const std::optional<uint8_t> code =
        dlg.m_bFirmwarePackage ? std::optional<uint8_t>(dlg.m_nPackageModel) : std::nullopt;
    return {{"model", ModelNameOrNull(code)},
            {"model_code", ValueOrNull(code)},
            {"ui", NumberOrNull(dlg.m_strPkgUiVer)},
            {"rd", NumberOrNull(dlg.m_strPkgRdVer)},
            {"gps", NumberOrNull(dlg.m_strPkgGpsVer)},
            {"sound", NumberOrNull(dlg.m_strPkgSoundVer)},
            {"db_date", IsoDateOrNull(dlg.m_strPkgDbDate)}};
}

} // namespace

nlohmann::ordered_json DeviceVersionsJson(const DeviceVersions& versions)
{
    return {{"model", ModelNameOrNull(versions.modelCode)},
            {"model_code", ValueOrNull(versions.modelCode)},
            {"ui", NumberOrNull(versions.ui)},
            {"rd", NumberOrNull(versions.rd)},
            {"gps", NumberOrNull(versions.gps)},
            {"db_date", IsoDateOrNull(versions.dateText.value_or(""))}};
}

void PrintDeviceGroup(std::ostream& out, const DeviceGroup& texts)
{
    out << texts.status << '\n'
        << "Model: " << texts.model << '\n'
        << "Version(ui.rd.gps,db): " << texts.ui << texts.rd << texts.gps << texts.db << '\n';
}

ReadVersionResult ReadVersion(const std::vector<std::string>& ports, const LineTraces& traces)
{
    ConsoleSession session(ports, nullptr, traces);
    session.dlg.m_bAutoConnect = 0;
    const bool connected = session.dlg.OnBnClickedReadVersion();
    return {connected, ReadDeviceGroup(session.wnd), session.dlg.m_lastVersions,
            connected ? session.dlg.m_deviceSearch.LastPort() : std::string()};
}

// ---------------------------------------------------------------------------
// Plain reasons for files that cannot be used.

namespace {

// "Too many levels of symbolic links" as "too many levels of symbolic links".
std::string SentenceStart(std::string text)
{
    if (!text.empty())
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

} // namespace

std::string PackageProblem(const std::string& path)
{
    const fs::path file = PathFromUtf8(path);
    std::error_code error;
    if (!fs::exists(file, error))
        return (error ? SentenceStart(error.message()) : "no such file") + ": " + path;
    if (!fs::is_regular_file(file, error))
        return "not a regular file: " + path;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return "cannot read " + path + ": " + std::strerror(errno);
    return {};
}

std::string TestLogProblem()
{
    if (std::FILE* log = std::fopen("test_log.txt", "ab")) {
        std::fclose(log);
        return {};
    }
    const int error = errno;
    std::error_code ignored;
    return "cannot write the test log " + Utf8FromPath(fs::current_path(ignored) / "test_log.txt") + ": " +
           std::strerror(error);
}

// ---------------------------------------------------------------------------
// Package inspection.

bool InspectPackage(ConsoleSession& session, const std::string& path)
{
    session.wnd.fileToChoose = path;
    session.dlg.m_lastPackage = {};
    session.dlg.OnBnClickedOpen();
    session.wnd.fileToChoose.clear();
    return session.dlg.m_lastPackage.accepted;
}

nlohmann::ordered_json InspectionJson(const ConsoleSession& session, bool accepted)
{
    const CConsoleWindow& wnd = session.wnd;
    const CTesselDlg& dlg = session.dlg;
    return {{"accepted", accepted},
            {"messages", wnd.messages},
            {"model", wnd.Text(IDC_PKG_MODEL)},
            {"ui", wnd.Text(IDC_PKG_UI_VER)},
            {"rd", wnd.Text(IDC_PKG_RD_VER)},
            {"gps", wnd.Text(IDC_PKG_GPS_VER)},
            {"db", wnd.Text(IDC_PKG_DB_DATE)},
            {"firmware_package", dlg.m_bFirmwarePackage != 0},
            {"model_code", dlg.m_nPackageModel},
            {"ui_size", dlg.m_nUiSize},
            {"rd_size", dlg.m_nRdSize},
            {"gps_size", dlg.m_nGpsSize},
            {"sound_size", dlg.m_nSoundSize},
            {"header_len", dlg.m_nHeaderLen},
            {"db_size", dlg.m_nGpsDbSize},
            {"ui_version", dlg.m_strPkgUiVer},
            {"rd_version", dlg.m_strPkgRdVer},
            {"gps_version", dlg.m_strPkgGpsVer},
            {"sound_version", dlg.m_strPkgSoundVer},
            {"db_date", dlg.m_strPkgDbDate},
            {"versions", PackageVersionsJson(dlg)},
            {"warnings", dlg.m_lastPackage.warnings}};
}

void PrintInspection(std::ostream& out, const ConsoleSession& session, bool accepted)
{
    const CConsoleWindow& wnd = session.wnd;
    out << (accepted ? "Accepted" : "Rejected") << '\n'
        << "Model: " << wnd.Text(IDC_PKG_MODEL) << '\n'
        << "Version(ui.rd.gps,db): " << wnd.Text(IDC_PKG_UI_VER) << wnd.Text(IDC_PKG_RD_VER)
        << wnd.Text(IDC_PKG_GPS_VER) << wnd.Text(IDC_PKG_DB_DATE) << '\n';
    for (const std::string& warning : session.dlg.m_lastPackage.warnings)
        out << "warning: " << warning << '\n';
}

// ---------------------------------------------------------------------------
// Download.

const char* DownloadVerdictName(DownloadVerdict verdict)
{
    switch (verdict) {
    case DownloadVerdict::Completed: return "completed";
    case DownloadVerdict::Refused: return "refused";
    case DownloadVerdict::Failed: break;
    }
    return "failed";
}

namespace {

// Runs the Start Download command on an inspected session and pumps until
// its worker has ended.
DownloadResult RunDownload(ConsoleSession& session, const DownloadOptions& options, const PumpObserver& observe)
{
    CTesselDlg& dlg = session.dlg;
    dlg.m_bAutoConnect = 0;
    dlg.m_bLogEnabled = options.log ? 1 : 0;
    session.wnd.SetCheck(IDC_RECOVERY_MODE, options.recovery);
    dlg.OnBnClickedStartDownload();
    // The run's requests and the end of its worker wake the pump.
    session.wnd.PumpUntil([&] {
        if (observe)
            observe(session);
        return dlg.RunningWorkers() == 0;
    });
    dlg.WaitForWorkers();
    return dlg.m_lastDownload;
}

DownloadVerdict VerdictOf(const DownloadResult& run)
{
    if (run.Completed())
        return DownloadVerdict::Completed;
    return run.outcome == RunOutcome::Refused ? DownloadVerdict::Refused : DownloadVerdict::Failed;
}

// The run's reason; a package for another model than the device's names both.
std::string ReasonOf(const DownloadResult& run, const CTesselDlg& dlg)
{
    if (run.cause != FailureCause::Model || run.phase != "start")
        return run.Reason();
    const std::string package = ModelName(dlg.m_nPackageModel), device = ModelName(dlg.m_nDeviceModel);
    const std::string why = !package.empty() && !device.empty() && package != device
                                ? "package is for " + package + ", the device is a " + device
                                : "the package holds GPS firmware, the device has no GPS";
    return run.phase + ", step " + run.step + ": " + why;
}

// The device group and versions as a version query that found no device leaves them.
void ShowDeviceGone(CTesselDlg& dlg)
{
    const DeviceVersions none;
    dlg.KeepDeviceVersions(none);
    dlg.ShowDeviceVersions(none);
}

} // namespace

DownloadReport Download(const DownloadOptions& options, const PumpObserver& observe)
{
    ConsoleSession session(options.ports, nullptr, options.traces);
    DownloadReport report;
    if (!InspectPackage(session, options.package)) {
        report.result = DownloadVerdict::Refused;
    } else {
        report.run = RunDownload(session, options, observe);
        report.result = VerdictOf(*report.run);
        report.reason = ReasonOf(*report.run, session.dlg);
        if (report.run->cause == FailureCause::PortLost)
            ShowDeviceGone(session.dlg);
    }
    report.messages = session.wnd.messages;
    report.device = ReadDeviceGroup(session.wnd);
    report.port = session.dlg.m_deviceSearch.LastPort();
    report.versions = session.dlg.m_lastVersions;
    return report;
}

namespace {

void RemoveFolder(const std::string& dir)
{
    std::error_code error;
    if (!dir.empty())
        fs::remove_all(PathFromUtf8(dir), error);
}

// A private copy of a file in a fresh temporary folder, removed with the
// object, and by an interrupt.
class PrivateCopy {
public:
    explicit PrivateCopy(const std::string& source) : m_dir(MakePrivateFolder())
    {
        if (m_dir.empty())
            return;
        const fs::path copy = PathFromUtf8(m_dir) / PathFromUtf8(source).filename();
        std::error_code error;
        if (fs::copy_file(PathFromUtf8(source), copy, error))
            m_path = Utf8FromPath(copy);
    }
    ~PrivateCopy() { RemoveFolder(m_dir); }
    PrivateCopy(const PrivateCopy&) = delete;
    PrivateCopy& operator=(const PrivateCopy&) = delete;
    const std::string& Path() const { return m_path; }

private:
    const std::string m_dir;
    std::string m_path;
    const InterruptCleanup m_removeOnInterrupt{[dir = m_dir] { RemoveFolder(dir); }};
};

// One port's search and, when a device answered, its download; on the
// calling thread, which becomes the session's interface thread.
std::optional<DownloadReport> DownloadIfDeviceAnswers(const std::string& port, const DownloadOptions& options,
                                                      const std::function<PumpObserver(const std::string&)>& observerFor)
{
    {
        ConsoleSession probe({port}, nullptr, options.traces);
        if (!probe.dlg.OnBnClickedReadVersion())
            return std::nullopt;
    }
    PrivateCopy package(options.package);
    DownloadOptions own = options;
    own.ports = {port};
    own.package = package.Path().empty() ? options.package : package.Path();
    return Download(own, observerFor ? observerFor(port) : PumpObserver());
}

} // namespace

std::vector<DeviceDownload>
DownloadToEachDevice(const DownloadOptions& options,
                     const std::function<PumpObserver(const std::string& port)>& observerFor,
                     const std::function<void(const std::string& problem)>& unusable)
{
    const std::vector<PortNames> ports =
        GroupByDevice(options.ports.empty() ? ListSystemSerialPorts() : options.ports);
    std::vector<std::string> problems(ports.size());
    for (std::size_t i = 0; i < ports.size(); ++i) {
        problems[i] = PortPathProblem(ports[i].port);
        if (!problems[i].empty() && unusable)
            unusable(problems[i]);
    }
    std::vector<std::optional<DownloadReport>> reports(ports.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        if (problems[i].empty())
            threads.emplace_back([&, i] { reports[i] = DownloadIfDeviceAnswers(ports[i].port, options, observerFor); });
    }
    for (auto& thread : threads)
        thread.join();
    std::vector<DeviceDownload> results;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        if (!problems[i].empty())
            results.push_back({ports[i].port, ports[i].alsoNamed, problems[i], {}});
        else if (reports[i])
            results.push_back({ports[i].port, ports[i].alsoNamed, {}, *reports[i]});
    }
    return results;
}

nlohmann::ordered_json DownloadJson(const DownloadReport& report)
{
    nlohmann::ordered_json json{{"result", DownloadVerdictName(report.result)},
                                {"messages", report.messages},
                                {"device", DeviceGroupJson(report.device)},
                                {"port", TextOrNull(report.port)},
                                {"versions", DeviceVersionsJson(report.versions)}};
    if (!report.run)
        return json;
    if (!report.run->Completed())
        json["reason"] = {{"phase", report.run->phase},
                          {"step", report.run->step},
                          {"cause", FailureCauseName(report.run->cause)}};
    json["outcome"] = RunOutcomeName(report.run->outcome);
    json["parts"] = nlohmann::ordered_json::array();
    for (const PartReport& part : report.run->parts)
        json["parts"].push_back(
            {{"name", part.name},
             {"state", PartStateName(part.state)},
             {"bytes_sent", part.bytesSent},
             {"port", TextOrNull(part.port)}});
    return json;
}

nlohmann::ordered_json InterruptedDownloadJson(ConsoleSession& session)
{
    const DeviceVersions& versions = session.dlg.m_lastVersions;
    return {{"result", "failed"},
            {"messages", session.wnd.messages},
            {"device", DeviceGroupJson(ReadDeviceGroup(session.wnd))},
            {"port", TextOrNull(versions.port)},
            {"versions", DeviceVersionsJson(versions)},
            {"outcome", "interrupted"}};
}
