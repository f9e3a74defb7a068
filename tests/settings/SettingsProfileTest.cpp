// The settings file's private-profile functions against a file written the
// way the Windows functions write it (CRLF line ends, blanks in section and
// key names, names in any letter case) and edited by hand (comments, blank
// lines, duplicates, quoted values), which a write must leave as it was.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <vector>

#include "settings/PrivateProfile.h"

namespace {

const char kWindowsFile[] =
    "; written by the tool on Windows\r\n"
    "[Auto Connect Check Box]\r\n"
    "Auto Connect State=Check Off\r\n"
    "\r\n"
    "[latest_file]\r\n"
    "FILE_PATH=C:\\Firmware\\KZT5 2019 \xE4nderung.bin\r\n"
    "FILE_NAME=KZT5 2019 \xE4nderung.bin\r\n"
    "\r\n"
    "[logging]\r\n"
    "log enabled=2\r\n"
    "[Numbers]\r\n"
    "trailing=12abc\r\n"
    "negative=-3\r\n"
    "blank= 7\r\n"
    "word=abc\r\n"
    "empty=\r\n"
    "spaced = around equals \r\n"
    "twice=first\r\n"
    "twice=second\r\n"
    "[Quotes]\r\n"
    "double=\"Check On\"\r\n"
    "single='x y'\r\n"
    "inner blanks = \" padded \" \r\n"
    "unmatched=\"abc\r\n"
    "mixed=\"abc'\r\n"
    "lone=\"\r\n"
    "number=\"7\"\r\n";

// Root reads and writes any file and adds files to any folder, so the tests
// of what an ordinary user may do run as nobody when run as root.
constexpr uid_t kNobody = 65534;

bool RunAsRoot() { return geteuid() == 0; }

uid_t OrdinaryUser() { return RunAsRoot() ? kNobody : geteuid(); }

pid_t StartChild(const std::function<bool()>& act)
{
    const pid_t child = fork();
    if (child == 0)
        _exit(act() ? 0 : 1);
    return child;
}

// What the child's act returned; nothing when it did not run to its end.
std::optional<bool> Finished(pid_t child)
{
    int status = 0;
    if (child <= 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) > 1)
        return std::nullopt;
    return WEXITSTATUS(status) == 0;
}

std::optional<bool> AsOrdinaryUser(const std::function<bool()>& act)
{
    if (!RunAsRoot())
        return act();
    return Finished(StartChild(
        [&] { return setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0 && act(); }));
}

