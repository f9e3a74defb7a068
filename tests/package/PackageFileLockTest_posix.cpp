// The package file's flock on filesystems that cannot lock.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "PackageTestFiles.h"
#include "package/PackageFile.h"

namespace {

// The errno the injected lock call fails with.
int g_lockErrno = 0;

int FailingLock(int, int)
{
    errno = g_lockErrno;
    return -1;
}

// Only "held by another" refuses the file; a filesystem that cannot lock
// (network mounts give ENOLCK, some FUSE mounts EOPNOTSUPP or EINVAL) must not
// look like one.
TEST(PackageFile, OpensWhereTheFilesystemCannotLock)
{
    struct Row {
        int error;
        bool opens;
    } const rows[] = {
        {ENOLCK, true}, {EOPNOTSUPP, true}, {EINVAL, true}, {EIO, true}, {EWOULDBLOCK, false},
    };
    TempFolder folder;
    const std::string path = folder.Write("a.bin", {1, 2, 3});
    for (const Row& row : rows) {
        SCOPED_TRACE(std::strerror(row.error));
        g_lockErrno = row.error;
        CPackageFile file(FailingLock);
        EXPECT_EQ(file.Open(path), row.opens);
        EXPECT_EQ(file.IsOpen(), row.opens);
        if (row.opens) {
            uint8_t bytes[3] = {};
            EXPECT_EQ(file.Read(bytes, 3), 3u);
            EXPECT_EQ(bytes[2], 3);
        }
    }
}

} // namespace
