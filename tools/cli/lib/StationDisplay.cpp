#include "cli/lib/StationDisplay.h"

#include <algorithm>
#include <utility>

#include "package/DeviceModels.h"
#include "package/PackageLayout.h"
#include "protocol/PhaseTable.h"

std::string PortShownName(const std::string& port)
{
    const std::size_t slash = port.find_last_of("/\\");
    return slash == std::string::npos ? port : port.substr(slash + 1);
}

namespace {

constexpr char kNoVersion[] = "---";

std::string ModelShown(std::optional<uint8_t> code)
{
    const std::string name = code ? ModelName(*code) : std::string();
    return name.empty() ? kNoVersion : name;
}

std::string VersionShown(const std::optional<VersionWord>& word)
{
    return word ? PadVersionText(std::to_string(word->version)) : kNoVersion;
}

// The package's version of a part, or the device's when the package has none.
std::string AfterShown(const std::string& packageText, const std::string& deviceShown)
{
    return packageText.empty() ? deviceShown : PadVersionText(packageText);
}

// "KZT5 006.044.122 -> 007.045.123": the device's model and versions (UI,
// RD and, on a model with GPS, GPS) and those it is to have after the
// download.
std::string DeviceShown(const DeviceVersions& device, const PackageFields& package)
{
    std::string before = VersionShown(device.ui) + "." + VersionShown(device.rd);
    std::string after =
        AfterShown(package.ui, VersionShown(device.ui)) + "." + AfterShown(package.rd, VersionShown(device.rd));
    if (device.gpsQueried || !package.gps.empty()) {
        const std::string gps = device.gpsQueried ? VersionShown(device.gps) : kNoVersion;
        before += "." + gps;
        after += "." + AfterShown(package.gps, gps);
    }
    return ModelShown(device.modelCode) + " " + before + " -> " + after;
}

// "pkg.bin  3f2a9c01b4d5  KZT5 007.045.123  sound 012  db 2020/01/02".
std::string PackageShown(const RecordedPackage& package)
{
    const PackageFields& fields = package.inspected.fields;
    std::string text = package.file + "  " + package.sha256.substr(0, 12) + "  " +
                       ModelShown(fields.firmwarePackage ? std::optional<uint8_t>(fields.model) : std::nullopt) + " " +
                       AfterShown(fields.ui, kNoVersion) + "." + AfterShown(fields.rd, kNoVersion);
    if (!fields.gps.empty())
        text += "." + PadVersionText(fields.gps);
    if (!fields.sound.empty())
        text += "  sound " + PadVersionText(fields.sound);
    if (IsValidDateText(fields.dbDate))
        text += "  db " + FormatDateText(fields.dbDate).substr(1);
    return text;
}

// Why a download failed; or, for one whose record could not be written, why not.
std::string FailedReason(const StationEvent& event)
{
    if (!event.text.empty())
        return event.text;
    const auto reason = event.record->find("reason");
    return reason != event.record->end() && reason->is_string() ? reason->get<std::string>() : std::string();
}

double RecordSeconds(const nlohmann::ordered_json& record)
{
    const auto seconds = record.find("seconds");
    return seconds != record.end() && seconds->is_number() ? seconds->get<double>() : -1;
}

} // namespace

// ---------------------------------------------------------------------------
// The terminal.

StationTerminal::StationTerminal(std::ostream& out, std::function<Area()> area, StationShown shown,
                                 std::function<Clock::time_point()> now)
    : m_out(out), m_area(std::move(area)), m_shown(std::move(shown)), m_now(std::move(now))
{
}

