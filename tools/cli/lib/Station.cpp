#include "cli/lib/Station.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "cli/lib/Commands.h"
#include "cli/lib/DeviceRecord.h"
#include "cli/lib/Interrupt.h"
#include "platform/HostName.h"
#include "records/RecordDatabase.h"
#include "records/RecordFile.h"
#include "records/RecordId.h"
#include "serial/PortGroups.h"
#include "serial/PortInfo.h"
#include "serial/PortWatch.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

// How soon a port whose device did not answer is asked again.
constexpr std::chrono::milliseconds kProbeAgain{1000};
// The longest the end waits for the database to take the last records.
constexpr std::chrono::milliseconds kDrainLimit{2000};

const char kStopping[] = "no new devices are taken; the downloads under way go on";

// Why the inspection did not accept the package, in one sentence.
std::string RefusedSentence(const std::string& path, const Inspection& inspection)
{
    if (inspection.package.report.empty)
        return path + " holds no part: it is no package";
    std::string sentence = path + " is refused";
    const char* separator = ": ";
    for (const std::string& message : inspection.shown.messages) {
        sentence += separator + message;
        separator = " ";
    }
    return sentence;
}

StationEvent EventOf(StationEventKind kind, const std::string& port = {})
{
    StationEvent event;
    event.kind = kind;
    event.port = port;
    return event;
}

// The record of a download that an interrupt ends: failed, with the device
// as it was before.
DeviceRecordFacts InterruptedFacts(DeviceRecordFacts facts, const DeviceVersions& before)
{
    facts.before = before;
    facts.download = DeviceDownload{facts.port.path, {}, "interrupted before the download ended", {}};
    return facts;
}

// One record a device: the first record given is appended, and only that one
// (the download's, or an interrupt's when it comes first); an append from
// another thread waits for the one under way.
class RecordOnce {
public:
    // Why the record could not be written, empty when it was; nothing when
    // a record was appended before.
    std::optional<std::string> Append(const std::string& file, const nlohmann::ordered_json& record)
    {
        const std::lock_guard lock(m_mutex);
        if (m_appended)
            return std::nullopt;
        m_appended = true;
        return AppendRecord(file, record);
    }

private:
    std::mutex m_mutex;
    bool m_appended = false;
};

} // namespace

// Where each port stands. A port is asked for its device when it appears
// and, while its device does not answer, again every kProbeAgain (Idle in
// between); a device that answers is flashed on the same thread (Serving),
// and its port is then left alone (Flashed) until it has gone.
class Station::Work {
public:
    Work(StationOptions options, IStationSink& sink)
        : m_options(std::move(options)), m_sink(sink), m_watch(m_options.ports)
    {
        if (m_options.name.empty())
            m_options.name = HostName();
    }
    ~Work()
    {
        m_database.reset(); // its news go to the sink: ended first
    }

    std::string Start();
    StationSummary Run();
    void StopTaking(const std::string& text);

private:
    enum class Stage { Idle, Serving, Flashed };
    struct Port {
        Stage stage = Stage::Idle;
        SteadyClock::time_point probeDue; // Idle: when to ask again
        std::thread worker;               // the probe and the download; over once not Serving
    };

    // One look at the ports: forgets those gone, asks the new and the due
    // ones. Returns how long to wait for the next look; nothing when the
    // station has stopped taking devices and every flow is over.
    std::optional<std::chrono::milliseconds> Look(std::vector<std::string>* removed);
    void Serve(const std::string& port);
    void Flash(const std::string& port, const ReadVersionResult& query);
    void Record(const DeviceRecordFacts& facts, RecordOnce& once);
    void SetStage(const std::string& port, Stage stage);
    void Tell(StationEvent event);

    StationOptions m_options;
    IStationSink& m_sink;
    PortWatch m_watch;
    std::optional<PrivateCopy> m_package; // the one reading every device gets a copy of
    RecordedPackage m_recorded;
    std::unique_ptr<RecordDatabase> m_database;

    bool m_started = false; // Start found nothing in the way
    std::atomic<bool> m_taking{true};
    std::atomic<std::size_t> m_done{0}, m_failed{0};
    std::mutex m_portsMutex; // guards m_ports
    std::map<std::string, Port> m_ports;
    std::mutex m_tellMutex; // the sink is told one event at a time
};

std::string Station::Work::Start()
{
    const std::string& path = m_options.package;
    if (std::string problem = PackageProblem(path); !problem.empty())
        return problem;
    // The inspection reads the copy: what is accepted is what every device gets.
    m_package.emplace(path);
    if (m_package->Path().empty())
        return kNoPrivateCopy;
    const Inspection inspection = InspectPackageFile(m_package->Path());
    if (!inspection.Accepted())
        return RefusedSentence(path, inspection);
    m_recorded = DescribePackage(m_package->Path(), inspection.package);
    if (m_recorded.sha256.empty())
        return "cannot read the private copy of " + path;
    if (std::string problem = RecordFileProblem(m_options.recordFile); !problem.empty())
        return problem;
    if (!m_options.recordTo.empty()) {
        if (std::string problem = DatabaseAddressProblem(m_options.recordTo); !problem.empty())
            return problem;
        m_database = std::make_unique<RecordDatabase>(m_options.recordTo, m_options.recordFile,
                                                      [this](const DatabaseNews& news) {
                                                          StationEvent event = EventOf(StationEventKind::RecordStore);
                                                          event.text = news.text;
                                                          event.storeFailed = news.failed;
                                                          event.waiting = news.waiting;
                                                          Tell(event);
                                                      });
    }
    m_started = true;
    StationEvent ready = EventOf(StationEventKind::Ready);
    ready.package = &m_recorded;
    Tell(ready);
    return {};
}

