#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>

#include "records/RecordDatabase.h"
#include "records/RecordFile.h"
#include "records/RecordLedger.h"
#include "support/PostgresServer.h"
#include "support/TempFiles.h"

using namespace std::chrono_literals;

namespace {

// Long enough for a loaded machine; a test waits on news, never for a time.
constexpr auto kPatience = 120s;

// A record as the station writes it, its id made of n.
nlohmann::ordered_json Record(int n)
{
    char id[40];
    std::snprintf(id, sizeof id, "6f1c2a3b-4d5e-4f60-8a7b-%012d", n);
    return {
        {"id", id},
        {"station", "bench-" + std::to_string(n % 3)},
        {"tool_version", "1.01"},
        {"port", "/dev/ttyUSB" + std::to_string(n)},
        {"usb", {{"vid_pid", "0403:6001"}, {"serial", "A5028" + std::to_string(n)}}},
        {"package",
         {{"file", "pkg.bin"}, {"size", 123456}, {"sha256", std::string(64, 'a')}, {"versions", {{"model", "KZT5"}}}}},
        {"before", {{"model", "KZT5"}}},
        {"after", nullptr},
        {"result", n % 2 ? "completed" : "failed"},
        {"reason", n % 2 ? nlohmann::ordered_json() : nlohmann::ordered_json("port lost")},
        {"started", "2027-01-02T13:45:00.123Z"},
        {"ended", "2027-01-02T13:45:34.456Z"},
        {"seconds", 34.333}};
}

// What a sender told, for a test to wait on.
class NewsLog {
public:
    std::function<void(const DatabaseNews&)> Teller()
    {
        return [this](const DatabaseNews& news) {
            {
                std::lock_guard lock(m_mutex);
                m_news.push_back(news);
            }
            m_changed.notify_all();
        };
    }
    // Waits until the news told so far satisfy done; false after kPatience.
    bool WaitFor(const std::function<bool(const std::vector<DatabaseNews>&)>& done)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kPatience, [&] { return done(m_news); });
    }
    std::vector<DatabaseNews> All()
    {
        std::lock_guard lock(m_mutex);
        return m_news;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<DatabaseNews> m_news;
};

std::size_t Failures(const std::vector<DatabaseNews>& news)
{
    return static_cast<std::size_t>(std::count_if(news.begin(), news.end(), [](const auto& n) { return n.failed; }));
}

std::size_t SentIn(const std::vector<DatabaseNews>& news)
{
    std::size_t sent = 0;
    for (const auto& n : news)
        sent += n.sent;
    return sent;
}

// Whether a failure was told and good news came after it.
bool FailedThenTook(const std::vector<DatabaseNews>& news)
{
    const auto failure = std::find_if(news.begin(), news.end(), [](const auto& n) { return n.failed; });
    return failure != news.end() &&
           std::any_of(failure + 1, news.end(), [](const auto& n) { return !n.failed && n.sent > 0; });
}

class RecordDatabaseTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!server.Absent().empty())
            GTEST_SKIP() << server.Absent();
        ASSERT_EQ(server.Problem(), "");
    }

    void Append(int first, int last)
    {
        for (int n = first; n <= last; ++n)
            ASSERT_EQ(AppendRecord(recordFile, Record(n)), "");
    }

    // The ids in the table, with how often each is there.
    std::multiset<std::string> Ids() const
    {
        std::multiset<std::string> ids;
        for (const auto& row : server.Query("SELECT id FROM flashwright_records"))
            ids.insert(row[0]);
        return ids;
    }

    std::multiset<std::string> IdsOf(int first, int last) const
    {
        std::multiset<std::string> ids;
        for (int n = first; n <= last; ++n)
            ids.insert(Record(n)["id"].get<std::string>());
        return ids;
    }

    PostgresServer server;
    TempFolder folder{"fw-records-"};
    const std::string recordFile = folder.Path("records.jsonl");
    NewsLog news;
};

