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

#include "cli/lib/Interrupt.h"
#include "engine/DownloadFlow.h"
#include "engine/EachDevice.h"
#include "package/DeviceModels.h"
#include "package/PackageFile.h"
#include "package/PackageLayout.h"
#include "platform/Utf8Path.h"
#include "serial/PortList.h"

namespace fs = std::filesystem;

// Builds the stack from the port upwards. With both sinks given, the counter wraps the step
// tracer, which wraps the byte tracer, which wraps the port; with none, the counter sits directly
// on the port.
DeviceLine::DeviceLine(const std::vector<std::string>& ports, const LineTraces& traces)
{
    ISerialLine* line = &m_port;
    for (auto [sink, bytes] : {std::pair{traces.bytes, true}, std::pair{traces.steps, false}}) {
        if (!sink)
            continue;
        // Each tracer keeps to the line and search below it, so both are passed before the two
        // lines that follow move them up. The tracers are held by pointer, so their addresses stay
        // good when the vector grows.
        m_tracers.push_back(std::make_unique<TracingLine>(*line, *m_search, *sink, bytes));
        line = m_tracers.back().get();
        m_search = m_tracers.back().get();
    }
    m_counter = std::make_unique<CountingLine>(*line);
    // Names given by the caller are reduced to one per device here, once, and the lambda owns the
    // result, so ports need not outlive the constructor.
    if (ports.empty())
        m_deviceSearch.SetPortListSource(ListSystemSerialPorts);
    else
        m_deviceSearch.SetPortListSource([names = OneNamePerDevice(ports)] { return names; });
}

std::string JsonText(const nlohmann::ordered_json& json)
{
    // The library's default error handler throws on invalid UTF-8; the replacing one lets output
    // go on. An indent of -1 is what keeps it on one line.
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
    // The test is for the word being there, not for its value, so a version of 0 is written as 0
    // and not as null.
    return word ? nlohmann::ordered_json(word->version) : nlohmann::ordered_json();
}

// A decimal text as a number; null when it is empty or not a number.
nlohmann::ordered_json NumberOrNull(const std::string& text)
{
    // Nine digits at most: 999999999 fits a 32-bit int, while ten digits could pass 2147483647 and
    // make stoi throw. The digit check also rules out signs and spaces, which stoi would accept.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 9)
        return nullptr;
    return std::stoi(text);
}

// A valid yyyymmdd text as "YYYY-MM-DD"; null otherwise.
nlohmann::ordered_json IsoDateOrNull(const std::string& text)
{
    if (!IsValidDateText(text))
        return nullptr;
    // The check above has to come first, as the fixed offsets count on eight characters:
    // "20240315" is cut into "2024", "03" and "15" and becomes "2024-03-15".
    return text.substr(0, 4) + "-" + text.substr(4, 2) + "-" + text.substr(6, 2);
}

nlohmann::ordered_json ModelNameOrNull(std::optional<uint8_t> code)
{
    // Null has two causes here: no code at all, or a code for which ModelName gives an empty text.
    // The code itself is still written by ValueOrNull in the second case.
    return code ? TextOrNull(ModelName(*code)) : nlohmann::ordered_json();
}

nlohmann::ordered_json ValueOrNull(std::optional<uint8_t> code)
{
    return code ? nlohmann::ordered_json(*code) : nlohmann::ordered_json();
}

} // namespace

nlohmann::ordered_json PackageVersionsJson(const PackageFields& fields)
{
    const std::optional<uint8_t> code = fields.firmwarePackage ? std::optional<uint8_t>(fields.model) : std::nullopt;
    return {{"model", ModelNameOrNull(code)},         {"model_code", ValueOrNull(code)},
            {"ui", NumberOrNull(fields.ui)},          {"rd", NumberOrNull(fields.rd)},
            {"gps", NumberOrNull(fields.gps)},        {"sound", NumberOrNull(fields.sound)},
            {"db_date", IsoDateOrNull(fields.dbDate)}};
}

nlohmann::ordered_json DeviceVersionsJson(const DeviceVersions& versions)
{
    // A missing date is passed on as an empty text, so it goes through the same validity check as
    // one the device sent.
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
    DeviceLine line(ports, traces);
    ReadVersionResult result;
    result.versions = QueryDeviceVersions(line.Line(), line.Search());
    result.connected = result.versions.connected;
    ShowDeviceVersions(result.device, result.versions);
    if (result.connected)
        result.port = line.LastPort();
    result.found = !line.LastPort().empty();
    return result;
}

// ---------------------------------------------------------------------------
// Plain reasons for files that cannot be used.

