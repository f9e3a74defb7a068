// Several station programs writing into one database while its server is
// stopped and started again.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "StationFixture.h"
#include "support/PostgresServer.h"

namespace {

// Of the six rounds, 0 and 1 run against a live server, 2 and 3 while it is stopped, and 4 and 5
// after it has been started again.
constexpr int kStations = 3;
constexpr int kRounds = 6; // a device plugged into each station per round
constexpr int kStopAtRound = 2, kStartAtRound = 4;

// A flashwright-cli station program over its own folder's two ports.
class StationProgram {
public:
    // The initializers build on each other: the command line uses the folder's paths and m_name,
    // so both must exist before m_program starts. Cutting the record file's path at its last slash
    // gives the station's folder.
    StationProgram(int number, const std::string& address)
        : m_name("station-" + std::to_string(number)),
          m_program(
              StartProgram(std::string(FW_BINARY_DIR) + "/tools/flashwright-cli",
                           {"station", m_folder.Package(), "-p", m_folder.Link(0), "-p", m_folder.Link(1), "--record",
                            m_folder.RecordFile(), "--record-to", address, "--name", m_name, "--json"},
                           CurrentEnvironment(), m_folder.RecordFile().substr(0, m_folder.RecordFile().rfind('/'))))
    {
    }

    const std::string& Name() const { return m_name; }
    // Rounds alternate between the two ports: 0, 2 and 4 use the first link, 1, 3 and 5 the
    // second.
    std::string Link(int round) const { return m_folder.Link(round % 2); }
    std::vector<nlohmann::ordered_json> Records() const { return m_folder.Records(); }

    // Its events so far, as its output holds them.
    std::vector<nlohmann::ordered_json> Events() const
    {
        std::vector<nlohmann::ordered_json> events;
        // The whole output is read afresh at each call, and a file that can't be read yet counts
        // as no events.
        std::istringstream lines(ReadWholeFile(m_program.outputDir / "out").value_or(""));
        // The station may still be writing its last line. Parsing without exceptions turns such a
        // half line into a discarded value, which is why callers check is_object() before looking
        // inside.
        for (std::string line; std::getline(lines, line);)
            events.push_back(nlohmann::ordered_json::parse(line, nullptr, false));
        return events;
    }
    std::size_t Count(const std::string& event, const std::string& port) const
    {
        const auto events = Events();
        return static_cast<std::size_t>(std::count_if(events.begin(), events.end(), [&](const auto& e) {
            return e.is_object() && e.value("event", "") == event && e.value("port", "") == port;
        }));
    }
    // The database events told, in order.
    std::vector<nlohmann::ordered_json> DatabaseNews() const
    {
        std::vector<nlohmann::ordered_json> news;
        for (const auto& event : Events())
            if (event.is_object() && event.value("event", "") == "database")
                news.push_back(event);
        return news;
    }

