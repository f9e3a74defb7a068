#pragma once
#include <cstdint>
#include <string>
#include <vector>
#ifndef _WIN32
#include <sys/file.h>
#endif

// The package file: read only, raw bytes, opened without sharing (a second
// open of the same file while this one holds it fails, in this process too).
// On Linux the hold is a flock; on a filesystem that cannot lock (ENOLCK on
// some network mounts) the file still opens, without that guard. On Windows
// it is the open's own sharing mode. Paths are UTF-8.
class CPackageFile {
public:
    enum SeekFrom { begin, current, end };
#ifdef _WIN32
    CPackageFile();
#else
    // The lock call, flock(2) by default; tests put in one that fails.
    using LockCall = int (*)(int fd, int operation);

    explicit CPackageFile(LockCall lock = ::flock);
#endif
    ~CPackageFile();
    CPackageFile(const CPackageFile&) = delete;
    CPackageFile& operator=(const CPackageFile&) = delete;

    // Opens an existing regular file; false when it is missing, unreadable or
    // held open by any CPackageFile, this one included. A failed open leaves a file this
    // object already holds open and untouched; a successful one closes it.
    bool Open(const std::string& path);
    // After a failed Open: true when it failed only because another holder
    // (a download under way) has the file.
    bool HeldElsewhere() const
    {
        return m_heldElsewhere;
    }
    // After a successful Open: reads the whole file into memory, at most
    // maxLength bytes, in one pass from its start. From then on every read,
    // seek and length is the memory's, so the bytes cannot change under the
    // reader whatever happens to the file; the file stays open and held.
    // TooLarge (nothing read) for a file longer than maxLength; Short when the
    // file gave fewer bytes than its length said (it was cut meanwhile).
    enum class LoadResult { Loaded, NotOpen, TooLarge, Short };
    LoadResult Load(uint64_t maxLength);
    bool IsLoaded() const
    {
        return m_loaded;
    }
    void Close();
    bool IsOpen() const
    {
        return m_file != kNoFile;
    }
    // Reads up to count bytes; fewer (or 0) near or past the end.
    uint32_t Read(void* buffer, uint32_t count);
    // The new position, or -1 (position unchanged) for a target before the
    // start or a closed file. Seeking past the end is allowed.
    int64_t Seek(int64_t offset, SeekFrom from);
    uint64_t GetPosition() const;
    uint64_t GetLength() const;

private:
    // The platform's file: a descriptor, or a Windows handle (whose invalid
    // value is -1 too).
    using FileHandle = std::intptr_t;
    static constexpr FileHandle kNoFile = -1;

    // The platform's side of an open file, before it is loaded.
    void CloseFile();
    // One read of up to count bytes; 0 at the end or on an error.
    uint32_t ReadFromFile(void* buffer, uint32_t count);
    int64_t SeekFile(int64_t target); // the new position, -1 on failure
    uint64_t FilePosition() const;
    uint64_t FileLength() const;

#ifndef _WIN32
    LockCall m_lock;
#endif
    FileHandle m_file = kNoFile;
    bool m_heldElsewhere = false;
    bool m_loaded = false;
    std::vector<uint8_t> m_bytes; // the loaded file
    uint64_t m_position = 0;      // in m_bytes
};
