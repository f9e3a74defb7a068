#include "package/PackageFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

CPackageFile::CPackageFile(LockCall lock) : m_lock(lock)
{
}

bool CPackageFile::Open(const std::string& path)
{
    m_heldElsewhere = false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); // a FIFO must not block the open
    if (fd < 0)
        return false;
    // A regular file only: a directory or a device is no package.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    // The lock belongs to this open file description, so a second open of the
    // same file fails while this one holds it, in this process as in others.
    // Only EWOULDBLOCK says another holder has it; any other failure means the
    // filesystem cannot lock, and the file opens unguarded.
    if (m_lock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        m_heldElsewhere = true;
        ::close(fd);
        return false;
    }
    Close();
    m_file = fd;
    return true;
}

void CPackageFile::CloseFile()
{
    ::close(static_cast<int>(m_file)); // releases the lock
}

uint32_t CPackageFile::ReadFromFile(void* buffer, uint32_t count)
{
    for (;;) {
        const ssize_t n = ::read(static_cast<int>(m_file), buffer, count);
        if (n < 0 && errno == EINTR)
            continue;
        return n > 0 ? static_cast<uint32_t>(n) : 0;
    }
}

int64_t CPackageFile::SeekFile(int64_t target)
{
    const off_t reached = ::lseek(static_cast<int>(m_file), static_cast<off_t>(target), SEEK_SET);
    return reached < 0 ? -1 : static_cast<int64_t>(reached);
}

uint64_t CPackageFile::FilePosition() const
{
    const off_t pos = ::lseek(static_cast<int>(m_file), 0, SEEK_CUR);
    return pos < 0 ? 0 : static_cast<uint64_t>(pos);
}

uint64_t CPackageFile::FileLength() const
{
    struct stat st {};
    if (::fstat(static_cast<int>(m_file), &st) != 0)
        return 0;
    return static_cast<uint64_t>(st.st_size);
}
