// The settings file's private-profile functions against a file written the
// way the Windows functions write it: CRLF line ends, blanks in section and
// key names, names in any letter case.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "settings/PrivateProfile.h"

namespace {

// Shared input for the read and write tests; the lines under [Numbers] each back one expected
// result below. The byte \xE4 followed by a plain n is not valid UTF-8, so a character conversion
// would show up as a changed value.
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
    "twice=second\r\n";

// Gives each test its own empty folder. The settings file does not exist until a test writes it,
// which the tests for missing files and for creation rely on.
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

    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the function under test opens it.
    void WriteBytes(const std::string& bytes) const { std::ofstream(m_path, std::ios::binary) << bytes; }
    std::string ReadBytes() const
    {
        std::ifstream in(m_path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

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
    // The buffer size counts the terminating null: "Check Off" has 9 characters and just fits in
    // 10, a buffer of 6 leaves 5 for "Check", and a buffer of 1 leaves none.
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A single blank as the default differs from the empty string, so a missing key can be
        // told from a key with an empty value.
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
    // No value in the file is 99, so that result can only be the default: it is expected for a
    // value without leading digits as well as for a missing key. For 12abc the digits before the
    // first letter count, giving 12.
    const Case cases[] = {
        {"logging", "LOG ENABLED", 2}, {"Numbers", "trailing", 12}, {"Numbers", "negative", -3},
        {"Numbers", "blank", 7},       {"Numbers", "word", 99},     {"Numbers", "missing", 99},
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
    // Section and key differ in case from the file's spelling, so the write has to find the
    // existing line regardless of case instead of adding a second one.
    ASSERT_TRUE(WritePrivateProfileString("auto connect check box", "AUTO CONNECT STATE", "Check On", m_path));
    ASSERT_TRUE(WritePrivateProfileString("latest_file", "FILE_NAME", "new name.bin", m_path));

    const std::string bytes = ReadBytes();
    // The file's own spelling of names, no blanks added around "=".
    EXPECT_NE(bytes.find("[Auto Connect Check Box]\r\nAuto Connect State=Check On\r\n"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("FILE_NAME=new name.bin\r\n"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("; written by the tool on Windows\r\n"), std::string::npos) << "comment lost";
    // Each LF must follow a CR, in rewritten and untouched lines alike. The i > 0 test keeps
    // bytes[i - 1] in range should the file begin with LF.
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
    // The first call has to create the file, the second to add a section to it. A new file gets
    // bare LF line ends, whereas an existing CRLF file keeps its own.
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

    if (geteuid() != 0) { // root reads unreadable files
        WriteBytes(kWindowsFile);
        // Mode 0200 lets the owner write but not read. A write that took the failed read for an
        // empty file would succeed here and lose the old contents.
        ASSERT_EQ(chmod(m_path.c_str(), 0200), 0);
        EXPECT_FALSE(WritePrivateProfileString("s", "k", "v", m_path));
        // Read permission has to come back before ReadBytes, which would otherwise return nothing
        // and fail the comparison.
        ASSERT_EQ(chmod(m_path.c_str(), 0600), 0);
        EXPECT_EQ(ReadBytes(), kWindowsFile) << "an unreadable file was replaced";
    }
}

} // namespace