TEST_F(RecordDatabaseTest, RecordsWrittenBeforeAndAfterTheStartEachArriveOnceWithTheirColumns)
{
    Append(1, 3);
    RecordDatabase database(server.Address(), recordFile, news.Teller());
    Append(4, 5);
    database.RecordAdded();
    ASSERT_EQ(database.Drain(kPatience), 0u);
    EXPECT_EQ(Ids(), IdsOf(1, 5));
    EXPECT_EQ(SentIn(news.All()), 5u);
    EXPECT_EQ(Failures(news.All()), 0u);

    const auto rows = server.Query(
        "SELECT station, tool_version, port, usb_vid_pid, usb_serial, package_file, package_sha256, model, result, "
        "coalesce(reason, 'NULL'), started = '2027-01-02T13:45:00.123Z', ended = '2027-01-02T13:45:34.456Z', "
        "seconds, record->>'id' = id::text, record->'after' = 'null'::jsonb "
        "FROM flashwright_records WHERE id = '" +
        Record(4)["id"].get<std::string>() + "'");
    ASSERT_EQ(rows.size(), 1u);
    const std::vector<std::string> expected{
        "bench-1", "1.01",   "/dev/ttyUSB4", "0403:6001", "A50284", "pkg.bin", std::string(64, 'a'),
        "KZT5",    "failed", "port lost",    "t",         "t",      "34.333",  "t",
        "t"};
    EXPECT_EQ(rows[0], expected);
}

TEST_F(RecordDatabaseTest, AServerStoppedMidRunIsToldOnceAndGetsEveryRecordOnceWhenBack)
{
    RecordDatabase database(server.Address(), recordFile, news.Teller());
    Append(1, 3);
    database.RecordAdded();
    ASSERT_EQ(database.Drain(kPatience), 0u);

    ASSERT_TRUE(server.Stop()) << server.Problem();
    Append(4, 6);
    database.RecordAdded();
    ASSERT_TRUE(news.WaitFor([](const auto& all) { return Failures(all) > 0; }));
    Append(7, 8); // each wakes a try that fails again, and is not told again
    database.RecordAdded();
    database.RecordAdded();
    EXPECT_EQ(database.Drain(0ms), 5u);
    ASSERT_TRUE(server.Start()) << server.Problem();

    // Back by itself, on its retry's time: nothing added, no drain asked.
    ASSERT_TRUE(news.WaitFor(FailedThenTook));
    ASSERT_EQ(database.Drain(kPatience), 0u);
    EXPECT_EQ(Ids(), IdsOf(1, 8));
    const auto all = news.All();
    EXPECT_EQ(Failures(all), 1u);
    EXPECT_EQ(SentIn(all), 8u);
    const auto failure = std::find_if(all.begin(), all.end(), [](const auto& n) { return n.failed; });
    EXPECT_NE(failure->text.find("cannot be reached"), std::string::npos) << failure->text;
    EXPECT_EQ(failure->waiting, 3u);
}

TEST_F(RecordDatabaseTest, AServerThatStopsAnsweringIsToldOnceAndGetsTheRecordsWhenItAnswersAgain)
{
    RecordDatabase database(server.Address(), recordFile, news.Teller());
    Append(1, 1);
    ASSERT_EQ(database.Drain(kPatience), 0u);
    server.Pause();
    Append(2, 3); // the insert waits for an answer that does not come
    database.RecordAdded();
    const bool told = news.WaitFor([](const auto& all) { return Failures(all) > 0; });
    server.Resume();
    ASSERT_TRUE(told);
    ASSERT_TRUE(news.WaitFor(FailedThenTook));
    ASSERT_EQ(database.Drain(kPatience), 0u);
    EXPECT_EQ(Ids(), IdsOf(1, 3));
    const auto all = news.All();
    EXPECT_EQ(Failures(all), 1u);
    const auto failure = std::find_if(all.begin(), all.end(), [](const auto& n) { return n.failed; });
    EXPECT_NE(failure->text.find("cannot be reached: no answer within"), std::string::npos) << failure->text;
}

TEST_F(RecordDatabaseTest, AServerStartedAgainBetweenRecordsIsNoFailure)
{
    RecordDatabase database(server.Address(), recordFile, news.Teller());
    Append(1, 2);
    database.RecordAdded();
    ASSERT_EQ(database.Drain(kPatience), 0u);
    ASSERT_TRUE(server.Stop()) << server.Problem();
    ASSERT_TRUE(server.Start()) << server.Problem();
    Append(3, 4); // the connection the sender holds is gone: it connects again at once
    database.RecordAdded();
    ASSERT_EQ(database.Drain(kPatience), 0u);
    EXPECT_EQ(Ids(), IdsOf(1, 4));
    EXPECT_EQ(Failures(news.All()), 0u);
}

