// Port claims as UUCP lock files (see PortClaim.h).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "serial/PortClaim.h"
#include "serial/PortClaimSystem.h"

namespace fs = std::filesystem;

namespace {

// /var/lock, or the folder FLASHWRIGHT_LOCK_FOLDER names.
std::string& LockFolder()
{
    static std::string folder = [] {
        const char* named = std::getenv("FLASHWRIGHT_LOCK_FOLDER");
        return std::string(named && *named ? named : "/var/lock");
    }();
    return folder;
}

// The process id a lock file names (ten ASCII digits and a newline, leading
// blanks allowed); nothing when it cannot be read or names none.
std::optional<pid_t> LockOwner(const std::string& lockPath)
{
    const int fd = open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    char text[32] = {};
    const ssize_t length = read(fd, text, sizeof text - 1);
    close(fd);
    if (length <= 0)
        return std::nullopt;
    char* end = nullptr;
    const long pid = std::strtol(text, &end, 10);
    if (end == text || pid <= 0)
        return std::nullopt;
    return static_cast<pid_t>(pid);
}

bool Alive(pid_t pid)
{
    return kill(pid, 0) == 0 || errno == EPERM;
}

// Makes the lock file whole at once: written under a name of this process's
// own, then linked to the lock's name, which fails when that is there.
// Sets errno when it fails.
bool MakeLockFile(const std::string& lockPath)
{
    static std::atomic<unsigned> serial{0};
    const std::string temporary =
        fs::path(lockPath).parent_path() / ("LTMP." + std::to_string(getpid()) + "." + std::to_string(serial++));
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(getpid()));
    const bool written = write(fd, text, length) == length;
    fchmod(fd, 0644); // readable by every program that honours the lock, whatever the umask
    close(fd);
    const bool linked = written && link(temporary.c_str(), lockPath.c_str()) == 0;
    const int error = written ? errno : EIO;
    unlink(temporary.c_str());
    errno = error;
    return linked;
}

} // namespace

std::string SetPortLockFolder(const std::string& folder)
{
    return std::exchange(LockFolder(), folder);
}

std::string ClaimKey(const std::string& port)
{
    std::error_code error;
    const fs::path node = fs::canonical(port, error);
    if (error || node.filename().empty())
        return {};
    return (fs::path(LockFolder()) / ("LCK.." + node.filename().string())).string();
}

std::optional<SystemClaim> TakeSystemClaim(const std::string& key)
{
    if (access(fs::path(key).parent_path().c_str(), W_OK) != 0)
        return SystemClaim{}; // no lock can be made here: the exclusive open alone guards the port
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (MakeLockFile(key))
            return SystemClaim{.locked = true};
        if (errno != EEXIST)
            return SystemClaim{};
        const std::optional<pid_t> owner = LockOwner(key);
        if (owner && *owner == getpid())
            return SystemClaim{.locked = true};
        if (owner && Alive(*owner))
            return std::nullopt;
        unlink(key.c_str()); // stale: its process has gone
    }
    return std::nullopt;
}

void DropSystemClaim(const std::string& key, const SystemClaim& claim)
{
    if (claim.locked && LockOwner(key) == getpid())
        unlink(key.c_str());
}

bool SystemClaimHeldElsewhere(const std::string& key)
{
    const std::optional<pid_t> owner = LockOwner(key);
    return owner && *owner != getpid() && Alive(*owner);
}
