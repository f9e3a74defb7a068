// The Windows build has no PostgreSQL client: no address is taken, and a
// sender made all the same leaves every record waiting in the file.
#include <gtest/gtest.h>

#include "records/RecordDatabase.h"
#include "records/RecordFile.h"
#include "support/TempFiles.h"

namespace {

TEST(RecordDatabaseWindows, NoAddressIsTakenAndNothingIsSent)
{
    EXPECT_EQ(DatabaseAddressProblem("postgresql://db.example/records"),
              "this build has no PostgreSQL client: --record-to is not available on Windows");
    TempFolder folder("fw-records-");
    const std::string recordFile = folder.Path("records.jsonl");
    for (const char* id : {"6f1c2a3b-4d5e-4f60-8a7b-000000000001", "6f1c2a3b-4d5e-4f60-8a7b-000000000002"})
        ASSERT_EQ(AppendRecord(recordFile, {{"id", id}, {"station", "bench"}, {"result", "completed"}}), "");
    bool told = false;
    RecordDatabase database("postgresql://db.example/records", recordFile, [&](const DatabaseNews&) { told = true; });
    database.RecordAdded();
    EXPECT_EQ(database.Drain(std::chrono::milliseconds(0)), 2u);
    EXPECT_FALSE(told);
}

} // namespace