TEST_F(RecordDatabaseTest, ARecordWhoseValuesAreRefusedIsToldAndStaysOutWhileTheOthersGoIn)
{
    Append(1, 2);
    auto bad = Record(3);
    bad["started"] = "the third of January";
    ASSERT_EQ(AppendRecord(recordFile, bad), "");
    Append(4, 5);
    RecordDatabase database(server.Address(), recordFile, news.Teller());
    ASSERT_TRUE(news.WaitFor([](const auto& all) { return SentIn(all) == 4; }));
    Append(6, 6); // a look that does not try the refused one again
    database.RecordAdded();
    ASSERT_TRUE(news.WaitFor([](const auto& all) { return SentIn(all) == 5; }));
    auto ids = IdsOf(1, 6);
    ids.erase(bad["id"].get<std::string>());
    EXPECT_EQ(Ids(), ids);
    EXPECT_EQ(database.Drain(0ms), 1u);
    const auto all = news.All();
    ASSERT_EQ(Failures(all), 1u);
    const auto failure = std::find_if(all.begin(), all.end(), [](const auto& n) { return n.failed; });
    EXPECT_NE(failure->text.find("refused the record " + bad["id"].get<std::string>() + ": invalid input syntax"),
              std::string::npos)
        << failure->text;
}

TEST_F(RecordDatabaseTest, SendersStartedTogetherMakeTheTableOnceWithoutAFailure)
{
    constexpr int kSenders = 8;
    std::vector<std::unique_ptr<TempFolder>> folders;
    std::vector<std::unique_ptr<RecordDatabase>> senders;
    for (int i = 0; i < kSenders; ++i) {
        folders.push_back(std::make_unique<TempFolder>("fw-records-"));
        ASSERT_EQ(AppendRecord(folders.back()->Path("records.jsonl"), Record(i)), "");
    }
    for (int i = 0; i < kSenders; ++i)
        senders.push_back(
            std::make_unique<RecordDatabase>(server.Address(), folders[i]->Path("records.jsonl"), news.Teller()));
    for (auto& sender : senders)
        EXPECT_EQ(sender->Drain(kPatience), 0u);
    EXPECT_EQ(Ids(), IdsOf(0, kSenders - 1));
    for (const auto& n : news.All())
        EXPECT_FALSE(n.failed) << n.text;
}

TEST_F(RecordDatabaseTest, ASenderStartedAgainSendsOnlyTheRestAndALostLedgerStillGivesNoDuplicates)
{
    Append(1, 3);
    {
        RecordDatabase database(server.Address(), recordFile, news.Teller());
        ASSERT_EQ(database.Drain(kPatience), 0u);
    }
    // A crash cut the ledger's last line.
    std::ofstream(recordFile + ".sent", std::ios::app) << "6f1c2a3b-4d5e";
    Append(4, 5);
    NewsLog again;
    {
        RecordDatabase database(server.Address(), recordFile, again.Teller());
        ASSERT_EQ(database.Drain(kPatience), 0u);
    }
    EXPECT_EQ(SentIn(again.All()), 2u);
    EXPECT_EQ(CountWaitingRecords(recordFile), 0u) << "the ledger names all five, the cut line passed over";

    std::filesystem::remove(recordFile + ".sent");
    EXPECT_EQ(CountWaitingRecords(recordFile), 5u);
    {
        RecordDatabase database(server.Address(), recordFile, nullptr);
        ASSERT_EQ(database.Drain(kPatience), 0u);
    }
    EXPECT_EQ(Ids(), IdsOf(1, 5));
}