namespace {

// "Too many levels of symbolic links" as "too many levels of symbolic links".
std::string SentenceStart(std::string text)
{
    // tolower is undefined for negative values other than EOF, and a system message may hold bytes
    // above 127, hence the cast to unsigned char first.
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
    CPackageFile package;
    if (package.Open(path))
        return {};
    if (package.HeldElsewhere())
        return path + " is being downloaded by another program";
    std::ifstream in(file, std::ios::binary);
    return "cannot read " + path + ": " + (in ? "it cannot be opened" : std::strerror(errno));
}

std::string TestLogProblem()
{
    // Append mode creates a missing file and leaves the contents of an existing one as they are,
    // so this probe costs no earlier log.
    if (std::FILE* log = std::fopen("test_log.txt", "ab")) {
        std::fclose(log);
        return {};
    }
    // Saved at once, since the path and string work below may change errno.
    const int error = errno;
    std::error_code ignored;
    // If the current directory cannot be determined, current_path gives an empty path and the
    // message names plain test_log.txt.
    return "cannot write the test log " + Utf8FromPath(fs::current_path(ignored) / "test_log.txt") + ": " +
           std::strerror(error);
}

// ---------------------------------------------------------------------------
// Package inspection.

Inspection InspectPackageFile(const std::string& path)
{
    // A file that does not open is returned with defaults, and Accepted() is then false. Otherwise
    // one report feeds both the package's values and the shown texts, so the two cannot disagree.
    Inspection inspection;
    CPackageFile file;
    inspection.opened = file.Open(path);
    if (!inspection.opened)
        return inspection;
    const PackageReport report = InspectPackage(file, kOpenCommandInspection);
    inspection.package.Take(report, kOpenCommandInspection);
    inspection.shown.Show(PackageViewSteps(report, InspectionEntry::OpenCommand));
    return inspection;
}

nlohmann::ordered_json InspectionJson(const Inspection& inspection)
{
    const PackageGroup& shown = inspection.shown;
    const PackageFields& fields = inspection.package.fields;
    const PackageSizes& sizes = inspection.package.sizes;
    // The outer "model_code" is the raw field, even for a package without firmware, where the one
    // inside "versions" is null. A header length that is not known is written as 0.
    return {{"accepted", inspection.Accepted()},
            {"messages", shown.messages},
            {"model", shown.model},
            {"ui", shown.ui},
            {"rd", shown.rd},
            {"gps", shown.gps},
            {"db", shown.db},
            {"firmware_package", fields.firmwarePackage},
            {"model_code", fields.model},
            {"ui_size", sizes.ui},
            {"rd_size", sizes.rd},
            {"gps_size", sizes.gps},
            {"sound_size", sizes.sound},
            {"header_len", sizes.headerLength.value_or(0)},
            {"db_size", sizes.database},
            {"ui_version", fields.ui},
            {"rd_version", fields.rd},
            {"gps_version", fields.gps},
            {"sound_version", fields.sound},
            {"db_date", fields.dbDate},
            {"versions", PackageVersionsJson(fields)},
            {"warnings", inspection.package.report.warnings}};
}

void PrintInspection(std::ostream& out, const Inspection& inspection)
{
    const PackageGroup& shown = inspection.shown;
    out << (inspection.Accepted() ? "Accepted" : "Rejected") << '\n'
        << "Model: " << shown.model << '\n'
        << "Version(ui.rd.gps,db): " << shown.ui << shown.rd << shown.gps << shown.db << '\n';
    for (const std::string& warning : inspection.package.report.warnings)
        out << "warning: " << warning << '\n';
}

// ---------------------------------------------------------------------------
// Download.

const char* DownloadVerdictName(DownloadVerdict verdict)
{
    // Failed leaves the switch for the common return, which also covers a value outside the
    // enumeration. With no default case, compilers can warn when a new verdict is not handled.
    switch (verdict) {
    case DownloadVerdict::Completed: return "completed";
    case DownloadVerdict::Refused: return "refused";
    case DownloadVerdict::Failed: break;
    }
    return "failed";
}

namespace {

// A download under way: what it has shown so far, told to the observer at
// each change.
class ShownDownload : public IDownloadSink, public IDownloadView {
public:
    // Keeps references to the line and the observer, so both must outlive this object.
    ShownDownload(DeviceLine& line, bool recovery, const DownloadObserver& observe)
        : m_line(line), m_recovery(recovery), m_observe(observe)
    {
    }

    const DownloadState& State() const { return m_state; }

