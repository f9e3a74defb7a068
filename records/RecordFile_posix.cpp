#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "records/RecordFileSystem.h"

namespace {

std::string Problem(const std::string& path)
{
    return "cannot write the record file " + path + ": " + std::strerror(errno);
}

// Whether the file's last byte is a line end; an empty file counts as one.
bool EndsWithLineEnd(int fd)
{
    const off_t end = lseek(fd, 0, SEEK_END);
    char last = '\n';
    return end <= 0 || pread(fd, &last, 1, end - 1) != 1 || last == '\n';
}

bool WriteAll(int fd, const std::string& bytes)
{
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Flushes the folder that holds path to disk, so that a file just made there
// is found after a power loss.
bool FlushFolderOf(const std::string& path)
{
    const std::string::size_type slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool flushed = fsync(fd) == 0;
    close(fd);
    return flushed;
}

} // namespace

std::string AppendToRecordFile(const std::string& path, const std::string& bytes)
{
    struct stat existing {};
    const bool made = stat(path.c_str(), &existing) != 0;
    const int fd = open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return Problem(path);
    if (made && !FlushFolderOf(path)) {
        close(fd);
        return Problem(path);
    }
    std::string problem;
    if (flock(fd, LOCK_EX) != 0) {
        problem = Problem(path);
    } else if (!bytes.empty()) {
        const std::string line = EndsWithLineEnd(fd) ? bytes : "\n" + bytes;
        if (!WriteAll(fd, line) || fsync(fd) != 0)
            problem = Problem(path);
    }
    close(fd); // also lets go of the lock
    return problem;
}