TEST_F(RecordDatabaseTest, ARoleWithoutTheRightToInsertIsToldOnceAndTheRecordsWaitForTheGrant)
{
    {
        RecordDatabase maker(server.Address(), recordFile, nullptr);
        ASSERT_EQ(maker.Drain(kPatience), 0u) << "the table is made";
    }
    server.Query("CREATE ROLE clerk LOGIN");
    const std::string password = "clerk-s3cret-pw";
    RecordDatabase database(server.Address("clerk", password), recordFile, news.Teller());
    Append(1, 4);
    database.RecordAdded();
    ASSERT_TRUE(news.WaitFor([](const auto& all) { return Failures(all) > 0; }));
    database.RecordAdded(); // tries again, refused again, not told again
    EXPECT_EQ(database.Drain(0ms), 4u);
    EXPECT_TRUE(Ids().empty());

    server.Query("GRANT INSERT ON flashwright_records TO clerk");
    database.RecordAdded();
    ASSERT_EQ(database.Drain(kPatience), 0u);
    EXPECT_EQ(Ids(), IdsOf(1, 4));

    const auto all = news.All();
    EXPECT_EQ(Failures(all), 1u);
    EXPECT_TRUE(FailedThenTook(all));
    const auto failure = std::find_if(all.begin(), all.end(), [](const auto& n) { return n.failed; });
    EXPECT_NE(failure->text.find("refused the records: permission denied for table flashwright_records"),
              std::string::npos)
        << failure->text;
    for (const auto& n : all)
        EXPECT_EQ(n.text.find(password), std::string::npos) << n.text;
}

TEST(RecordDatabaseUnreachableTest, AServerThatIsNotThereIsToldOnceWithoutThePassword)
{
    TempFolder folder("fw-records-");
    const std::string recordFile = folder.Path("records.jsonl");
    ASSERT_EQ(AppendRecord(recordFile, Record(1)), "");
    NewsLog news;
    const std::string address = "postgresql://clerk:n0t-t0-be-seen@%2Fnonexistent-folder:5432/records";
    RecordDatabase database(address, recordFile, news.Teller());
    ASSERT_TRUE(news.WaitFor([](const auto& all) { return Failures(all) > 0; }));
    const auto failure = news.All().front();
    EXPECT_TRUE(failure.failed);
    EXPECT_EQ(failure.waiting, 1u);
    EXPECT_NE(failure.text.find("postgresql://%2Fnonexistent-folder:5432/records cannot be reached: "),
              std::string::npos)
        << failure.text;
    EXPECT_EQ(failure.text.find("n0t-t0-be-seen"), std::string::npos) << failure.text;
    EXPECT_EQ(database.Drain(0ms), 1u);
}

struct AddressCase {
    std::string address;
    bool usable;
    std::string shown;  // when usable
    std::string secret; // never in the problem's sentence
};

void PrintTo(const AddressCase& c, std::ostream* out)
{
    *out << '"' << c.address << '"';
}

class DatabaseAddressTest : public testing::TestWithParam<AddressCase> {};

TEST_P(DatabaseAddressTest, IsJudgedAndShownWithoutCredentials)
{
    const auto& c = GetParam();
    const std::string problem = DatabaseAddressProblem(c.address);
    EXPECT_EQ(problem.empty(), c.usable) << problem;
    if (c.usable) {
        EXPECT_EQ(DatabaseAddressShown(c.address), c.shown);
    }
    if (!c.secret.empty()) {
        EXPECT_EQ(problem.find(c.secret), std::string::npos) << problem;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, DatabaseAddressTest,
    testing::Values(AddressCase{"postgresql://station:pa55word@db.example:5433/records", true,
                                "postgresql://db.example:5433/records", ""},
                    AddressCase{"postgres://db.example/records", true, "postgresql://db.example/records", ""},
                    AddressCase{"host=/run/pg port=5432 dbname=records user=station password=pa55word", true,
                                "postgresql://%2Frun%2Fpg:5432/records", ""},
                    AddressCase{"", false, "", ""},
                    AddressCase{"postgresql://station:pa55%zzword@db.example/records", false, "", "pa55"},
                    AddressCase{"http://station:pa55word@db.example/records", false, "", "pa55word"},
                    AddressCase{"postgresql://station:pa55word@[::1/records", false, "", "pa55word"},
                    AddressCase{"host=db.example password='pa55 word", false, "", "pa55 word"},
                    AddressCase{"host=db.example pasword=pa55word", false, "", ""},
                    AddressCase{"postgresql://db.example/records?passwrd=pa55word", false, "", ""}));

} // namespace