void StationTerminal::Tell(const StationEvent& event)
{
    switch (event.kind) {
    case StationEventKind::Ready:
        m_header = PackageShown(*event.package);
        m_package = event.package->inspected.fields;
        for (const std::string& port : m_shown.ports)
            Line(port).status = "waiting for a device";
        return Draw();
    case StationEventKind::Seen: NewLine(event.port).device = DeviceShown(event.versions, m_package); return Draw();
    case StationEventKind::Started: {
        PortLine& line = NewLine(event.port);
        line.device = DeviceShown(event.versions, m_package);
        line.status = "starting";
        line.underWay = true;
        ++m_underWay;
        return Draw();
    }
    case StationEventKind::Progress: return ShowProgress(Line(event.port), *event.state, m_now());
    case StationEventKind::Done:
        return Ended(Line(event.port), "done in " + FormatDuration(RecordSeconds(*event.record)), &m_done);
    case StationEventKind::Failed: return Ended(Line(event.port), "FAILED " + FailedReason(event), &m_failed);
    case StationEventKind::Removed: return Removed(event.port);
    case StationEventKind::Stopping: return Say("stopping: " + event.text + "; Ctrl-C again to interrupt them");
    case StationEventKind::RecordStore: {
        m_waiting = event.waiting;
        // A failure is news, and so is the database taking records again after one.
        const bool wasFailing = std::exchange(m_storeFailed, event.storeFailed);
        return event.storeFailed || wasFailing ? Say(event.text) : Draw();
    }
    }
}

void StationTerminal::End(const StationSummary&)
{
    Draw();
}

StationTerminal::PortLine& StationTerminal::Line(const std::string& port)
{
    const auto [line, added] = m_lines.try_emplace(port);
    if (added) {
        line->second.name = PortShownName(port);
        m_order.push_back(port);
    }
    return line->second;
}

StationTerminal::PortLine& StationTerminal::NewLine(const std::string& port)
{
    PortLine& line = Line(port);
    line = PortLine{};
    line.name = PortShownName(port);
    return line;
}

void StationTerminal::ShowProgress(PortLine& line, const DownloadState& state, Clock::time_point now)
{
    const bool phaseStarted = line.pace.Look(state, now) != nullptr;
    const DownloadProgress& progress = *line.pace.Progress();
    if (!progress.Phase())
        return;
    line.status = std::to_string(static_cast<int>(progress.Fraction() * 100)) + "% " + progress.Phase();
    const bool waitStarted = state.bar.deviceWaits > std::exchange(line.deviceWaits, state.bar.deviceWaits);
    if (waitStarted)
        line.status += " " + DeviceWaitText(state.bar.deviceWaitLimit);
    else if (const std::optional<RunPace::Pace> pace = line.pace.Current())
        line.status += " " + FormatRate(pace->bytesPerSecond) + " " + FormatDuration(pace->secondsLeft) + " left";
    if (phaseStarted || waitStarted || now - m_lastDrawn >= std::chrono::milliseconds(100))
        Draw();
}

void StationTerminal::Ended(PortLine& line, const std::string& result, std::size_t* count)
{
    if (std::exchange(line.underWay, false))
        --m_underWay;
    ++*count;
    line.status = result + "  remove the device";
    Draw();
}

void StationTerminal::Removed(const std::string& port)
{
    if (std::find(m_shown.ports.begin(), m_shown.ports.end(), port) != m_shown.ports.end()) {
        NewLine(port).status = "waiting for a device";
    } else {
        m_lines.erase(port);
        m_order.erase(std::remove(m_order.begin(), m_order.end(), port), m_order.end());
    }
    Draw();
}

void StationTerminal::Say(const std::string& text)
{
    if (m_drawnLines > 0)
        m_out << "\033[" << m_drawnLines << 'A';
    m_out << "\r\033[J" << text << '\n';
    m_drawnLines = 0;
    Draw();
}

void StationTerminal::Draw()
{
    if (m_header.empty())
        return;
    std::string counts = "done " + std::to_string(m_done) + "  failed " + std::to_string(m_failed) + "  under way " +
                         std::to_string(m_underWay);
    if (m_waiting > 0)
        counts += "  waiting for the database " + std::to_string(m_waiting);
    std::vector<std::string> lines{m_header, counts};
    std::size_t nameWidth = 0;
    for (const std::string& port : m_order)
        nameWidth = std::max(nameWidth, m_lines[port].name.size());
    for (const std::string& port : m_order) {
        const PortLine& line = m_lines[port];
        std::string text = line.name + std::string(nameWidth - line.name.size(), ' ');
        for (const std::string* part : {&line.device, &line.status})
            if (!part->empty())
                text += "  " + *part;
        lines.push_back(text);
    }
    // A line that wrapped, or a block taller than the terminal, would move
    // the lines out of the cursor's reach: lines are cut, and ports left out.
    const Area area = m_area();
    if (const std::size_t most = std::max<std::size_t>(area.lines, 3); lines.size() > most) {
        const std::size_t hidden = lines.size() - most + 1;
        lines.resize(most - 1);
        lines.push_back("and " + std::to_string(hidden) + " more ports");
    }
    if (m_drawnLines > 0)
        m_out << "\033[" << m_drawnLines << 'A';
    for (const std::string& line : lines)
        m_out << "\r\033[K" << line.substr(0, area.width) << '\n';
    m_out << "\033[J" << std::flush;
    m_drawnLines = lines.size();
    m_lastDrawn = m_now();
}