    void ShowInspection(const Inspection& inspection)
    {
        const PackageSizes& sizes = inspection.package.sizes;
        for (const PhaseRow& row : kPhases)
            m_state.sizes[static_cast<int>(row.id)] = sizes.*row.size;
        for (const std::string& message : inspection.shown.messages)
            ShowMessage({message, message});
    }
    const DeviceValues& Device() const { return m_device; }
    // The version query at the click; none before it.
    DeviceVersions VersionsBefore() const { return m_before.value_or(DeviceVersions{}); }

    // The view.
    void ShowVersions(const DeviceVersions& versions) override
    {
        if (!m_before)
            m_before = versions;
        m_state.versions = versions;
        m_device.Keep(versions);
        ShowDeviceVersions(m_state.device, versions);
        Changed();
    }
    void ShowEnding(const DownloadEnding& ending) override
    {
        if (ending.kind == RunEnding::Completed) {
            m_state.bar.completed = true;
            Changed();
        }
        if (ending.changedPackage)
            for (const std::string& message : ending.changedPackage->messages)
                ShowMessage({message, message});
        for (const EndingBox& box : ending.boxes)
            ShowMessage(box);
    }
    bool ReadsVersionsAfterRun() override { return true; }
    // Without controls, only what the ending shows after them. A lost port
    // shows as a version query that found no device would: the command
    // line reports the device as the run left it.
    void GiveControlsBack(const DownloadEnding& ending, const std::optional<DeviceVersions>& versionsAfter) override
    {
        if (!ending.beforeControls)
            ShowEnding(ending);
        if (versionsAfter)
            ShowVersions(*versionsAfter);
        else if (ending.deviceLost)
            ShowVersions(DeviceVersions{});
    }

    // The sink.
    // The bar's positions say nothing the items do not.
    void SetProgressRange(uint16_t) override {}
    void SetProgressPos(int) override {}
    void PhaseStarted(DownloadPhase phase) override
    {
        m_state.bar.phase = phase;
        m_state.bar.itemsTaken = m_state.bar.itemsAll = 0;
        Changed();
    }
    void ItemsTaken(uint32_t taken, uint32_t all) override
    {
        m_state.bar.itemsTaken = taken;
        m_state.bar.itemsAll = all;
        Changed();
    }
    void WaitingForDevice(std::chrono::milliseconds limit) override
    {
        ++m_state.bar.deviceWaits;
        m_state.bar.deviceWaitLimit = limit;
        Changed();
    }
    void PhasesOver() override
    {
        m_state.bar.over = true;
        Changed();
    }
    bool RecoveryMode() override { return m_recovery; }

private:
    void ShowMessage(const EndingBox& box)
    {
        m_state.messages.push_back(box.text);
        m_state.plainMessages.push_back(box.plainText);
        Changed();
    }
    void Changed()
    {
        m_state.bytesWritten = m_line.BytesWritten();
        if (m_observe)
            m_observe(m_state);
    }

