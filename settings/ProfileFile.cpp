#include "settings/ProfileFile.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <climits>
#include <filesystem>

#include "settings/PrivateProfile.h"

namespace {

// A settings file is opened without waiting (a FIFO) and without following
// a link (the link was followed by hand when the name was found).
constexpr int kOpenFlags = O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;

bool LockFolder(int folder, int kind)
{
    int result = 0;
    while ((result = flock(folder, kind)) != 0 && errno == EINTR) {
    }
    return result == 0;
}

// Whether other, a path taken from the folder, leads to the folder itself.
bool LeadsToFolder(int folder, const std::filesystem::path& other)
{
    struct stat self {}, found {};
    return fstat(folder, &self) == 0 && fstatat(folder, other.c_str(), &found, 0) == 0 &&
           self.st_dev == found.st_dev && self.st_ino == found.st_ino;
}

// The name in the folder that leaf stands for: leaf itself, or, for a link,
// the name of the file it points at when that file is in the same folder.
std::optional<std::string> NameInFolder(int folder, const std::string& leaf)
{
    char target[PATH_MAX];
    const ssize_t length = readlinkat(folder, leaf.c_str(), target, sizeof target);
    if (length < 0)
        return leaf;
    if (static_cast<std::size_t>(length) == sizeof target) // cut short
        return std::nullopt;
    const std::filesystem::path link(std::string(target, static_cast<std::size_t>(length)));
    if (!LeadsToFolder(folder, link.has_parent_path() ? link.parent_path() : ".") || link.filename().empty())
        return std::nullopt;
    return link.filename();
}

FileDescriptor OpenFile(int folder, const std::string& name, ProfileFile::Access access)
{
    if (access == ProfileFile::Access::kRead)
        return FileDescriptor(openat(folder, name.c_str(), O_RDONLY | kOpenFlags));
    // A file that may not be written can still be replaced when its folder
    // takes new files.
    const int fd = openat(folder, name.c_str(), O_RDWR | kOpenFlags);
    if (fd < 0 && (errno == EACCES || errno == EROFS))
        return FileDescriptor(openat(folder, name.c_str(), O_RDONLY | kOpenFlags));
    return FileDescriptor(fd);
}

std::optional<std::string> ReadRegularFile(int fd)
{
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::size_t>(info.st_size) > kMaxProfileFileSize)
        return std::nullopt;
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    char chunk[16384];
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            return bytes;
        bytes.append(chunk, static_cast<std::size_t>(got));
        if (bytes.size() > kMaxProfileFileSize) // it grew while being read
            return std::nullopt;
    }
}

bool WriteFromStart(int fd, const std::string& bytes)
{
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t written = pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (written < 0)
            return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace

std::optional<ProfileFile> ProfileFile::Open(const std::string& path, Access access)
{
    const std::filesystem::path where(path);
    const std::string leaf = where.filename();
    ProfileFile file;
    file.m_folder = FileDescriptor(open(where.has_parent_path() ? where.parent_path().c_str() : ".",
                                        O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (leaf.empty() || !file.m_folder ||
        !LockFolder(file.m_folder.get(), access == Access::kRead ? LOCK_SH : LOCK_EX))
        return std::nullopt;
    std::optional<std::string> name = NameInFolder(file.m_folder.get(), leaf);
    if (!name)
        return std::nullopt;
    file.m_name = std::move(*name);
    file.m_file = OpenFile(file.m_folder.get(), file.m_name, access);
    file.m_openError = file.m_file ? 0 : errno;
    return file;
}

std::optional<std::string> ProfileFile::Read() const
{
    if (!m_file)
        return m_openError == ENOENT ? std::optional<std::string>("") : std::nullopt;
    return ReadRegularFile(m_file.get());
}

bool ProfileFile::Write(const std::string& bytes) const
{
    if (bytes.size() > kMaxProfileFileSize)
        return false;
    if (!m_file)
        return m_openError == ENOENT && ReplaceWith(NewTemporary(0666), bytes);
    struct stat old {};
    if (fstat(m_file.get(), &old) != 0)
        return false;
    FileDescriptor temporary = old.st_nlink == 1 ? TemporaryLike(old) : FileDescriptor();
    return temporary ? ReplaceWith(std::move(temporary), bytes) : WriteOver(bytes);
}

void ProfileFile::RemoveTemporary() const { unlinkat(m_folder.get(), TemporaryName().c_str(), 0); }

// A new, empty temporary file, after removing one that a write killed on
// its way left behind.
FileDescriptor ProfileFile::NewTemporary(mode_t mode) const
{
    RemoveTemporary();
    return FileDescriptor(
        openat(m_folder.get(), TemporaryName().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
}

// A new temporary file with the owner, group and mode of old; none when it
// cannot have them.
FileDescriptor ProfileFile::TemporaryLike(const struct stat& old) const
{
    FileDescriptor temporary = NewTemporary(0600);
    if (temporary &&
        (fchown(temporary.get(), old.st_uid, old.st_gid) != 0 || fchmod(temporary.get(), old.st_mode & 07777) != 0)) {
        RemoveTemporary();
        return FileDescriptor();
    }
    return temporary;
}

// Writes bytes to the temporary file, which then takes the file's name in
// one step.
bool ProfileFile::ReplaceWith(FileDescriptor temporary, const std::string& bytes) const
{
    if (!temporary)
        return false;
    const bool written = WriteFromStart(temporary.get(), bytes) && fsync(temporary.get()) == 0;
    if (temporary.Close() && written &&
        renameat(m_folder.get(), TemporaryName().c_str(), m_folder.get(), m_name.c_str()) == 0)
        return fsync(m_folder.get()) == 0;
    RemoveTemporary();
    return false;
}

// Writes bytes over the file's own: a crash on the way can leave a mix of
// old and new, but the file keeps its links, owner, group and mode.
bool ProfileFile::WriteOver(const std::string& bytes) const
{
    return WriteFromStart(m_file.get(), bytes) && ftruncate(m_file.get(), static_cast<off_t>(bytes.size())) == 0 &&
           fsync(m_file.get()) == 0;
}
