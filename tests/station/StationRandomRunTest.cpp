// A station's day in little: fifty simulated devices plugged in and pulled at
// random, a few at once, some pulled in the middle of their download.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <random>
#include <set>

#include "StationFixture.h"

namespace {

using Kind = StationEventKind;

constexpr int kDevices = 50;
constexpr int kPorts = 8;
constexpr int kAtOnce = 6;
constexpr std::chrono::minutes kLongestRun{4};

// FW_STATION_SEED repeats a run; without it each run has a seed of its own.
uint32_t Seed()
{
    if (const char* seed = std::getenv("FW_STATION_SEED"))
        return static_cast<uint32_t>(std::strtoul(seed, nullptr, 10));
    return std::random_device{}();
}

struct Device {
    std::unique_ptr<PluggedDevice> plugged;
    std::string port;
    bool pulledMidRun = false;
    std::vector<nlohmann::ordered_json> records; // those its port's Done and Failed told while it was in
    std::optional<ReceivedParts> received;       // once pulled
};

// The ports and the device in each; a port is free again once the station
// has told that its device has gone.
class Bench {
public:
    Bench(const StationFolder& folder, RecordingSink& sink, std::mt19937& random)
        : m_folder(folder), m_sink(sink), m_random(random), m_in(kPorts, -1), m_going(kPorts, false)
    {
    }

    bool Over() const { return m_plugged == kDevices && InUse() == 0; }
    int InUse() const
    {
        int count = 0;
        for (int port = 0; port < kPorts; ++port)
            count += !Free(port);
        return count;
    }

    // Plugs a new device into a free port, when one is and fewer than
    // kAtOnce are in use.
    void MaybePlug()
    {
        std::vector<int> free;
        for (int port = 0; port < kPorts; ++port)
            if (Free(port))
                free.push_back(port);
        if (m_plugged == kDevices || free.empty() || InUse() >= kAtOnce)
            return;
        const int port = free[std::uniform_int_distribution<std::size_t>(0, free.size() - 1)(m_random)];
        Device& device = m_devices[m_plugged];
        device.port = m_folder.Link(port);
        device.plugged = std::make_unique<PluggedDevice>(device.port);
        // A third are pulled at one of their download's first progress events.
        if (std::uniform_int_distribution<int>(0, 2)(m_random) == 0) {
            device.pulledMidRun = true;
            const std::size_t at = std::uniform_int_distribution<std::size_t>(1, 12)(m_random);
            m_sink.AtProgress(device.port, at, [plugged = device.plugged.get()] { plugged->Signal(SIGTERM); });
        }
        m_in[port] = m_plugged++;
    }

    // Takes the events told since the last call: a device whose download
    // has ended is pulled (a device pulled mid-run has gone already).
    void Take(const std::vector<ToldEvent>& events)
    {
        for (; m_taken < events.size(); ++m_taken) {
            const ToldEvent& event = events[m_taken];
            const int port = PortOf(event.port);
            if (event.kind == Kind::Seen)
                ++m_seen;
            if (event.kind == Kind::Removed)
                m_going[port] = false;
            if (event.kind != Kind::Done && event.kind != Kind::Failed)
                continue;
            ASSERT_GE(m_in[port], 0) << "a record for an empty port " << event.port;
            Device& device = m_devices[m_in[port]];
            device.records.push_back(event.record);
            device.received = device.plugged->Pull();
            m_in[port] = -1;
            m_going[port] = true;
        }
    }

    const std::vector<Device>& Devices() const { return m_devices; }
    // The devices the station has seen.
    std::size_t Seen() const { return m_seen; }

private:
    bool Free(int port) const { return m_in[port] < 0 && !m_going[port]; }

    int PortOf(const std::string& link) const
    {
        for (int port = 0; port < kPorts; ++port)
            if (m_folder.Link(port) == link)
                return port;
        return -1;
    }

    const StationFolder& m_folder;
    RecordingSink& m_sink;
    std::mt19937& m_random;
    std::vector<Device> m_devices = std::vector<Device>(kDevices);
    int m_plugged = 0;
    std::vector<int> m_in;     // the device in each port; -1: none
    std::vector<bool> m_going; // its device pulled, the station not yet told
    std::size_t m_taken = 0, m_seen = 0;
};

TEST(StationRandomRun, FiftyDevicesPluggedAndPulledAtRandomAreEachFlashedOnceAndRecorded)
{
    const uint32_t seed = Seed();
    std::cout << "seed " << seed << " (FW_STATION_SEED=" << seed << " repeats this run)" << std::endl;
    RecordProperty("seed", std::to_string(seed));
    std::mt19937 random(seed);
    const pack::PackageSpec spec = SmallPackage(seed);
    const StationFolder folder(spec);
    RecordingSink sink;
    RunningStation station(folder.Options(folder.Links(kPorts)), sink);
    ASSERT_EQ(station.Problem(), "");
    Bench bench(folder, sink, random);

    const auto started = std::chrono::steady_clock::now();
    std::size_t told = 0;
    while (!bench.Over()) {
        ASSERT_LT(std::chrono::steady_clock::now() - started, kLongestRun) << bench.InUse() << " ports in use";
        bench.MaybePlug();
        // The next device comes 0 to 300 ms later, or at the next event.
        const auto pause = std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 300)(random));
        told = sink.WaitForMore(told, std::chrono::steady_clock::now() + pause);
        bench.Take(sink.Events());
        if (HasFatalFailure())
            return;
    }
    const std::optional<StationSummary> summary = station.Stop();
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::cout << kDevices << " devices in " << seconds << " s" << std::endl;

    ASSERT_TRUE(summary);
    std::size_t completed = 0, midRun = 0, late = 0;
    std::set<std::string> ids;
    for (const Device& device : bench.Devices()) {
        SCOPED_TRACE(device.port);
        ASSERT_EQ(device.records.size(), 1u);
        const nlohmann::ordered_json& record = device.records[0];
        const bool done = record["result"] == "completed";
        if (done) {
            EXPECT_EQ(device.received, WholePackage(spec)) << record.dump();
        }
        // A device that stayed completes, unless a loaded machine made it
        // answer after the host's time limit for a step (as a slow device
        // would).
        const bool answeredLate =
            record.value("reason", nlohmann::ordered_json()).dump().find("no answer") != std::string::npos;
        if (!device.pulledMidRun) {
            EXPECT_TRUE(done || answeredLate) << record.dump();
            late += !done;
        }
        completed += done;
        midRun += device.pulledMidRun;
        ids.insert(record.value("id", ""));
    }
    EXPECT_GT(completed, 0u);
    EXPECT_EQ(ids.size(), std::size_t{kDevices});
    EXPECT_EQ(summary->done, completed);
    EXPECT_EQ(summary->failed, std::size_t{kDevices} - completed);
    EXPECT_EQ(bench.Seen(), std::size_t{kDevices});
    // The record file holds those records, each once.
    std::set<std::string> filed;
    for (const auto& record : folder.Records())
        filed.insert(record.value("id", ""));
    EXPECT_EQ(filed, ids);
    EXPECT_EQ(folder.Records().size(), std::size_t{kDevices});
    std::cout << completed << " completed, " << midRun << " pulled mid-run, " << late
              << " that stayed answered a step late" << std::endl;
}

} // namespace
