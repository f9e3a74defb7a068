#include "package/PackageFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

CPackageFile::CPackageFile(LockCall lock) : m_lock(lock) {}

CPackageFile::~CPackageFile()
{
    Close();
}

bool CPackageFile::Open(const std::string& path)
{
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
        ::close(fd);
        return false;
    }
    Close();
    m_fd = fd;
    return true;
}

CPackageFile::LoadResult CPackageFile::Load(uint64_t maxLength)
{
    if (m_fd < 0)
        return LoadResult::NotOpen;
    const uint64_t length = GetLength();
    if (length > maxLength)
        return LoadResult::TooLarge;
    if (Seek(0, begin) != 0)
        return LoadResult::Short;
    std::vector<uint8_t> bytes(length);
    uint64_t total = 0;
    while (total < length) {
        const uint32_t chunk = static_cast<uint32_t>(std::min<uint64_t>(length - total, 1u << 24));
        const uint32_t got = Read(bytes.data() + total, chunk);
        total += got;
        if (got < chunk)
            break;
    }
    if (total < length)
        return LoadResult::Short;
    m_bytes = std::move(bytes);
    m_position = 0;
    m_loaded = true;
    return LoadResult::Loaded;
}

void CPackageFile::Close()
{
    m_loaded = false;
    m_bytes.clear();
    m_bytes.shrink_to_fit();
    m_position = 0;
    if (m_fd >= 0) {
        ::close(m_fd); // releases the lock
        m_fd = -1;
    }
}

uint32_t CPackageFile::Read(void* buffer, uint32_t count)
{
    if (m_fd < 0)
        return 0;
    if (m_loaded) {
        const uint64_t n = m_position < m_bytes.size() ? std::min<uint64_t>(count, m_bytes.size() - m_position) : 0;
        if (n != 0)
            std::memcpy(buffer, m_bytes.data() + m_position, n);
        m_position += n;
        return static_cast<uint32_t>(n);
    }
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t total = 0;
    while (total < count) {
        ssize_t n = ::read(m_fd, out + total, count - total);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        total += static_cast<uint32_t>(n);
    }
    return total;
}

int64_t CPackageFile::Seek(int64_t offset, SeekFrom from)
{
    if (m_fd < 0)
        return -1;
    int64_t base = 0;
    if (from == current)
        base = static_cast<int64_t>(GetPosition());
    else if (from == end)
        base = static_cast<int64_t>(GetLength());
    // Neither a target before the start nor one past what off_t holds moves the file.
    if (offset < 0 ? base + offset < 0 : base > INT64_MAX - offset)
        return -1;
    if (m_loaded) {
        m_position = static_cast<uint64_t>(base + offset);
        return base + offset;
    }
    off_t reached = ::lseek(m_fd, static_cast<off_t>(base + offset), SEEK_SET);
    return reached < 0 ? -1 : static_cast<int64_t>(reached);
}

uint64_t CPackageFile::GetPosition() const
{
    if (m_fd < 0)
        return 0;
    if (m_loaded)
        return m_position;
    off_t pos = ::lseek(m_fd, 0, SEEK_CUR);
    return pos < 0 ? 0 : static_cast<uint64_t>(pos);
}

uint64_t CPackageFile::GetLength() const
{
    if (m_loaded)
        return m_bytes.size();
    struct stat st {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
        return 0;
    return static_cast<uint64_t>(st.st_size);
}