// ---------------------------------------------------------------------------
// JSON lines.

namespace {

const char* EventName(StationEventKind kind)
{
    switch (kind) {
    case StationEventKind::Ready: return "ready";
    case StationEventKind::Seen: return "seen";
    case StationEventKind::Started: return "started";
    case StationEventKind::Progress: return "phase";
    case StationEventKind::Done: return "done";
    case StationEventKind::Failed: return "failed";
    case StationEventKind::Removed: return "removed";
    case StationEventKind::Stopping: return "stopping";
    case StationEventKind::RecordStore: break;
    }
    return "database";
}

nlohmann::ordered_json PackageJson(const RecordedPackage& package)
{
    return {{"file", package.file},
            {"size", package.size},
            {"sha256", package.sha256},
            {"versions", PackageVersionsJson(package.inspected.fields)}};
}

} // namespace

StationJsonLines::StationJsonLines(std::ostream& out, std::ostream& err, StationShown shown,
                                   std::function<Clock::time_point()> now)
    : m_out(out), m_err(err), m_shown(std::move(shown)), m_now(std::move(now))
{
}

void StationJsonLines::Tell(const StationEvent& event)
{
    if (event.kind == StationEventKind::RecordStore && event.storeFailed)
        m_err << "flashwright-cli: " << event.text << '\n' << std::flush;
    const nlohmann::ordered_json fields = Fields(event);
    if (!fields.is_null())
        Write(EventName(event.kind), event.at, fields);
}

void StationJsonLines::End(const StationSummary& summary)
{
    Write("end", m_now(), {{"done", summary.done}, {"failed", summary.failed}});
}

nlohmann::ordered_json StationJsonLines::Fields(const StationEvent& event)
{
    const nlohmann::ordered_json port{{"port", event.port}};
    nlohmann::ordered_json fields = port;
    switch (event.kind) {
    case StationEventKind::Ready:
        return {{"package", PackageJson(*event.package)},
                {"ports", m_shown.ports.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(m_shown.ports)},
                {"record_file", m_shown.recordFile},
                {"database", TextOrNull(m_shown.database)}};
    case StationEventKind::Started: m_phases[event.port] = -1; [[fallthrough]];
    case StationEventKind::Seen: fields["device"] = DeviceVersionsJson(event.versions); return fields;
    case StationEventKind::Progress: {
        const std::optional<DownloadPhase> phase = event.state->bar.phase;
        int& told = m_phases.try_emplace(event.port, -1).first->second;
        if (!phase || static_cast<int>(*phase) <= told)
            return nullptr;
        told = static_cast<int>(*phase);
        fields["phase"] = PhaseName(phase);
        return fields;
    }
    case StationEventKind::Done: fields["record"] = *event.record; return fields;
    case StationEventKind::Failed:
        fields["reason"] = TextOrNull(FailedReason(event));
        fields["record"] = *event.record;
        return fields;
    case StationEventKind::Removed: return fields;
    case StationEventKind::Stopping: return {{"text", event.text}};
    case StationEventKind::RecordStore: break;
    }
    return {{"failed", event.storeFailed}, {"text", event.text}, {"waiting", event.waiting}};
}

void StationJsonLines::Write(const char* name, Clock::time_point at, const nlohmann::ordered_json& fields)
{
    nlohmann::ordered_json line{{"event", name}, {"at", IsoUtcTime(at)}};
    for (const auto& [key, value] : fields.items())
        line[key] = value;
    m_out << JsonText(line) << '\n' << std::flush;
}