class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "fw-settings-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        m_path = (m_dir / "Marvex KZT3_5 Flashwright V1.01.ini").string();
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    void WriteBytes(const std::string& bytes) const { std::ofstream(m_path, std::ios::binary) << bytes; }
    std::string ReadBytes() const
    {
        std::ifstream in(m_path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    void GiveToOrdinaryUser(const std::filesystem::path& path) const
    {
        ASSERT_EQ(chown(path.c_str(), OrdinaryUser(), RunAsRoot() ? kNobody : -1), 0);
    }
    std::ptrdiff_t FileCount() const { return std::distance(std::filesystem::directory_iterator(m_dir), {}); }

    std::filesystem::path m_dir;
    std::string m_path;
};

TEST_F(SettingsFile, ReadsAWindowsWrittenFile)
{
    WriteBytes(kWindowsFile);
    struct Case {
        const char* name;
        const char* section;
        const char* key;
        std::size_t buffer;
        std::string expected;
    };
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
    EXPECT_FALSE(std::filesystem::exists(m_path)) << "reading must not create the file";
}

TEST_F(SettingsFile, WriteKeepsTheRestAndTheLineEnds)
{
    WriteBytes(kWindowsFile);
    ASSERT_TRUE(WritePrivateProfileString("auto connect check box", "AUTO CONNECT STATE", "Check On", m_path));
    ASSERT_TRUE(WritePrivateProfileString("latest_file", "FILE_NAME", "new name.bin", m_path));

    const std::string bytes = ReadBytes();
    // The file's own spelling of names, no blanks added around "=".
    EXPECT_NE(bytes.find("[Auto Connect Check Box]\r\nAuto Connect State=Check On\r\n"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("FILE_NAME=new name.bin\r\n"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("; written by the tool on Windows\r\n"), std::string::npos) << "comment lost";
    for (std::size_t i = bytes.find('\n'); i != std::string::npos; i = bytes.find('\n', i + 1))
        ASSERT_TRUE(i > 0 && bytes[i - 1] == '\r') << "bare LF at " << i;

    EXPECT_EQ(GetPrivateProfileString("Auto Connect Check Box", "Auto Connect State", " ", 10, m_path), "Check On");
    EXPECT_EQ(GetPrivateProfileString("latest_file", "FILE_PATH", " ", 260, m_path),
              "C:\\Firmware\\KZT5 2019 \xE4nderung.bin");
    EXPECT_EQ(GetPrivateProfileInt("logging", "log enabled", 0, m_path), 2);
    EXPECT_EQ(GetPrivateProfileString("Numbers", "spaced", " ", 260, m_path), "around equals");
}

TEST_F(SettingsFile, WriteCreatesFileSectionAndKey)
{
    ASSERT_TRUE(WritePrivateProfileString("Auto Connect Check Box", "Auto Connect State", "Check Off", m_path));
    ASSERT_TRUE(WritePrivateProfileString("latest_file", "FILE_PATH", "/home/u/p.bin", m_path));
    const std::string bytes = ReadBytes();
    EXPECT_NE(bytes.find("[Auto Connect Check Box]\nAuto Connect State=Check Off\n"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("[latest_file]\nFILE_PATH=/home/u/p.bin\n"), std::string::npos) << bytes;
}

TEST_F(SettingsFile, WriteFailsWithoutChangingAnything)
{
    EXPECT_FALSE(WritePrivateProfileString("s", "k", "v", (m_dir / "no such folder" / "x.ini").string()));
    EXPECT_FALSE(WritePrivateProfileString("s", "k", "v", ""));
    WriteBytes(kWindowsFile);
    EXPECT_FALSE(WritePrivateProfileString("s", "k", "two\nlines", m_path)) << "a line break would add a line";
    EXPECT_EQ(ReadBytes(), kWindowsFile);

    WriteBytes(kWindowsFile);
    GiveToOrdinaryUser(m_dir);
    GiveToOrdinaryUser(m_path);
    ASSERT_EQ(chmod(m_path.c_str(), 0200), 0);
    EXPECT_EQ(AsOrdinaryUser([&] { return WritePrivateProfileString("s", "k", "v", m_path); }), false);
    ASSERT_EQ(chmod(m_path.c_str(), 0600), 0);
    EXPECT_EQ(ReadBytes(), kWindowsFile) << "an unreadable file was replaced";
}

TEST_F(SettingsFile, WriteInAFolderThatTakesNoNewFilesGoesOverTheFile)
{
    WriteBytes("[a]\nk=1\n");
    GiveToOrdinaryUser(m_dir);
    GiveToOrdinaryUser(m_path);
    ASSERT_EQ(chmod(m_dir.c_str(), 0500), 0);
    const std::optional<bool> saved = AsOrdinaryUser([&] {
        return WritePrivateProfileString("a", "k", "22", m_path) && WritePrivateProfileString("a", "n", "v", m_path);
    });
    ASSERT_EQ(chmod(m_dir.c_str(), 0700), 0);
    EXPECT_EQ(saved, true);
    EXPECT_EQ(ReadBytes(), "[a]\nk=22\nn=v\n");
}

TEST_F(SettingsFile, WriteKeepsTheFilesOwnerGroupAndMode)
{
    if (!RunAsRoot())
        GTEST_SKIP() << "only root can give a file to another user";
    constexpr uid_t kOther = 12345;
    struct Case {
        const char* name;
        uid_t owner;
        mode_t mode;
        bool byRoot;
        bool saved;
    };
    const Case cases[] = {
        {"root edits another user's private file", kOther, 0600, true, true},
        {"a user edits root's shared file", 0, 0666, false, true},
        {"a user cannot take root's file", 0, 0644, false, false},
    };
    GiveToOrdinaryUser(m_dir); // the user could put a new file in its place
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(m_path);
        WriteBytes("[a]\nk=1\n");
        ASSERT_EQ(chown(m_path.c_str(), c.owner, c.owner), 0);
        ASSERT_EQ(chmod(m_path.c_str(), c.mode), 0);

        const auto write = [&] { return WritePrivateProfileString("a", "k", "2", m_path); };
        EXPECT_EQ(c.byRoot ? std::optional(write()) : AsOrdinaryUser(write), c.saved);
        struct stat after {};
        ASSERT_EQ(stat(m_path.c_str(), &after), 0);
        EXPECT_EQ(after.st_uid, c.owner);
        EXPECT_EQ(after.st_gid, c.owner);
        EXPECT_EQ(after.st_mode & 07777, c.mode);
        EXPECT_EQ(ReadBytes(), c.saved ? "[a]\nk=2\n" : "[a]\nk=1\n");
        EXPECT_EQ(FileCount(), 1) << "a temporary file was left";
    }
}

TEST_F(SettingsFile, WriteKeepsHardLinks)
{
    WriteBytes("[a]\nk=123456789\n");
    const std::filesystem::path second = m_dir / "second name.ini";
    std::filesystem::create_hard_link(m_path, second);
    ASSERT_TRUE(WritePrivateProfileString("a", "k", "2", m_path));
    EXPECT_EQ(ReadBytes(), "[a]\nk=2\n");
    EXPECT_TRUE(std::filesystem::equivalent(m_path, second)) << "the link was broken";
    EXPECT_EQ(FileCount(), 2) << "a temporary file was left";
}

TEST_F(SettingsFile, LinksOutOfTheFoldersAreNotFollowed)
{
    const std::filesystem::path elsewhere = m_dir / "elsewhere";
    const std::filesystem::path outside = elsewhere / "settings.ini";
    const std::filesystem::path hop = m_dir / "hop.ini";
    std::filesystem::create_directory(elsewhere);
    std::ofstream(outside) << "[a]\nk=1\n";
    std::filesystem::create_symlink(outside, hop);
    struct Case {
        const char* name;
        std::filesystem::path target;
    };
    const Case cases[] = {
        {"to a file in another folder", outside},
        {"relative, to a file in a folder below", "elsewhere/settings.ini"},
        {"dangling, into another folder", elsewhere / "new.ini"},
        {"to a link in the folder that leads out", "hop.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::create_symlink(c.target, m_path);
        EXPECT_EQ(GetPrivateProfileString("a", "k", "none", 260, m_path), "none");
        EXPECT_FALSE(WritePrivateProfileString("a", "k", "2", m_path));
        EXPECT_TRUE(std::filesystem::is_symlink(m_path));
        std::filesystem::remove(m_path);
    }
    std::ifstream in(outside);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "[a]\nk=1\n");
    EXPECT_FALSE(std::filesystem::exists(elsewhere / "new.ini"));
}

TEST_F(SettingsFile, OnlyARegularFileIsReadOrWritten)
{
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"a FIFO, which nobody writes", [&] { ASSERT_EQ(mkfifo(m_path.c_str(), 0600), 0); }},
        {"a link to an endless device", [&] { std::filesystem::create_symlink("/dev/zero", m_path); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        EXPECT_EQ(GetPrivateProfileString("a", "k", "none", kWholeValue, m_path), "none");
        EXPECT_EQ(GetPrivateProfileInt("a", "k", 5, m_path), 5);
        EXPECT_FALSE(WritePrivateProfileString("a", "k", "2", m_path));
        std::filesystem::remove(m_path);
    }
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
        EXPECT_EQ(ReadBytes() == before, !c.written);
    }
}

TEST_F(SettingsFile, ConcurrentWritersKeepEachOthersKeys)
{
    constexpr int kWriters = 4;
    constexpr int kKeysEach = 25;
    const std::filesystem::path second = m_dir / "second name.ini";
    for (const bool hardLinked : {false, true}) {
        SCOPED_TRACE(hardLinked ? "a hard-linked file, written over" : "a file replaced");
        WriteBytes("[keys]\n");
        if (hardLinked)
            std::filesystem::create_hard_link(m_path, second);

        std::vector<pid_t> writers;
        for (int w = 0; w < kWriters; ++w)
            writers.push_back(StartChild([&, w] {
                bool all = true;
                for (int k = 0; k < kKeysEach; ++k)
                    all = WritePrivateProfileString("keys", std::to_string(w * kKeysEach + k), "1", m_path) && all;
                return all;
            }));
        for (const pid_t writer : writers)
            EXPECT_EQ(Finished(writer), true);
        int missing = 0;
        for (int key = 0; key < kWriters * kKeysEach; ++key)
            missing += GetPrivateProfileInt("keys", std::to_string(key), 0, m_path) != 1;
        EXPECT_EQ(missing, 0);
    }
}

TEST_F(SettingsFile, WriteRemovesATemporaryFileLeftByAKilledWrite)
{
    const std::filesystem::path stale = m_path + ".tmp";
    const std::filesystem::path victim = m_dir / "victim.txt";
    std::ofstream(victim) << "untouched";
    struct Case {
        const char* name;
        std::function<void()> leave;
    };
    const Case cases[] = {
        {"half-written file", [&] { std::ofstream(stale) << "[a]\nk="; }},
        {"link to another file", [&] { std::filesystem::create_symlink(victim, stale); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes("[a]\nk=1\n");
        c.leave();
        ASSERT_TRUE(WritePrivateProfileString("a", "k", "2", m_path));
        EXPECT_EQ(ReadBytes(), "[a]\nk=2\n");
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(stale)));
    }
    std::ifstream in(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "untouched");
}

// A write changes the one line that holds the key, or adds one line (and a
// section header) where the Windows functions add it; every other byte stays.
struct EditCase {
    const char* name;
    std::string before;
    const char* section;
    const char* key;
    const char* value;
    std::string after;
};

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

void PrintTo(const EditCase& c, std::ostream* out) { *out << c.name; }

class SettingsEdit : public SettingsFile, public ::testing::WithParamInterface<EditCase> {};

TEST_P(SettingsEdit, ChangesOnlyWhatItMust)
{
    const EditCase& c = GetParam();
    WriteBytes(c.before);
    ASSERT_TRUE(WritePrivateProfileString(c.section, c.key, c.value, m_path));
    EXPECT_EQ(ReadBytes(), c.after);
    EXPECT_EQ(GetPrivateProfileString(c.section, c.key, "(missing)", 260, m_path), c.value);
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsEdit, ::testing::ValuesIn(kEdits),
                         [](const ::testing::TestParamInfo<EditCase>& info) { return info.param.name; });

TEST_F(SettingsFile, WriteKeepsTheFilesModeAndLink)
{
    const std::filesystem::path target = m_dir / "kept elsewhere.ini";
    std::ofstream(target, std::ios::binary) << "[a]\nk=1\n";
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    std::filesystem::create_symlink(target, m_path);

    ASSERT_TRUE(WritePrivateProfileString("a", "k", "2", m_path));
    EXPECT_TRUE(std::filesystem::is_symlink(m_path));
    EXPECT_EQ(ReadBytes(), "[a]\nk=2\n");
    EXPECT_EQ(std::filesystem::status(target).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir), {}), 2) << "a temporary file was left";
}

} // namespace
