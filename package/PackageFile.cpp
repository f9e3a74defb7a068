/*
 * Serves reads, seeks and lengths from the open platform file or, after Load, from the copy in
 * m_bytes; m_loaded picks between them. A first Load goes through GetLength, Seek and Read while
 * m_loaded is still false, and sets it only once every byte has arrived. Close drops the copy and
 * the file together.
 */
#include "package/PackageFile.h"

#include <algorithm>
#include <cstring>

// What every platform shares: the loaded file, and the bounds of reads and
// seeks. The platform's files open, read and close the file itself.

CPackageFile::~CPackageFile()
{
    Close();
}

CPackageFile::LoadResult CPackageFile::Load(uint64_t maxLength)
{
    if (!IsOpen())
        return LoadResult::NotOpen;
    const uint64_t length = GetLength();
    if (length > maxLength)
        return LoadResult::TooLarge;
    if (Seek(0, begin) != 0)
        return LoadResult::Short;
    // Filled apart from m_bytes, so a short read leaves the object not loaded.
    std::vector<uint8_t> bytes(length);
    uint64_t total = 0;
    while (total < length) {
        // Read takes a 32-bit count, hence pieces of at most 16 MiB: a 40 MiB file is read as 16,
        // 16 and 8.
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
    if (IsOpen()) {
        CloseFile(); // releases the hold
        // Comes after CloseFile, which still needs the handle, and makes a second Close harmless
        // to the descriptor.
        m_file = kNoFile;
    }
}

uint32_t CPackageFile::Read(void* buffer, uint32_t count)
{
    if (!IsOpen())
        return 0;
    if (m_loaded) {
        // Seek may have left the position past the end, where the unsigned subtraction would wrap.
        // With 100 bytes loaded and a count of 20, position 92 gives 8 and position 120 gives 0.
        const uint64_t n = m_position < m_bytes.size() ? std::min<uint64_t>(count, m_bytes.size() - m_position) : 0;
        if (n != 0)
            std::memcpy(buffer, m_bytes.data() + m_position, n);
        m_position += n;
        return static_cast<uint32_t>(n);
    }
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t total = 0;
    while (total < count) {
        const uint32_t got = ReadFromFile(out + total, count - total);
        if (got == 0)
            break;
        // One platform read may return less than asked, so only 0 ends the loop.
        total += got;
    }
    return total;
}

int64_t CPackageFile::Seek(int64_t offset, SeekFrom from)
{
    if (!IsOpen())
        return -1;
    int64_t base = 0;
    if (from == current)
        base = static_cast<int64_t>(GetPosition());
    else if (from == end)
        base = static_cast<int64_t>(GetLength());
    // Neither a target before the start nor one past what a file offset holds moves the file.
    if (offset < 0 ? base + offset < 0 : base > INT64_MAX - offset)
        return -1;
    if (m_loaded) {
        m_position = static_cast<uint64_t>(base + offset);
        return base + offset;
    }
    return SeekFile(base + offset);
}

uint64_t CPackageFile::GetPosition() const
{
    if (!IsOpen())
        return 0;
    return m_loaded ? m_position : FilePosition();
}

uint64_t CPackageFile::GetLength() const
{
    if (m_loaded)
        return m_bytes.size();
    return IsOpen() ? FileLength() : 0;
}
