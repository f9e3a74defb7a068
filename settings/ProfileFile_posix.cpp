#include "settings/ProfileFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <utility>

#include "settings/PrivateProfile.h"

namespace {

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
    struct stat self {
    }, found{};
    return fstat(folder, &self) == 0 && fstatat(folder, other.c_str(), &found, 0) == 0 && self.st_dev == found.st_dev &&
           self.st_ino == found.st_ino;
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

// The file's folder, locked for as long as this lives (the file itself is
// replaced by a save), and the file in it.
struct ProfileFile::Handles {
    FileDescriptor folder;
    std::string name; // of the file in the folder
    FileDescriptor file;
    int openError = 0; // when the file could not be opened

    std::string TemporaryName() const { return name + ".tmp"; }
    void RemoveTemporary() const;
    FileDescriptor NewTemporary(mode_t mode) const;
    FileDescriptor TemporaryLike(const struct stat& old) const;
    bool ReplaceWith(FileDescriptor temporary, const std::string& bytes) const;
    bool WriteOver(const std::string& bytes) const;
};

ProfileFile::ProfileFile(std::unique_ptr<Handles> handles) : m_handles(std::move(handles))
{
}
ProfileFile::ProfileFile(ProfileFile&& other) noexcept = default;
ProfileFile& ProfileFile::operator=(ProfileFile&& other) noexcept = default;
ProfileFile::~ProfileFile() = default;

std::optional<ProfileFile> ProfileFile::Open(const std::string& path, Access access)
{
    const std::filesystem::path where(path);
    const std::string leaf = where.filename();
    auto handles = std::make_unique<Handles>();
    handles->folder = FileDescriptor(
        open(where.has_parent_path() ? where.parent_path().c_str() : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (leaf.empty() || !handles->folder ||
        !LockFolder(handles->folder.get(), access == Access::kRead ? LOCK_SH : LOCK_EX))
        return std::nullopt;
    std::optional<std::string> name = NameInFolder(handles->folder.get(), leaf);
    if (!name)
        return std::nullopt;
    handles->name = std::move(*name);
    handles->file = OpenFile(handles->folder.get(), handles->name, access);
    handles->openError = handles->file ? 0 : errno;
    return ProfileFile(std::move(handles));
}

std::optional<std::string> ProfileFile::Read() const
{
    if (!m_handles->file)
        return m_handles->openError == ENOENT ? std::optional<std::string>("") : std::nullopt;
    return ReadRegularFile(m_handles->file.get());
}

bool ProfileFile::Write(const std::string& bytes) const
{
    const Handles& h = *m_handles;
    if (bytes.size() > kMaxProfileFileSize)
        return false;
    if (!h.file)
        return h.openError == ENOENT && h.ReplaceWith(h.NewTemporary(0666), bytes);
    struct stat old {};
    if (fstat(h.file.get(), &old) != 0)
        return false;
    FileDescriptor temporary = old.st_nlink == 1 ? h.TemporaryLike(old) : FileDescriptor();
    return temporary ? h.ReplaceWith(std::move(temporary), bytes) : h.WriteOver(bytes);
}

void ProfileFile::Handles::RemoveTemporary() const
{
    unlinkat(folder.get(), TemporaryName().c_str(), 0);
}

// A new, empty temporary file, after removing one that a write killed on
// its way left behind.
FileDescriptor ProfileFile::Handles::NewTemporary(mode_t mode) const
{
    RemoveTemporary();
    return FileDescriptor(
        openat(folder.get(), TemporaryName().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
}

// A new temporary file with the owner, group and mode of old; none when it
// cannot have them.
FileDescriptor ProfileFile::Handles::TemporaryLike(const struct stat& old) const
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
bool ProfileFile::Handles::ReplaceWith(FileDescriptor temporary, const std::string& bytes) const
{
    if (!temporary)
        return false;
    const bool written = WriteFromStart(temporary.get(), bytes) && fsync(temporary.get()) == 0;
    if (temporary.Close() && written &&
        renameat(folder.get(), TemporaryName().c_str(), folder.get(), name.c_str()) == 0)
        return fsync(folder.get()) == 0;
    RemoveTemporary();
    return false;
}

// Writes bytes over the file's own: a crash on the way can leave a mix of
// old and new, but the file keeps its links, owner, group and mode.
bool ProfileFile::Handles::WriteOver(const std::string& bytes) const
{
    return WriteFromStart(file.get(), bytes) && ftruncate(file.get(), static_cast<off_t>(bytes.size())) == 0 &&
           fsync(file.get()) == 0;
}

void CreateProfileFileIfAbsent(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0)
        ::close(fd);
}
