#pragma once
#include <cstdint>
#include <string>
#include <sys/file.h>
#include <vector>

// The package file: read only, raw bytes, opened without sharing (a second
// open of the same file while this one holds it fails, in this process too).
// On a filesystem that cannot lock (ENOLCK on some network mounts) the file
// still opens, without that guard.
class CPackageFile {
public:
    enum SeekFrom { begin, current, end };
    // The lock call, flock(2) by default; tests put in one that fails.
    using LockCall = int (*)(int fd, int operation);

    explicit CPackageFile(LockCall lock = ::flock);
    ~CPackageFile();
    CPackageFile(const CPackageFile&) = delete;
    CPackageFile& operator=(const CPackageFile&) = delete;

    // Opens an existing regular file; false when it is missing, unreadable or
    // held open by any CPackageFile, this one included. A failed open leaves a file this
    // object already holds open and untouched; a successful one closes it.
    bool Open(const std::string& path);
    // After a successful Open: reads the whole file into memory, at most
    // maxLength bytes, in one pass from its start. From then on every read,
    // seek and length is the memory's, so the bytes cannot change under the
    // reader whatever happens to the file; the file stays open and held.
    // TooLarge (nothing read) for a file longer than maxLength; Short when the
    // file gave fewer bytes than its length said (it was cut meanwhile).
    enum class LoadResult { Loaded, NotOpen, TooLarge, Short };
    LoadResult Load(uint64_t maxLength);
    bool IsLoaded() const { return m_loaded; }
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    // Reads up to count bytes; fewer (or 0) near or past the end.
    uint32_t Read(void* buffer, uint32_t count);
    // The new position, or -1 (position unchanged) for a target before the
    // start or a closed file. Seeking past the end is allowed.
    int64_t Seek(int64_t offset, SeekFrom from);
    uint64_t GetPosition() const;
    uint64_t GetLength() const;

private:
    LockCall m_lock;
    int m_fd = -1;
    bool m_loaded = false;
    std::vector<uint8_t> m_bytes; // the loaded file
    uint64_t m_position = 0;      // in m_bytes
};
