#include <csignal>
#include <filesystem>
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

} // namespace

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
