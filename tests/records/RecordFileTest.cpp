#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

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

// A writer killed at any moment leaves whole records, but for at most the
// last line (the system may stop a large write part way for a kill); the next
// record starts a line of its own.
TEST(RecordFile, AWriterKilledMidWriteLeavesAFileThatParses)
{
    const TempFolder folder;
    const std::string path = folder.Path("records.jsonl");
    std::size_t cut = 0;
    for (int round = 0; round < 8; ++round) {
        const pid_t writer = fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            for (int n = 0;; ++n)
                AppendRecord(path, Record(round, n, 200000));
        }
        // A look at the size, not a reading: the writer outruns a reader.
        const auto written = [&] {
            std::error_code absent;
            const auto size = std::filesystem::file_size(path, absent);
            return absent ? 0 : size;
        };
        while (written() < (round + 1) * 3 * 200000u)
            std::this_thread::yield();
        kill(writer, SIGKILL);
        waitpid(writer, nullptr, 0);
        const RecordFileReading killed = ReadRecordFile(path);
        ASSERT_LE(killed.badLines.size(), cut + 1) << "round " << round;
        const bool lastCut = killed.badLines.size() == cut + 1;
        ASSERT_EQ(AppendRecord(path, Record(round, -1)), "");
        const RecordFileReading after = ReadRecordFile(path);
        EXPECT_EQ(after.records.size(), killed.records.size() + 1);
        EXPECT_EQ(after.records.back()["id"], std::to_string(round) + "--1");
        cut += lastCut ? 1 : 0;
        EXPECT_EQ(after.badLines.size(), cut);
    }
    std::cout << "writes cut by the kill: " << cut << " of 8\n";
}
