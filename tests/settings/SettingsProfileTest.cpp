// The settings file's private-profile functions against a file written the
// way the Windows functions write it (CRLF line ends, blanks in section and
// key names, names in any letter case) and edited by hand (comments, blank
// lines, duplicates, quoted values), which a write must leave as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include "Concurrently.h"
#include "SettingsFolder.h"

namespace {

TEST_F(SettingsFile, ReadsAWindowsWrittenFile)
{
    WriteBytes(kWindowsFile);
    struct Case {
        const char* name;
        const char* section;
        const char* key;
        // Counts the terminating zero, as the Windows function does: 10 just holds the nine
        // characters of "Check Off", 6 leaves "Check", and 1 leaves an empty string.
        std::size_t buffer;
        std::string expected;
    };
    // The quote rows show that a pair is removed only when the same quote stands at both ends.
    // Cutting comes after that: with a buffer of 6 the quoted "Check On" gives Check, not a quote
    // and four letters.
    const Case cases[] = {
        {"exact names", "Auto Connect Check Box", "Auto Connect State", 10, "Check Off"},
        {"names in another case", "AUTO connect CHECK box", "auto CONNECT state", 10, "Check Off"},
        {"bytes kept as they are", "latest_file", "FILE_PATH", 260, "C:\\Firmware\\KZT5 2019 \xE4nderung.bin"},
        {"cut to the buffer", "Auto Connect Check Box", "Auto Connect State", 6, "Check"},
        {"buffer of one", "latest_file", "FILE_NAME", 1, ""},
        {"missing key gives the default", "latest_file", "NO_SUCH_KEY", 260, " "},
        {"missing section gives the default", "No Such Section", "FILE_PATH", 260, " "},
        {"empty value is not missing", "Numbers", "empty", 260, ""},
        {"blanks around = and value trimmed", "Numbers", "spaced", 260, "around equals"},
        {"first of duplicate keys", "Numbers", "twice", 260, "first"},
        {"double quotes removed", "Quotes", "double", 260, "Check On"},
        {"single quotes removed", "Quotes", "single", 260, "x y"},
        {"blanks inside quotes kept", "Quotes", "inner blanks", 260, " padded "},
        {"cut after the quotes are removed", "Quotes", "double", 6, "Check"},
        {"unmatched quote kept", "Quotes", "unmatched", 260, "\"abc"},
        {"different quotes kept", "Quotes", "mixed", 260, "\"abc'"},
        {"lone quote kept", "Quotes", "lone", 260, "\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The default is a single blank, which tells a missing key from one whose value is empty.
        EXPECT_EQ(GetPrivateProfileString(c.section, c.key, " ", c.buffer, m_path), c.expected);
    }
}

TEST_F(SettingsFile, ReadsIntegers)
{
    WriteBytes(kWindowsFile);
    struct Case {
        const char* section;
        const char* key;
        int expected;
    };
    // The default is 99 in each row, so "word" shows that a value which is no number is treated
    // like a missing key, while a number with something behind it still counts.
    const Case cases[] = {
        {"logging", "LOG ENABLED", 2}, {"Numbers", "trailing", 12}, {"Numbers", "negative", -3},
        {"Numbers", "blank", 7},       {"Numbers", "word", 99},     {"Numbers", "missing", 99},
        {"Quotes", "number", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(GetPrivateProfileInt(c.section, c.key, 99, m_path), c.expected);
    }
}

TEST_F(SettingsFile, MissingFileGivesDefaults)
{
    EXPECT_EQ(GetPrivateProfileString("latest_file", "FILE_PATH", " ", 260, m_path), " ");
    EXPECT_EQ(GetPrivateProfileInt("logging", "log enabled", 0, m_path), 0);
    // The test never writes the file, so if it exists now, a read made it.
    EXPECT_FALSE(std::filesystem::exists(m_path)) << "reading must not create the file";
}

TEST_F(SettingsFile, WriteKeepsTheRestAndTheLineEnds)
{
    WriteBytes(kWindowsFile);
    // The names are passed in other letter cases than the file has. The write must find the
    // existing section and key and not add a second copy.
    ASSERT_TRUE(WritePrivateProfileString("auto connect check box", "AUTO CONNECT STATE", "Check On", m_path));
    ASSERT_TRUE(WritePrivateProfileString("latest_file", "FILE_NAME", "new name.bin", m_path));

    const std::string bytes = ReadBytes();
    // The file's own spelling of names, no blanks added around "=".
    EXPECT_NE(bytes.find("[Auto Connect Check Box]\r\nAuto Connect State=Check On\r\n"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("FILE_NAME=new name.bin\r\n"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("; written by the tool on Windows\r\n"), std::string::npos) << "comment lost";
    // Goes from line feed to line feed and wants a carriage return before each one. The test for i
    // > 0 keeps the look at the byte before from leaving the string.
    for (std::size_t i = bytes.find('\n'); i != std::string::npos; i = bytes.find('\n', i + 1))
        ASSERT_TRUE(i > 0 && bytes[i - 1] == '\r') << "bare LF at " << i;

    // Reads the changed value back, then some values that the two writes did not name, to show
    // that those still read as before.
    EXPECT_EQ(GetPrivateProfileString("Auto Connect Check Box", "Auto Connect State", " ", 10, m_path), "Check On");
    EXPECT_EQ(GetPrivateProfileString("latest_file", "FILE_PATH", " ", 260, m_path),
              "C:\\Firmware\\KZT5 2019 \xE4nderung.bin");
    EXPECT_EQ(GetPrivateProfileInt("logging", "log enabled", 0, m_path), 2);
    EXPECT_EQ(GetPrivateProfileString("Numbers", "spaced", " ", 260, m_path), "around equals");
}

TEST_F(SettingsFile, WriteCreatesFileSectionAndKey)
{
    // Neither the file nor the section exists yet. The second write then finds a file without its
    // section and adds one; a file made from nothing gets plain LF line ends.
    ASSERT_TRUE(WritePrivateProfileString("Auto Connect Check Box", "Auto Connect State", "Check Off", m_path));
    ASSERT_TRUE(WritePrivateProfileString("latest_file", "FILE_PATH", "/home/u/p.bin", m_path));
    const std::string bytes = ReadBytes();
    EXPECT_NE(bytes.find("[Auto Connect Check Box]\nAuto Connect State=Check Off\n"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("[latest_file]\nFILE_PATH=/home/u/p.bin\n"), std::string::npos) << bytes;
}

TEST_F(SettingsFile, WriteFailsWithoutChangingAnything)
{
    // The missing folder is not created for the caller; the write simply fails, as it does for an
    // empty path.
    EXPECT_FALSE(WritePrivateProfileString("s", "k", "v", Utf8FromPath(m_dir / "no such folder" / "x.ini")));
    EXPECT_FALSE(WritePrivateProfileString("s", "k", "v", ""));
    WriteBytes(kWindowsFile);
    EXPECT_FALSE(WritePrivateProfileString("s", "k", "two\nlines", m_path)) << "a line break would add a line";
    // The refused value must leave the file byte for byte as it was, not cut off or half written.
    EXPECT_EQ(ReadBytes(), kWindowsFile);
}

TEST_F(SettingsFile, WriteKeepsHardLinks)
{
    // The long value is on purpose: the content shrinks from 16 bytes to 8, so a write over the
    // same file must also cut off the old tail.
    WriteBytes("[a]\nk=123456789\n");
    const std::filesystem::path second = m_dir / "second name.ini";
    std::filesystem::create_hard_link(m_path, second);
    ASSERT_TRUE(WritePrivateProfileString("a", "k", "2", m_path));
    EXPECT_EQ(ReadBytes(), "[a]\nk=2\n");
    // Replacing the file by a renamed temporary one would leave the second name on the old
    // content. Both names must still lead to one file.
    EXPECT_TRUE(std::filesystem::equivalent(m_path, second)) << "the link was broken";
    EXPECT_EQ(FileCount(), 2) << "a temporary file was left";
}

TEST_F(SettingsFile, FilesLargerThanTheLimitAreNeitherReadNorWritten)
{
    const std::string head = "[a]\nk=1\n";
    struct Case {
        const char* name;
        std::size_t size;
        const char* key;
        bool read;
        bool written;
    };
    // Line feeds after the 8 bytes of head fill the file to the exact size. Changing k from 1 to 2
    // keeps the length, so it is allowed at the limit. Adding the key "new" would make the file
    // longer than the limit, so that write is refused although the file can still be read.
    const Case cases[] = {
        {"at the limit", kMaxProfileFileSize, "k", true, true},
        {"grown past the limit", kMaxProfileFileSize, "new", true, false},
        {"past the limit", kMaxProfileFileSize + 1, "k", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = head + std::string(c.size - head.size(), '\n');
        WriteBytes(before);
        EXPECT_EQ(GetPrivateProfileString("a", "k", "none", 260, m_path), c.read ? "1" : "none");
        EXPECT_EQ(WritePrivateProfileString("a", c.key, "2", m_path), c.written);
        // The content differs from before exactly when the write was accepted; a refused one must
        // change nothing.
        EXPECT_EQ(ReadBytes() == before, !c.written);
    }
}

// The settings file's path through another spelling of its folder: a link
// to the folder on Linux, the folder's short (8.3) name on Windows. Empty
// when the system gives none.
std::string ThroughAnotherSpelling(const std::filesystem::path& file)
{
    const std::filesystem::path folder = file.parent_path();
#ifdef _WIN32
    // Long enough for the longest path Windows takes. GetShortPathNameW returns the length without
    // the terminating zero, or 0 when it fails, so the resize cuts the string to the name or
    // empties it.
    std::wstring shortName(32768, L'\0');
    shortName.resize(GetShortPathNameW(folder.c_str(), shortName.data(), static_cast<DWORD>(shortName.size())));
    // A volume may keep no short names. The result is then the folder's own path, which would be
    // no second spelling.
    if (shortName.empty() || std::filesystem::path(shortName) == folder)
        return {};
    return Utf8FromPath(std::filesystem::path(shortName) / file.filename());
#else
    // The link stands beside the folder, not in it, and leads to the same file by another path.
    const std::filesystem::path link = folder.parent_path() / "folder link";
    std::filesystem::create_directory_symlink(folder, link);
    return Utf8FromPath(link / file.filename());
#endif
}

// Several writers change one file at the same time, each reading it, adding its key and saving. If
// two did so without taking turns, the later save would drop the other's key. The rows cover a
// file that can be replaced, one with a second hard link, and one reached by two paths, where a
// lock tied to the spelling of the path would not keep the writers apart.
TEST_F(SettingsFile, ConcurrentWritersKeepEachOthersKeys)
{
    constexpr int kWriters = 4;
    constexpr int kKeysEach = 25;
    const std::filesystem::path second = m_dir / "second name.ini";
    // The file in a folder with a long name, written through two spellings
    // of that folder.
    const std::filesystem::path longFolder = m_dir / "a folder with a long name";
    std::filesystem::create_directory(longFolder);
    const std::string inLongFolder = Utf8FromPath(longFolder / "Marvex KZT3_5 Flashwright V1.01.ini");
    const std::string respelled = ThroughAnotherSpelling(PathFromUtf8(inLongFolder));
    for (const int row : {0, 1, 2}) {
        const bool hardLinked = row == 1, twoSpellings = row == 2;
        SCOPED_TRACE(twoSpellings ? "one file by two spellings of its folder"
                     : hardLinked ? "a hard-linked file, written over"
                                  : "a file replaced");
        if (twoSpellings && respelled.empty()) {
            // Counts as a failure rather than a silent pass, since the row would prove nothing
            // without a second spelling.
            ADD_FAILURE() << "the folder has no other spelling here";
            continue;
        }
        const std::string path = twoSpellings ? inLongFolder : m_path;
        // Empties what an earlier row left under this path and starts with the bare section
        // header.
        std::ofstream(PathFromUtf8(path), std::ios::binary) << "[keys]\n";
        if (hardLinked)
            std::filesystem::create_hard_link(m_path, second);

        // Held by pointer because Started can be neither copied nor moved, which a vector needs
        // when it grows. The writers begin as they are created, so they overlap.
        std::vector<std::unique_ptr<Started>> writers;
        for (int w = 0; w < kWriters; ++w)
            writers.push_back(std::make_unique<Started>([&, w] {
                // Writers 1 and 3 take the other spelling in the last row, so both are in use at
                // once. w is captured by value because the loop goes on changing it; the names
                // captured by reference outlive the writers.
                const std::string& spelling = twoSpellings && w % 2 == 1 ? respelled : path;
                // The write stands before "&& all" so that one failure does not skip the remaining
                // keys. Key numbers do not overlap: writer 2 writes 50 to 74.
                bool all = true;
                for (int k = 0; k < kKeysEach; ++k)
                    all = WritePrivateProfileString("keys", std::to_string(w * kKeysEach + k), "1", spelling) && all;
                return all;
            }));
        // Each writer must have ended before the keys are counted. A writer that broke off gives
        // no value, which also differs from true.
        for (const auto& writer : writers)
            EXPECT_EQ(writer->Finish(), true);
        // A lost key reads as the default 0 and adds one to the count, so a failure tells how many
        // of the 100 keys were lost.
        int missing = 0;
        for (int key = 0; key < kWriters * kKeysEach; ++key)
            missing += GetPrivateProfileInt("keys", std::to_string(key), 0, path) != 1;
        EXPECT_EQ(missing, 0);
    }
}

TEST_F(SettingsFile, WriteRemovesATemporaryFileLeftByAKilledWrite)
{
    // The settings path with ".tmp" added, which must be the name the write itself uses; otherwise
    // the leftover would stay and the last check of the loop would fail.
    const std::filesystem::path stale = PathFromUtf8(m_path + ".tmp");
    const std::filesystem::path victim = m_dir / "victim.txt";
    std::ofstream(victim) << "untouched";
    struct Case {
        const char* name;
        std::function<void()> leave;
    };
    // A leftover may be a half-written file or, where links are easily made, a link. Opening such
    // a link for writing would empty the file it points to, so it has to be removed and not
    // written through.
    const Case cases[] = {
        {"half-written file", [&] { std::ofstream(stale) << "[a]\nk="; }},
#ifndef _WIN32
        {"link to another file", [&] { std::filesystem::create_symlink(victim, stale); }},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes("[a]\nk=1\n");
        c.leave();
        ASSERT_TRUE(WritePrivateProfileString("a", "k", "2", m_path));
        EXPECT_EQ(ReadBytes(), "[a]\nk=2\n");
        // symlink_status looks at the name itself. Without it the check would follow a link and
        // report on the victim.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(stale)));
    }
    std::ifstream in(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "untouched");
}

// A write changes the one line that holds the key, or adds one line (and a
// section header) where the Windows functions add it; every other byte stays.
struct EditCase {
    // Also becomes the name of the test, so it may hold only letters, digits and underscores.
    const char* name;
    std::string before;
    const char* section;
    const char* key;
    const char* value;
    std::string after;
};

// Some rules are easy to miss. A changed line keeps its own line end, even where the others
// differ. It also keeps the file's spelling of the key but loses indentation and blanks: "  Key =
// old " becomes "Key=new". An added key goes behind the last line of its section that is not
// blank, so the blank line before the next header stays there. A last line without a line end gets
// one first, in the style of the file.
const EditCase kEdits[] = {
    {"crlf_value_changed_in_place", "[a]\r\nk=1\r\nother=2\r\n", "a", "k", "9", "[a]\r\nk=9\r\nother=2\r\n"},
    {"comment_at_the_end_kept", "[a]\nk=1\n; last words\n", "a", "k", "2", "[a]\nk=2\n; last words\n"},
    {"lines_without_equals_kept", "[a]\nloose line\nk=1\nanother one\n", "a", "k", "2",
     "[a]\nloose line\nk=2\nanother one\n"},
    {"blank_lines_kept", "\n[a]\n\nk=1\n\n\n[b]\n\nx=1\n\n", "b", "x", "2", "\n[a]\n\nk=1\n\n\n[b]\n\nx=2\n\n"},
    {"key_in_a_duplicate_section", "[a]\nk=1\n[b]\nx=1\n[A]\ny=2\n", "a", "y", "3",
     "[a]\nk=1\n[b]\nx=1\n[A]\ny=3\n"},
    {"new_key_goes_to_the_first_copy_of_a_section", "[a]\nk=1\n[b]\nx=1\n[A]\ny=2\n", "a", "z", "3",
     "[a]\nk=1\nz=3\n[b]\nx=1\n[A]\ny=2\n"},
    {"only_the_first_of_duplicate_keys_changes", "[a]\nk=1\nk=2\n", "a", "K", "3", "[a]\nk=3\nk=2\n"},
    {"file_spelling_of_the_key_blanks_around_equals_dropped", "[A]\r\n  Key = old \r\n", "a", "KEY", "new",
     "[A]\r\nKey=new\r\n"},
    {"line_ends_of_other_lines_kept", "[a]\r\nk=1\n; lf line\r\n", "a", "k", "2", "[a]\r\nk=2\n; lf line\r\n"},
    {"keys_before_any_section_kept", "top=1\n[a]\nk=1\n", "a", "k", "2", "top=1\n[a]\nk=2\n"},
    {"new_key_after_the_last_line_of_its_section", "[a]\r\nk=1\r\n; note\r\n\r\n[b]\r\nx=1\r\n", "a", "n", "v",
     "[a]\r\nk=1\r\n; note\r\nn=v\r\n\r\n[b]\r\nx=1\r\n"},
    {"new_key_in_an_empty_section", "[a]\n\n[b]\n", "a", "n", "v", "[a]\nn=v\n\n[b]\n"},
    {"new_key_after_a_last_line_without_line_end", "[a]\r\nk=1", "a", "n", "v", "[a]\r\nk=1\r\nn=v\r\n"},
    {"new_section_at_the_end", "[a]\r\nk=1\r\n\r\n; end\r\n", "b", "n", "v",
     "[a]\r\nk=1\r\n\r\n; end\r\n[b]\r\nn=v\r\n"},
    {"new_section_after_a_last_line_without_line_end", "[a]\nk=1", "b", "n", "v", "[a]\nk=1\n[b]\nn=v\n"},
    {"empty_file", "", "a", "k", "v", "[a]\nk=v\n"},
};

// Shows the row's name in a failure instead of its raw bytes; it must stay in the namespace of
// EditCase to be found.
void PrintTo(const EditCase& c, std::ostream* out) { *out << c.name; }

// Takes the parameter through WithParamInterface because SettingsFile already brings the test base
// class; TestWithParam would bring it in a second time.
class SettingsEdit : public SettingsFile, public ::testing::WithParamInterface<EditCase> {};

TEST_P(SettingsEdit, ChangesOnlyWhatItMust)
{
    const EditCase& c = GetParam();
    WriteBytes(c.before);
    ASSERT_TRUE(WritePrivateProfileString(c.section, c.key, c.value, m_path));
    EXPECT_EQ(ReadBytes(), c.after);
    // Reads back with the names as the caller gave them, so the new value must also be the first
    // match. This would fail if a key had been added behind an existing one.
    EXPECT_EQ(GetPrivateProfileString(c.section, c.key, "(missing)", 260, m_path), c.value);
}

// Names each test after its row, so a single edit can be picked out with a test filter.
INSTANTIATE_TEST_SUITE_P(Cases, SettingsEdit, ::testing::ValuesIn(kEdits),
                         [](const ::testing::TestParamInfo<EditCase>& info) { return info.param.name; });

} // namespace