StationSummary Station::Work::Run()
{
    if (!m_started)
        return {};
    std::vector<std::string> removed;
    while (const std::optional<std::chrono::milliseconds> wait = Look(&removed)) {
        for (const std::string& port : removed) {
            StationEvent event = EventOf(StationEventKind::Removed, port);
            Tell(event);
        }
        removed.clear();
        m_watch.WaitForChange(*wait);
    }
    {
        const std::lock_guard lock(m_portsMutex);
        for (auto& [name, port] : m_ports)
            if (port.worker.joinable())
                port.worker.join();
    }
    if (m_database)
        m_database->Drain(kDrainLimit);
    return {m_done, m_failed};
}

std::optional<std::chrono::milliseconds> Station::Work::Look(std::vector<std::string>* removed)
{
    const std::vector<std::string> present = OneNamePerDevice(m_watch.Present());
    const SteadyClock::time_point now = SteadyClock::now();
    const std::lock_guard lock(m_portsMutex);
    bool busy = false;
    for (auto it = m_ports.begin(); it != m_ports.end();) {
        Port& port = it->second;
        busy = busy || port.stage == Stage::Serving;
        if (port.stage == Stage::Serving || std::find(present.begin(), present.end(), it->first) != present.end()) {
            ++it;
            continue;
        }
        if (port.stage == Stage::Flashed)
            removed->push_back(it->first);
        if (port.worker.joinable())
            port.worker.join();
        it = m_ports.erase(it);
    }
    if (!m_taking)
        return busy ? std::optional(kProbeAgain) : std::nullopt;
    SteadyClock::time_point next = now + kProbeAgain;
    for (const std::string& name : present) {
        Port& port = m_ports[name];
        if (port.stage != Stage::Idle)
            continue;
        if (port.probeDue > now) {
            next = std::min(next, port.probeDue);
            continue;
        }
        if (port.worker.joinable())
            port.worker.join();
        port.stage = Stage::Serving;
        port.worker = std::thread([this, name] { Serve(name); });
    }
    return std::chrono::ceil<std::chrono::milliseconds>(next - now);
}

void Station::Work::Serve(const std::string& port)
{
    const ReadVersionResult query = ReadVersion({port});
    if (query.connected && m_taking) {
        Flash(port, query);
        SetStage(port, Stage::Flashed);
    } else {
        SetStage(port, Stage::Idle);
    }
    m_watch.Wake();
}

void Station::Work::Flash(const std::string& port, const ReadVersionResult& query)
{
    DeviceRecordFacts facts;
    facts.id = NewRecordId();
    facts.station = m_options.name;
    facts.port = DescribeSerialPort(port);
    facts.package = &m_recorded;
    for (StationEventKind kind : {StationEventKind::Seen, StationEventKind::Started}) {
        StationEvent event = EventOf(kind, port);
        event.versions = query.versions;
        Tell(event);
    }
    DownloadOptions options;
    options.recovery = m_options.recovery;
    facts.started = std::chrono::system_clock::now();
    // A device whose download an interrupt ends is recorded as failed.
    RecordOnce once;
    const InterruptCleanup recordOnInterrupt(
        [this, &once, interrupted = InterruptedFacts(facts, query.versions)]() mutable {
            interrupted.ended = std::chrono::system_clock::now();
            once.Append(m_options.recordFile, DeviceRecordJson(interrupted));
        });
    facts.download = DownloadToDeviceOn({port, {}}, m_package->Path(), options, [&](const DownloadState& state) {
        StationEvent event = EventOf(StationEventKind::Progress, port);
        event.state = &state;
        Tell(event);
    });
    facts.ended = std::chrono::system_clock::now();
    // The download's own query, unless it heard nothing.
    const DeviceVersions& before = facts.download.report.versionsBefore;
    facts.before = before.connected ? before : query.versions;
    Record(facts, once);
}

void Station::Work::Record(const DeviceRecordFacts& facts, RecordOnce& once)
{
    const nlohmann::ordered_json record = DeviceRecordJson(facts);
    const std::optional<std::string> appended = once.Append(m_options.recordFile, record);
    if (!appended)
        return; // an interrupt recorded the device first and ends the program
    const std::string& problem = *appended;
    const DeviceDownload& download = facts.download;
    const bool completed =
        problem.empty() && download.problem.empty() && download.report.result == DownloadVerdict::Completed;
    ++(completed ? m_done : m_failed);
    if (problem.empty() && m_database)
        m_database->RecordAdded();
    StationEvent event = EventOf(completed ? StationEventKind::Done : StationEventKind::Failed, download.port);
    event.record = &record;
    event.text = problem;
    Tell(event);
    // A station never flashes a device it cannot record.
    if (!problem.empty())
        StopTaking(problem + ": no new devices are taken");
}

void Station::Work::SetStage(const std::string& port, Stage stage)
{
    const std::lock_guard lock(m_portsMutex);
    Port& entry = m_ports[port];
    entry.stage = stage;
    entry.probeDue = SteadyClock::now() + kProbeAgain;
}

void Station::Work::StopTaking(const std::string& text)
{
    if (m_taking.exchange(false)) {
        StationEvent event = EventOf(StationEventKind::Stopping);
        event.text = text;
        Tell(event);
    }
    m_watch.Wake();
}

void Station::Work::Tell(StationEvent event)
{
    const std::lock_guard lock(m_tellMutex);
    event.at = std::chrono::system_clock::now();
    m_sink.Tell(event);
}

Station::Station(StationOptions options, IStationSink& sink) : m_work(std::make_unique<Work>(std::move(options), sink))
{
}

Station::~Station() = default;

std::string Station::Start()
{
    return m_work->Start();
}

StationSummary Station::Run()
{
    return m_work->Run();
}

void Station::StopTaking()
{
    m_work->StopTaking(kStopping);
}
