#include "cli/lib/Commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "serial/PortInfo.h"
#include "serial/PortList.h"

namespace fs = std::filesystem;

ConsoleSession::ConsoleSession(const std::vector<std::string>& ports, std::ostream* messageStream)
    : wnd(messageStream), dlg(wnd)
{
    dlg.m_szIniPath.clear();
    if (ports.empty())
        dlg.m_port.SetPortListSource(ListSystemSerialPorts);
    else
        dlg.m_port.SetPortListSource([ports] { return ports; });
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

void PrintDeviceGroup(std::ostream& out, const DeviceGroup& texts)
{
    out << texts.status << '\n'
        << "Model: " << texts.model << '\n'
        << "Version(ui.rd.gps,db): " << texts.ui << texts.rd << texts.gps << texts.db << '\n';
}

ReadVersionResult ReadVersion(const std::vector<std::string>& ports)
{
    ConsoleSession session(ports);
    session.dlg.m_bAutoConnect = 0;
    const bool connected = session.dlg.OnBnClickedReadVersion();
    return {connected, ReadDeviceGroup(session.wnd), connected ? session.dlg.m_port.m_szLastPort : std::string()};
}

// ---------------------------------------------------------------------------
// Plain reasons for files that cannot be used.

std::string PackageProblem(const std::string& path)
{
    std::error_code error;
    if (!fs::exists(path, error))
        return "no such file: " + path;
    if (!fs::is_regular_file(path, error))
        return "not a regular file: " + path;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "cannot read " + path + ": " + std::strerror(errno);
    return {};
}

// ---------------------------------------------------------------------------
// Package inspection.

bool InspectPackage(ConsoleSession& session, const std::string& path)
{
    session.wnd.fileToChoose = path;
    session.dlg.OnBnClickedOpen();
    session.wnd.fileToChoose.clear();
    return session.wnd.Text(IDC_PKG_UI_VER) != "___.";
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
            {"db_date", dlg.m_strPkgDbDate}};
}

void PrintInspection(std::ostream& out, const ConsoleSession& session, bool accepted)
{
    const CConsoleWindow& wnd = session.wnd;
    out << (accepted ? "Accepted" : "Rejected") << '\n'
        << "Model: " << wnd.Text(IDC_PKG_MODEL) << '\n'
        << "Version(ui.rd.gps,db): " << wnd.Text(IDC_PKG_UI_VER) << wnd.Text(IDC_PKG_RD_VER)
        << wnd.Text(IDC_PKG_GPS_VER) << wnd.Text(IDC_PKG_DB_DATE) << '\n';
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
    session.wnd.PumpUntil(
        [&] {
            if (observe)
                observe(session.wnd);
            return dlg.RunningWorkers() == 0;
        },
        std::chrono::hours(24 * 365));
    dlg.WaitForWorkers();
    return dlg.m_lastDownload;
}

} // namespace

DownloadReport Download(const DownloadOptions& options, const PumpObserver& observe)
{
    ConsoleSession session(options.ports);
    DownloadReport report;
    if (!InspectPackage(session, options.package)) {
        report.result = DownloadVerdict::Refused;
    } else {
        report.run = RunDownload(session, options, observe);
        report.result = report.run->Completed() ? DownloadVerdict::Completed : DownloadVerdict::Failed;
    }
    report.messages = session.wnd.messages;
    report.device = ReadDeviceGroup(session.wnd);
    report.port = session.dlg.m_port.m_szLastPort;
    return report;
}

namespace {

// A private copy of a file in a fresh temporary folder, removed with the object.
class PrivateCopy {
public:
    explicit PrivateCopy(const std::string& source)
    {
        char dir[] = "/tmp/flashwright-cli-XXXXXX";
        if (!::mkdtemp(dir))
            return;
        m_dir = dir;
        const fs::path copy = fs::path(m_dir) / fs::path(source).filename();
        std::error_code error;
        if (fs::copy_file(source, copy, error))
            m_path = copy.string();
    }
    ~PrivateCopy()
    {
        std::error_code error;
        if (!m_dir.empty())
            fs::remove_all(m_dir, error);
    }
    PrivateCopy(const PrivateCopy&) = delete;
    PrivateCopy& operator=(const PrivateCopy&) = delete;
    const std::string& Path() const { return m_path; }

private:
    std::string m_dir;
    std::string m_path;
};

// One port's search and, when a device answered, its download; on the
// calling thread, which becomes the session's interface thread.
std::optional<DownloadReport> DownloadIfDeviceAnswers(const std::string& port, const DownloadOptions& options)
{
    {
        ConsoleSession probe({port});
        if (!probe.dlg.OnBnClickedReadVersion())
            return std::nullopt;
    }
    PrivateCopy package(options.package);
    DownloadOptions own = options;
    own.ports = {port};
    own.package = package.Path().empty() ? options.package : package.Path();
    return Download(own);
}

} // namespace

std::vector<DeviceDownload> DownloadToEachDevice(const DownloadOptions& options)
{
    const std::vector<std::string> ports = options.ports.empty() ? ListSystemSerialPorts() : options.ports;
    std::vector<std::string> problems(ports.size());
    std::vector<std::optional<DownloadReport>> reports(ports.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        problems[i] = PortPathProblem(ports[i]);
        if (problems[i].empty())
            threads.emplace_back([&, i] { reports[i] = DownloadIfDeviceAnswers(ports[i], options); });
    }
    for (auto& thread : threads)
        thread.join();
    std::vector<DeviceDownload> results;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        if (!problems[i].empty())
            results.push_back({ports[i], problems[i], {}});
        else if (reports[i])
            results.push_back({ports[i], {}, *reports[i]});
    }
    return results;
}

nlohmann::ordered_json DownloadJson(const DownloadReport& report)
{
    nlohmann::ordered_json json{{"result", DownloadVerdictName(report.result)},
                                {"messages", report.messages},
                                {"device", DeviceGroupJson(report.device)},
                                {"port", TextOrNull(report.port)}};
    if (report.run && !report.run->Completed())
        json["reason"] = {{"phase", report.run->phase},
                          {"step", report.run->step},
                          {"cause", FailureCauseName(report.run->cause)}};
    return json;
}
