#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "records/RecordFile.h"
#include "support/TempFiles.h"

namespace {

nlohmann::ordered_json Record(int writer, int number, std::size_t padding = 0)
{
    return {{"id", std::to_string(writer) + "-" + std::to_string(number)}, {"pad", std::string(padding, 'x')}};
}

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace

TEST(RecordFile, ARecordAfterACutLineStartsALineOfItsOwnAndTheCutLineIsNamed)
{
    const TempFolder folder;
    const std::string path = folder.Path("records.jsonl");
    WriteText(path, "{\"id\":\"a\"}\n{\"id\":\"b\",\"res");
    ASSERT_EQ(AppendRecord(path, Record(0, 1)), "");

    const RecordFileReading reading = ReadRecordFile(path);
    EXPECT_EQ(reading.problem, "");
    ASSERT_EQ(reading.records.size(), 2u);
    EXPECT_EQ(reading.records[0]["id"], "a");
    EXPECT_EQ(reading.records[1]["id"], "0-1");
    EXPECT_EQ(reading.badLines, std::vector<std::size_t>{2});
}

TEST(RecordFile, AFileThatCannotBeWrittenIsAProblemNamingIt)
{
    const TempFolder folder;
    const std::string asFolder = folder.Folder().string();
    EXPECT_NE(RecordFileProblem(asFolder).find(asFolder), std::string::npos);
    EXPECT_NE(AppendRecord(folder.Path("no such folder/records.jsonl"), Record(0, 1)), "");
    EXPECT_EQ(RecordFileProblem(folder.Path("new.jsonl")), "");
    EXPECT_TRUE(ReadRecordFile(folder.Path("new.jsonl")).records.empty());
    EXPECT_NE(ReadRecordFile(folder.Path("absent.jsonl")).problem, "");
    EXPECT_EQ(ReadRecordFile(folder.Path("absent.jsonl"), true).problem, "");
}

// Records larger than a pipe's or a page's worth, from several threads at
// once: each lands whole on a line of its own.
TEST(RecordFile, RecordsAppendedAtOnceNeverMix)
{
    const TempFolder folder;
    const std::string path = folder.Path("records.jsonl");
    constexpr int kWriters = 6, kEach = 40;
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&, w] {
            for (int n = 0; n < kEach; ++n)
                EXPECT_EQ(AppendRecord(path, Record(w, n, 70000)), "");
        });
    for (auto& writer : writers)
        writer.join();

    const RecordFileReading reading = ReadRecordFile(path);
    EXPECT_TRUE(reading.badLines.empty());
    EXPECT_EQ(reading.records.size(), std::size_t{kWriters * kEach});
}
