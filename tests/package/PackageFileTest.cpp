#include <gtest/gtest.h>

#include <filesystem>

#include "PackageTestFiles.h"
#include "package/PackageFile.h"

namespace {

TEST(PackageFile, OpenWithoutSharing)
{
    TempFolder folder;
    const std::string path = folder.Write("a.bin", {1, 2, 3, 4, 5});
    const std::string other = folder.Write("b.bin", {9});
    std::filesystem::create_hard_link(path, folder.Path("link.bin"));

    CPackageFile first, second;
    ASSERT_TRUE(first.Open(path));
    EXPECT_FALSE(second.Open(path));
    EXPECT_TRUE(second.HeldElsewhere());
    EXPECT_FALSE(second.Open(folder.Path("link.bin"))) << "the same file under another name";
    EXPECT_TRUE(second.Open(other));
    EXPECT_FALSE(second.HeldElsewhere());

    // A failed open keeps the file the object already holds.
    EXPECT_FALSE(second.Open(path));
    EXPECT_TRUE(second.IsOpen());
    EXPECT_EQ(second.GetLength(), 1u);
    // Even the holder cannot open its own file a second time.
    EXPECT_FALSE(first.Open(path));
    EXPECT_TRUE(first.IsOpen());

    first.Close();
    EXPECT_TRUE(second.Open(path));
    EXPECT_EQ(second.GetLength(), 5u);
}

TEST(PackageFile, RefusesWhatIsNoFile)
{
    TempFolder folder;
    CPackageFile file;
    EXPECT_FALSE(file.Open(folder.Path("missing.bin")));
    EXPECT_FALSE(file.HeldElsewhere());
    EXPECT_FALSE(file.Open(folder.Path("")));
    EXPECT_FALSE(file.Open(" "));
    EXPECT_FALSE(file.IsOpen());
}

TEST(PackageFile, SeeksAndShortReads)
{
    TempFolder folder;
    CPackageFile file;
    ASSERT_TRUE(file.Open(folder.Write("a.bin", {10, 11, 12, 13, 14, 15})));

    EXPECT_EQ(file.Seek(-1, CPackageFile::begin), -1);
    EXPECT_EQ(file.GetPosition(), 0u);
    // The file has 6 bytes: 6 - 7 lies before the start and fails, 6 - 4 gives 2, and from there 2
    // - 3 fails again and leaves the position at 2.
    EXPECT_EQ(file.Seek(-7, CPackageFile::end), -1);
    EXPECT_EQ(file.Seek(-4, CPackageFile::end), 2);
    EXPECT_EQ(file.Seek(-3, CPackageFile::current), -1);
    EXPECT_EQ(file.GetPosition(), 2u);

    uint8_t buffer[8] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    EXPECT_EQ(file.Read(buffer, 8), 4u);
    EXPECT_EQ(buffer[0], 12);
    EXPECT_EQ(buffer[3], 15);
    EXPECT_EQ(buffer[4], 0xAA) << "a short read leaves the rest of the buffer";

    // The read ended at 6, so this lands on 1006; positions past the end are allowed and simply
    // read 0 bytes.
    EXPECT_EQ(file.Seek(1000, CPackageFile::current), 1006);
    EXPECT_EQ(file.Read(buffer, 8), 0u);
    // 1006 + INT64_MAX does not fit in 64 signed bits and must be refused, not wrapped.
    EXPECT_EQ(file.Seek(INT64_MAX, CPackageFile::current), -1);
    EXPECT_EQ(file.GetPosition(), 1006u);

    file.Close();
    EXPECT_EQ(file.Read(buffer, 8), 0u);
    EXPECT_EQ(file.Seek(0, CPackageFile::begin), -1);
}

} // namespace
