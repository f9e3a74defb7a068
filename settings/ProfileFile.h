#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <utility>

// A file descriptor that closes itself.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) noexcept : m_fd(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            close(m_fd);
    }

    explicit operator bool() const { return m_fd >= 0; }
    int get() const { return m_fd; }
    // Closes now; false when close reports an error, such as a write that
    // did not reach the disk.
    bool Close() { return close(std::exchange(m_fd, -1)) == 0; }

private:
    int m_fd;
};

// The settings file at a path, found in its folder, with the folder locked
// for as long as this object lives (see PrivateProfile.h for the rules).
class ProfileFile {
public:
    enum class Access { kRead, kEdit };

    // Nothing when the folder cannot be opened or locked, or when the path is
    // a link that leads out of its folder.
    static std::optional<ProfileFile> Open(const std::string& path, Access access);

    // The file's bytes, none for a missing file; nothing when the file cannot
    // be read, is not a regular file, or is larger than kMaxProfileFileSize.
    std::optional<std::string> Read() const;
    // Puts bytes in place of the file's, or creates it with them.
    bool Write(const std::string& bytes) const;

private:
    ProfileFile() = default;

    std::string TemporaryName() const { return m_name + ".tmp"; }
    void RemoveTemporary() const;
    FileDescriptor NewTemporary(mode_t mode) const;
    FileDescriptor TemporaryLike(const struct stat& old) const;
    bool ReplaceWith(FileDescriptor temporary, const std::string& bytes) const;
    bool WriteOver(const std::string& bytes) const;

    FileDescriptor m_folder;
    std::string m_name; // of the file in m_folder
    FileDescriptor m_file;
    int m_openError = 0; // when m_file could not be opened
};
