/*
 * Runs a station inside the test process against simulated devices that are programs of their own.
 * RunningStation starts the station on the test's thread and runs it on a second one, which tells
 * its events to RecordingSink; the sink's mutex guards the events and the pending acts that both
 * threads use. PluggedDevice controls its program by signals and learns from files what it printed
 * and received. StationFolder supplies the package, the links and the record file that tie the two
 * sides together.
 */
#include "StationFixture.h"

#include <signal.h>

#include <thread>

#include "records/RecordFile.h"

namespace {

constexpr std::chrono::minutes kLongestWait{1};

std::string Text(const std::vector<uint8_t>& bytes)
{
    return {bytes.begin(), bytes.end()};
}

} // namespace

pack::PackageSpec SmallPackage(uint32_t seed)
{
    pack::PackageSpec spec;
    // Versions 11 and 12 go with the --ui-after and --rd-after that PluggedDevice passes; change
    // them together. Each part takes the next seed, so that the parts differ in content.
    spec.ui = pack::Image{pack::RandomBytes(700, seed), 11};
    spec.rd = pack::Image{pack::RandomBytes(600, seed + 1), 12};
    spec.db = pack::Database{pack::RandomBytes(2 * 128, seed + 2), 0x1234, 20200102};
    return spec;
}

void RecordingSink::Tell(const StationEvent& event)
{
    // Moved out under the lock but called after it is released: the mutex is not recursive, so an
    // act that used the sink would otherwise deadlock.
    std::function<void()> act;
    {
        const std::lock_guard lock(m_mutex);
        ToldEvent told{event.kind, event.port, event.text, event.record ? *event.record : nullptr,
                       event.state ? event.state->bytesWritten : 0};
        // Stored before the count below, which therefore includes this event: an act with n = 1
        // runs at the first Progress.
        m_events.push_back(std::move(told));
        const auto it = m_acts.find(event.port);
        if (event.kind == StationEventKind::Progress && it != m_acts.end() &&
            CountLocked(StationEventKind::Progress, event.port) == it->second.n) {
            act = std::move(it->second.act);
            m_acts.erase(it);
        }
    }
    m_told.notify_all();
    if (act)
        act();
}

bool RecordingSink::WaitUntil(const std::function<bool(const std::vector<ToldEvent>&)>& holds)
{
    std::unique_lock lock(m_mutex);
    // holds is called with the mutex locked, so it must look only at the events it is given and
    // not call the sink. It is tried before waiting, so events told earlier count.
    return m_told.wait_for(lock, kLongestWait, [&] { return holds(m_events); });
}

bool RecordingSink::WaitForCount(StationEventKind kind, const std::string& port, std::size_t n)
{
    std::unique_lock lock(m_mutex);
    // At least n, because several events may be told before the waiting thread wakes.
    return m_told.wait_for(lock, kLongestWait, [&] { return CountLocked(kind, port) >= n; });
}

std::vector<ToldEvent> RecordingSink::Events() const
{
    const std::lock_guard lock(m_mutex);
    return m_events;
}

std::size_t RecordingSink::Count(StationEventKind kind, const std::string& port) const
{
    const std::lock_guard lock(m_mutex);
    return CountLocked(kind, port);
}

// The caller must hold m_mutex.
std::size_t RecordingSink::CountLocked(StationEventKind kind, const std::string& port) const
{
    std::size_t count = 0;
    for (const ToldEvent& event : m_events)
        count += event.kind == kind && event.port == port;
    return count;
}

void RecordingSink::AtProgress(const std::string& port, std::size_t n, std::function<void()> act)
{
    const std::lock_guard lock(m_mutex);
    // One act a port: a second call replaces one still pending.
    m_acts[port] = {n, std::move(act)};
}

ReceivedParts WholePackage(const pack::PackageSpec& spec)
{
    const auto image = [](const std::optional<pack::Image>& part) {
        // A part the package lacks is an empty string, not nullopt, so it equals an empty received
        // file but not a missing one.
        return part ? Text(pack::PaddedImage(*part)) : std::string();
    };
    return {image(spec.ui), image(spec.rd), image(spec.gps), spec.sound ? Text(pack::SentSound(*spec.sound)) : "",
            spec.db ? Text(pack::SentDatabase(*spec.db)) : ""};
}

PluggedDevice::PluggedDevice(const std::string& link, const std::vector<std::string>& extraArgs)
{
    std::vector<std::string> args{"--link",     link, "--ui-after", "11",
                                  "--rd-after", "12", "--received", m_received.Path("")};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    m_program = StartProgram(std::string(FW_BINARY_DIR) + "/tools/flashwright-devsim", args, CurrentEnvironment());
}

PluggedDevice::~PluggedDevice()
{
    Pull();
}

bool PluggedDevice::WaitUntilPlugged() const
{
    // The program prints its port once the port is there; nothing tells of
    // that line but the file it goes to.
    const auto deadline = std::chrono::steady_clock::now() + kLongestWait;
    // Waits for the newline, not just some output, so a half-written line does not count.
    while (ReadWholeFile(m_program.outputDir / "out").value_or("").find('\n') == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void PluggedDevice::Signal(int signal)
{
    m_signalled = true;
    // kill() with a pid of 0 or below would signal a whole group of processes, so a program that
    // has no pid is left alone.
    if (m_program.pid > 0)
        kill(m_program.pid, signal);
}

ReceivedParts PluggedDevice::Pull()
{
    // The first call's result is kept, so a test may pull a device and the destructor can safely
    // call this again.
    if (m_parts)
        return *m_parts;
    if (!m_signalled)
        Signal(SIGTERM);
    // The files are read only after the program has ended, because it writes what it received on
    // its way out.
    FinishProgram(m_program);
    const auto part = [&](const char* name) { return ReadWholeFile(m_received.Path(name)); };
    m_parts = ReceivedParts{part("ui.bin"), part("rd.bin"), part("gps.bin"), part("sound.bin"), part("database.bin")};
    return *m_parts;
}

RunningStation::RunningStation(const StationOptions& options, RecordingSink& sink)
    : m_station(options, sink), m_problem(m_station.Start())
{
    // Run gets its thread only when Start reported no problem; otherwise m_run stays invalid and
    // End returns nothing.
    if (m_problem.empty())
        m_run = std::async(std::launch::async, [this] { return m_station.Run(); });
}

RunningStation::~RunningStation()
{
    // The future is invalid once End has taken the summary, so a stopped station is not stopped
    // twice.
    if (m_run.valid())
        Stop();
}

std::optional<StationSummary> RunningStation::End()
{
    if (!m_run.valid() || m_run.wait_for(kLongestWait) != std::future_status::ready)
        return std::nullopt;
    // get() empties the future: the summary can be had once, and a later End returns nullopt.
    return m_run.get();
}

std::optional<StationSummary> RunningStation::Stop()
{
    m_station.StopTaking();
    return End();
}

StationFolder::StationFolder(const pack::PackageSpec& spec)
    : m_package(m_folder.Write("package.bin", pack::BuildFirmwarePackage(spec).bytes))
{
}

std::vector<std::string> StationFolder::Links(int count) const
{
    std::vector<std::string> links;
    for (int i = 0; i < count; ++i)
        links.push_back(Link(i));
    return links;
}

StationOptions StationFolder::Options(const std::vector<std::string>& ports) const
{
    StationOptions options;
    options.package = m_package;
    options.ports = ports;
    options.recordFile = RecordFile();
    options.name = "test-station";
    return options;
}

std::vector<nlohmann::ordered_json> StationFolder::Records() const
{
    return ReadRecordFile(RecordFile(), true).records;
}