    ProgramRun Interrupt()
    {
        // The output is complete only after FinishProgram has returned, so the exit code and final
        // records are looked at after this call.
        kill(m_program.pid, SIGINT);
        return FinishProgram(m_program);
    }

private:
    // Declared first because the name and the program are initialized after it and the program's
    // arguments need its paths; it is also destroyed last.
    StationFolder m_folder{SmallPackage(1)};
    std::string m_name;
    StartedProgram m_program;
};

// Another program's output is a file: it is looked at again until holds, two
// minutes at most (a loaded machine).
bool WaitUntil(const std::function<bool()>& holds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!holds()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

bool FailedThenAllIn(const std::vector<nlohmann::ordered_json>& news)
{
    // An event without "failed" is no failure here, but as the last event it does not pass for a
    // success either: there the defaults are true and -1, so it must state both values itself.
    // With no news the search ends at end(), and back() is not reached.
    const auto failure = std::find_if(news.begin(), news.end(), [](const auto& n) { return n.value("failed", false); });
    return failure != news.end() && !news.back().value("failed", true) && news.back().value("waiting", -1) == 0;
}

// Each device has a GPS version of its own, which the package leaves as it is.
int DeviceNumber(int station, int round)
{
    // Numbers don't collide while round stays below kRounds: station 0 has 100 to 105, station 2
    // has 112 to 117.
    return 100 + station * kRounds + round;
}

TEST(StationDatabase, ThreeStationsPutEachDeviceIntoOneDatabaseOnceThroughAServerRestart)
{
    PostgresServer server;
    if (!server.Absent().empty())
        GTEST_SKIP() << server.Absent();
    ASSERT_EQ(server.Problem(), "");
    std::vector<std::unique_ptr<StationProgram>> stations;
    for (int s = 0; s < kStations; ++s)
        stations.push_back(std::make_unique<StationProgram>(s, server.Address()));

    // A multiset, so that a device recorded twice in the database makes the final comparison fail;
    // a set would hide it.
    std::multiset<std::string> devicesFlashed;
    for (int round = 0; round < kRounds; ++round) {
        if (round == kStopAtRound) {
            ASSERT_TRUE(server.Stop()) << server.Problem();
        }
        if (round == kStartAtRound) {
            ASSERT_TRUE(server.Start()) << server.Problem();
        }
        // All three devices are plugged in before any is waited for, so the stations work at the
        // same time.
        std::vector<std::unique_ptr<PluggedDevice>> devices;
        for (int s = 0; s < kStations; ++s) {
            devices.push_back(std::make_unique<PluggedDevice>(
                stations[s]->Link(round), std::vector<std::string>{"--gps", std::to_string(DeviceNumber(s, round))}));
            devicesFlashed.insert(stations[s]->Name() + " " + std::to_string(DeviceNumber(s, round)));
        }
        for (int s = 0; s < kStations; ++s) {
            const auto& station = *stations[s];
            const auto port = station.Link(round);
            // How many devices this port has had, this one included: in round 4 the first link is
            // on its third, 4 / 2 + 1.
            const std::size_t times = static_cast<std::size_t>(round / 2 + 1);
            // Either ending stops the wait, so a failed download shows up at once in the count and
            // later as a record whose result is not "completed".
            ASSERT_TRUE(WaitUntil([&] { return station.Count("done", port) + station.Count("failed", port) == times; }))
                << station.Name() << " round " << round;
            devices[s]->Pull();
            // The port is used again two rounds later, so its station must first have noticed that
            // this device has gone.
            ASSERT_TRUE(WaitUntil([&] { return station.Count("removed", port) == times; }));
        }
    }
    for (const auto& station : stations) {
        // The stations must run on until nothing is waiting, since the rows are compared with the
        // files after they have been interrupted.
        ASSERT_TRUE(WaitUntil([&] { return FailedThenAllIn(station->DatabaseNews()); }))
            << station->Name() << ": " << nlohmann::ordered_json(station->DatabaseNews()).dump();
        const auto news = station->DatabaseNews();
        EXPECT_EQ(std::count_if(news.begin(), news.end(), [](const auto& n) { return n.value("failed", false); }), 1)
            << station->Name() << ": the failure is told once";
    }

    std::set<std::string> idsInFiles;
    for (const auto& station : stations) {
        const ProgramRun run = station->Interrupt();
        EXPECT_EQ(run.exitCode, 0) << run.err;
        for (const auto& record : station->Records()) {
            idsInFiles.insert(record["id"].get<std::string>());
            EXPECT_EQ(record["result"], "completed") << record.dump();
        }
    }
    std::multiset<std::string> devicesInDatabase;
    std::set<std::string> idsInDatabase;
    for (const auto& row :
         server.Query("SELECT station, record->'before'->>'gps', id, result FROM flashwright_records")) {
        devicesInDatabase.insert(row[0] + " " + row[1]);
        idsInDatabase.insert(row[2]);
        EXPECT_EQ(row[3], "completed");
    }
    EXPECT_EQ(devicesInDatabase, devicesFlashed) << "every device flashed has one row, and every row a device";
    EXPECT_EQ(idsInDatabase, idsInFiles);
    // Ids are compared as sets, so the size is checked too: 3 stations times 6 rounds need 18
    // different ids, across stations as well.
    EXPECT_EQ(idsInDatabase.size(), static_cast<std::size_t>(kStations * kRounds));
}

} // namespace
