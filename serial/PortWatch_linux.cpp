#include "serial/PortWatchSignals.h"

#include <algorithm>
#include <array>
#include <climits>
#include <filesystem>
#include <libudev.h>
#include <poll.h>
#include <set>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// udev's news of terminals added and removed. Where no udev serves (a
// container) the monitor is not made, or made and silent: the looks again
// still see the ports.
class UdevTerminalMonitor {
public:
    UdevTerminalMonitor()
    {
        m_udev = udev_new();
        if (m_udev)
            m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
        if (m_monitor && (udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "tty", nullptr) < 0 ||
                          udev_monitor_enable_receiving(m_monitor) < 0)) {
            udev_monitor_unref(m_monitor);
            m_monitor = nullptr;
        }
    }
    ~UdevTerminalMonitor()
    {
        if (m_monitor)
            udev_monitor_unref(m_monitor);
        if (m_udev)
            udev_unref(m_udev);
    }
    UdevTerminalMonitor(const UdevTerminalMonitor&) = delete;
    UdevTerminalMonitor& operator=(const UdevTerminalMonitor&) = delete;

    int Fd() const { return m_monitor ? udev_monitor_get_fd(m_monitor) : -1; }
    // Takes the news waiting (the socket does not block).
    void Drain()
    {
        while (udev_device* device = udev_monitor_receive_device(m_monitor))
            udev_device_unref(device);
    }

private:
    udev* m_udev = nullptr;
    udev_monitor* m_monitor = nullptr;
};

// The nearest folder that exists, from folder up.
fs::path NearestExistingFolder(fs::path folder)
{
    std::error_code error;
    while (!fs::is_directory(folder, error) && folder.has_relative_path())
        folder = folder.parent_path();
    return folder;
}

// inotify's news of names made, removed, moved or changed in the folders that
// hold the watched paths. A folder not made yet is watched through its
// nearest existing parent until it is there.
class FolderNotices {
public:
    explicit FolderNotices(const std::vector<std::string>& paths) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        std::error_code error;
        for (const std::string& path : paths)
            m_folders.insert(fs::absolute(path, error).parent_path());
        if (paths.empty())
            m_folders.insert("/dev");
        Arm();
    }
    ~FolderNotices()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    FolderNotices(const FolderNotices&) = delete;
    FolderNotices& operator=(const FolderNotices&) = delete;

    int Fd() const { return m_fd; }
    void Drain()
    {
        alignas(inotify_event) std::array<char, 4096> events;
        while (read(m_fd, events.data(), events.size()) > 0) {
        }
    }
    // Watches the nearest existing folder of each, and no longer those that
    // are no longer nearest (a folder made since, or gone).
    void Arm()
    {
        if (m_fd < 0)
            return;
        std::set<int> watches;
        for (const fs::path& folder : m_folders) {
            const int watch = inotify_add_watch(m_fd, NearestExistingFolder(folder).c_str(), kNews);
            if (watch >= 0)
                watches.insert(watch);
        }
        for (int old : m_watches)
            if (!watches.count(old))
                inotify_rm_watch(m_fd, old);
        m_watches = std::move(watches);
    }

private:
    static constexpr uint32_t kNews = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB;
    const int m_fd;
    std::set<fs::path> m_folders;
    std::set<int> m_watches;
};

// A wait polls udev's monitor, the folders' notices and the wake together,
// and looks again at least every lookAgain.
class NoticeSignals final : public PortWatch::Signals {
public:
    NoticeSignals(const std::vector<std::string>& paths, int wakeFd, std::chrono::milliseconds lookAgain)
        : m_wakeFd(wakeFd), m_folders(paths), m_lookAgain(lookAgain)
    {
    }
    ~NoticeSignals() override { close(m_wakeFd); }

    void Wait(std::chrono::milliseconds limit) override
    {
        std::array<pollfd, 3> fds{{{m_wakeFd, POLLIN, 0}, {m_udev.Fd(), POLLIN, 0}, {m_folders.Fd(), POLLIN, 0}}};
        const auto wait = std::clamp<std::chrono::milliseconds::rep>(std::min(limit, m_lookAgain).count(), 0, INT_MAX);
        if (poll(fds.data(), fds.size(), static_cast<int>(wait)) > 0) {
            if (fds[0].revents & POLLIN) {
                uint64_t count = 0;
                [[maybe_unused]] const ssize_t taken = read(m_wakeFd, &count, sizeof count);
            }
            if (fds[1].revents & POLLIN)
                m_udev.Drain();
            if (fds[2].revents & POLLIN)
                m_folders.Drain();
        }
        m_folders.Arm();
    }
    void Wake() override
    {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(m_wakeFd, &one, sizeof one);
    }

private:
    const int m_wakeFd;
    UdevTerminalMonitor m_udev;
    FolderNotices m_folders;
    const std::chrono::milliseconds m_lookAgain;
};

} // namespace

std::unique_ptr<PortWatch::Signals> PortWatch::Signals::Make(const std::vector<std::string>& paths,
                                                             const PortWatchOptions& options)
{
    const int wakeFd = options.systemNotices ? eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC) : -1;
    if (wakeFd < 0)
        return MakeLookAgainSignals(options.lookAgain);
    return std::make_unique<NoticeSignals>(paths, wakeFd, options.lookAgain);
}