    DeviceLine& m_line;
    const bool m_recovery;
    const DownloadObserver& m_observe;
    DownloadState m_state;
    DeviceValues m_device;
    std::optional<DeviceVersions> m_before;
};

DownloadVerdict VerdictOf(const DownloadResult& run)
{
    // Covers only packages that reached a run. One that the inspection rejects gets its verdict in
    // Download.
    if (run.Completed())
        return DownloadVerdict::Completed;
    return run.outcome == RunOutcome::Refused ? DownloadVerdict::Refused : DownloadVerdict::Failed;
}

// The run's reason; a package for another model than the device's names both.
std::string ReasonOf(const DownloadResult& run, uint8_t packageModel, uint8_t deviceModel)
{
    if (run.cause != FailureCause::Model || run.phase)
        return run.Reason();
    const std::string package = ModelName(packageModel), device = ModelName(deviceModel);
    const std::string why = !package.empty() && !device.empty() && package != device
                                ? "package is for " + package + ", the device is a " + device
                                : "the package holds GPS firmware, the device has no GPS";
    return run.PhaseName() + ", step " + run.step + ": " + why;
}

} // namespace

DownloadReport Download(const DownloadOptions& options, const DownloadObserver& observe)
{
    DeviceLine line(options.ports, options.traces);
    ShownDownload shown(line, options.recovery, observe);
    const Inspection inspection = InspectPackageFile(options.package);
    shown.ShowInspection(inspection);
    DownloadReport report;
    if (!inspection.Accepted()) {
        report.result = DownloadVerdict::Refused;
    } else {
        report.run = QueryRunAndShowDownload(line.Line(), line.Search(), options.package, inspection.package,
                                             options.log, shown, shown);
        report.result = VerdictOf(*report.run);
        report.reason = ReasonOf(*report.run, inspection.package.fields.model, shown.Device().model);
    }
    report.package = inspection.package.fields;
    report.messages = shown.State().messages;
    report.plainMessages = shown.State().plainMessages;
    report.device = shown.State().device;
    report.port = line.LastPort();
    report.versions = shown.State().versions;
    report.versionsBefore = shown.VersionsBefore();
    return report;
}

const char kNoPrivateCopy[] = "the package could not be copied into a private folder of the temporary files";

PrivateCopy::PrivateCopy(const std::string& source)
    : snapshot(source), removeOnInterrupt([dir = snapshot.Folder()] { RemoveSnapshotFolder(dir); })
{
}

namespace {

// One port's version query and, when its device answered, the download to it
// (DownloadToDeviceOn). Nothing when no device answered the search on a port
// not named.
std::optional<DeviceDownload> DownloadOnPort(const PortNames& port, bool named, const std::string& path,
                                             const DownloadOptions& options,
                                             const std::function<DownloadObserver(const std::string&)>& observerFor)
{
    const ReadVersionResult query = ReadVersion({port.port}, options.traces);
    if (!query.connected) {
        if (!named && !query.found)
            return std::nullopt;
        DeviceDownload result{port.port, port.alsoNamed, {}, {}};
        result.problem = "the device did not answer the version query (" + query.versions.reason + ")";
        result.report.device = query.device;
        result.report.versions = result.report.versionsBefore = query.versions;
        return result;
    }
    return DownloadToDeviceOn(port, path, options, observerFor ? observerFor(port.port) : DownloadObserver());
}

} // namespace

DeviceDownload DownloadToDeviceOn(const PortNames& port, const std::string& path, const DownloadOptions& options,
                                  const DownloadObserver& observe)
{
    DeviceDownload result{port.port, port.alsoNamed, {}, {}};
    PrivateCopy package(path);
    if (package.Path().empty()) {
        result.problem = kNoPrivateCopy;
        return result;
    }
    DownloadOptions own = options;
    own.ports = {port.port};
    own.package = package.Path();
    result.report = Download(own, observe);
    return result;
}

std::vector<DeviceDownload>
DownloadToEachDevice(const DownloadOptions& options,
                     const std::function<DownloadObserver(const std::string& port)>& observerFor,
                     const std::function<void(const std::string& problem)>& unusable)
{
    const EachDevice each(options.ports);
    std::vector<std::optional<DeviceDownload>> results(each.devices.size());
    for (std::size_t i = 0; i < each.devices.size(); ++i) {
        if (each.problems[i].empty())
            continue;
        results[i] = DeviceDownload{each.devices[i].port, each.devices[i].alsoNamed, each.problems[i], {}};
        if (unusable)
            unusable(each.problems[i]);
    }
    // Every device gets the bytes of this one reading, however late it
    // answers; without it, none gets any.
    const PrivateCopy package(options.package);
    each.Run([&](std::size_t i) {
        results[i] = DownloadOnPort(each.devices[i], each.named, package.Path(), options, observerFor);
    });
    std::vector<DeviceDownload> answered;
    for (auto& result : results)
        if (result)
            answered.push_back(std::move(*result));
    return answered;
}

nlohmann::ordered_json PartsJson(const DownloadResult& run)
{
    nlohmann::ordered_json parts = nlohmann::ordered_json::array();
    for (const PartReport& part : run.parts)
        parts.push_back({{"name", part.Name()},
                         {"state", PartStateName(part.state)},
                         {"bytes_sent", part.bytesSent},
                         {"port", TextOrNull(part.port)}});
    return parts;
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
        json["reason"] = {{"phase", report.run->PhaseName()},
                          {"step", report.run->step},
                          {"cause", FailureCauseName(report.run->cause)}};
    json["outcome"] = RunOutcomeName(report.run->outcome);
    json["parts"] = PartsJson(*report.run);
    return json;
}

nlohmann::ordered_json InterruptedDownloadJson(const DownloadState& state)
{
    const DeviceVersions& versions = state.versions;
    // The port is the last version query's, as the state has no other record of one. There are no
    // "parts", since part reports come only with a finished run's result.
    return {{"result", "failed"},
            {"messages", state.messages},
            {"device", DeviceGroupJson(state.device)},
            {"port", TextOrNull(versions.port)},
            {"versions", DeviceVersionsJson(versions)},
            {"outcome", "interrupted"}};
}
