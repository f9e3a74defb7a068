// The settings file among the rights, owners and kinds of files of a POSIX
// system: who may read and replace it, links, FIFOs and devices.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>

#include "Concurrently.h"
#include "SettingsFolder.h"

namespace {

// Root reads and writes any file and adds files to any folder, so the tests
// of what an ordinary user may do run as nobody when run as root.
constexpr uid_t kNobody = 65534;

bool RunAsRoot()
{
    return geteuid() == 0;
}

// Gives the owner that files need so that AsOrdinaryUser can work on them: nobody under root, else
// the user who runs the tests.
uid_t OrdinaryUser()
{
    return RunAsRoot() ? kNobody : geteuid();
}

// Returns what the act returned, or nothing when the child did not reach its end. A caller that
// expects false therefore also proves that the act ran.
std::optional<bool> AsOrdinaryUser(const std::function<bool()>& act)
{
    // Without root the act runs right here. With root, a child first drops the extra groups, then
    // the group, then the user. That order matters, since after setuid the process may no longer
    // change its groups. If one step fails, the act is not run and the result is false.
    if (!RunAsRoot())
        return act();
    // Started runs it in a child process here, which may give up root.
    return Started([&] { return setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0 && act(); })
        .Finish();
}

void GiveToOrdinaryUser(const std::filesystem::path& path)
{
    // An id of -1 leaves the group as it is. A failed ASSERT returns from this helper only; the
    // calling test is marked failed but goes on.
    ASSERT_EQ(chown(path.c_str(), OrdinaryUser(), RunAsRoot() ? kNobody : -1), 0);
}

TEST_F(SettingsFile, WriteFailsOnAFileItMayNotRead)
{
    WriteBytes(kWindowsFile);
    GiveToOrdinaryUser(m_dir);
    GiveToOrdinaryUser(m_path);
    // The owner may write but not read. A writer that cannot read the old content could only save
    // a file without the other keys, so it must refuse.
    ASSERT_EQ(chmod(m_path.c_str(), 0200), 0);
    EXPECT_EQ(AsOrdinaryUser([&] { return WritePrivateProfileString("s", "k", "v", m_path); }), false);
    // Makes the file readable again for ReadBytes, which runs as the user of the test.
    ASSERT_EQ(chmod(m_path.c_str(), 0600), 0);
    EXPECT_EQ(ReadBytes(), kWindowsFile) << "an unreadable file was replaced";
}

TEST_F(SettingsFile, WriteInAFolderThatTakesNoNewFilesGoesOverTheFile)
{
    WriteBytes("[a]\nk=1\n");
    GiveToOrdinaryUser(m_dir);
    GiveToOrdinaryUser(m_path);
    // The folder can be listed and entered but takes no new names, so a temporary file beside the
    // settings file is impossible and the content has to be written over. One value grows and one
    // key is added, so the file gets longer on this path too.
    ASSERT_EQ(chmod(m_dir.c_str(), 0500), 0);
    const std::optional<bool> saved = AsOrdinaryUser([&] {
        return WritePrivateProfileString("a", "k", "22", m_path) && WritePrivateProfileString("a", "n", "v", m_path);
    });
    // Given back before the checks, so that the files in the folder can be removed again whatever
    // the checks find.
    ASSERT_EQ(chmod(m_dir.c_str(), 0700), 0);
    EXPECT_EQ(saved, true);
    EXPECT_EQ(ReadBytes(), "[a]\nk=22\nn=v\n");
}

TEST_F(SettingsFile, WriteKeepsTheFilesOwnerGroupAndMode)
{
    if (!RunAsRoot())
        GTEST_SKIP() << "only root can give a file to another user";
    // Just a number; chown needs no account behind it.
    constexpr uid_t kOther = 12345;
    struct Case {
        const char* name;
        uid_t owner;
        mode_t mode;
        bool byRoot;
        bool saved;
    };
    // Replacing a file by a new one would hand it to the writer. So root must give the new file
    // back to its owner or write over the old one, and the user must keep root's shared file
    // root's. In the last row the user owns the folder and could swap the file there, yet mode
    // 0644 denies the write and it has to fail.
    const Case cases[] = {
        {"root edits another user's private file", kOther, 0600, true, true},
        {"a user edits root's shared file", 0, 0666, false, true},
        {"a user cannot take root's file", 0, 0644, false, false},
    };
    GiveToOrdinaryUser(m_dir); // the user could put a new file in its place
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each row with a new file, as owner and mode are left over from the row before.
        std::filesystem::remove(m_path);
        WriteBytes("[a]\nk=1\n");
        ASSERT_EQ(chown(m_path.c_str(), c.owner, c.owner), 0);
        ASSERT_EQ(chmod(m_path.c_str(), c.mode), 0);

        const auto write = [&] { return WritePrivateProfileString("a", "k", "2", m_path); };
        // The root row runs in this process and is wrapped in an optional, so both branches have
        // one type to compare.
        EXPECT_EQ(c.byRoot ? std::optional(write()) : AsOrdinaryUser(write), c.saved);
        struct stat after {};
        ASSERT_EQ(stat(m_path.c_str(), &after), 0);
        EXPECT_EQ(after.st_uid, c.owner);
        EXPECT_EQ(after.st_gid, c.owner);
        // The mask keeps the permission bits and the set-id and sticky bits, and drops the file
        // type that st_mode also carries.
        EXPECT_EQ(after.st_mode & 07777, c.mode);
        EXPECT_EQ(ReadBytes(), c.saved ? "[a]\nk=2\n" : "[a]\nk=1\n");
        EXPECT_EQ(FileCount(), 1) << "a temporary file was left";
    }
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
    // A link counts by where it ends, not by how it is spelled or by its first step: "hop.ini"
    // names a file in the same folder, but that one is itself a link to the outside file.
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
        // The refused write must not have put a regular file in place of the link.
        EXPECT_TRUE(std::filesystem::is_symlink(m_path));
        std::filesystem::remove(m_path);
    }
    // Checked once after all rows: none of them changed the outside file, and the dangling link
    // created no new one.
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
    // Opening a FIFO for reading normally blocks until somebody writes, and /dev/zero has no end.
    // Code that did not look at the kind of file first would hang here or read without stopping.
    const Case cases[] = {
        {"a FIFO, which nobody writes", [&] { ASSERT_EQ(mkfifo(m_path.c_str(), 0600), 0); }},
        {"a link to an endless device", [&] { std::filesystem::create_symlink("/dev/zero", m_path); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        // Asks for the whole value, so no small buffer size can be the reason why the read ends.
        EXPECT_EQ(GetPrivateProfileString("a", "k", "none", kWholeValue, m_path), "none");
        EXPECT_EQ(GetPrivateProfileInt("a", "k", 5, m_path), 5);
        EXPECT_FALSE(WritePrivateProfileString("a", "k", "2", m_path));
        std::filesystem::remove(m_path);
    }
}

// The counterpart of the links that are refused: this target lies in the settings folder itself,
// so the write goes through the link, which stays a link.
TEST_F(SettingsFile, WriteKeepsTheFilesModeAndLink)
{
    const std::filesystem::path target = m_dir / "kept elsewhere.ini";
    std::ofstream(target, std::ios::binary) << "[a]\nk=1\n";
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    std::filesystem::create_symlink(target, m_path);

    ASSERT_TRUE(WritePrivateProfileString("a", "k", "2", m_path));
    EXPECT_TRUE(std::filesystem::is_symlink(m_path));
    EXPECT_EQ(ReadBytes(), "[a]\nk=2\n");
    // Mode 0640 spelled out: read and write for the owner, read for the group, nothing for others.
    // Looked up on the target, whose mode the write must keep.
    EXPECT_EQ(std::filesystem::status(target).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read);
    // The link and its target are the two entries expected.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir), {}), 2) << "a temporary file was left";
}

} // namespace
