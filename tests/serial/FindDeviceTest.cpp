#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <memory>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "PtyLine.h"
#include "serial/DeviceSearch.h"
#include "serial/PortClaim.h"
#include "serial/SerialPort.h"

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr uint8_t kBeacon = 0xFD;
// What the host has to write, once, to the port where it found the beacon.
const Bytes kFoundReply = {0xFE, 0xFE, 0xFE};

enum class Peer {
    Silent,  // nothing attached that speaks
    Noisy,   // sends bytes all the time, never the beacon
    Device,  // sends the beacon every 10 ms
};

// The far ends of several lines, driven by one thread. Bytes that reach a
// line are checked afterwards by reading its master.
class Peers {
public:
    explicit Peers(const std::vector<Peer>& kinds)
    {
        for (Peer kind : kinds) {
            m_kinds.push_back(kind);
            m_lines.push_back(std::make_unique<PtyLine>());
        }
        // Started last, when both vectors are complete: Run reads them without a lock, and they
        // don't change afterwards.
        m_thread = std::thread([this] { Run(); });
    }
    ~Peers()
    {
        // The thread uses the lines, so it has to end before they are destroyed; destroying a
        // thread that was not joined would also end the program.
        m_stop = true;
        m_thread.join();
    }

    size_t Count() const { return m_lines.size(); }
    PtyLine& Line(size_t i) { return *m_lines[i]; }
    std::vector<std::string> Paths() const
    {
        std::vector<std::string> paths;
        for (const auto& line : m_lines)
            paths.push_back(line->Path());
        return paths;
    }

private:
    void Run()
    {
        // Holds the beacon's neighbours 0xFC and 0xFE but not 0xFD itself, so a search that took a
        // near match would wrongly stop at a Noisy port.
        static const uint8_t kNoise[] = {0x55, 0xFC, 0xFE, 0x00, 0xFF, 0x7D};
        for (size_t tick = 0; !m_stop; ++tick) {
            for (size_t i = 0; i < m_lines.size(); ++i) {
                const uint8_t byte = m_kinds[i] == Peer::Device ? kBeacon : kNoise[tick % sizeof kNoise];
                // A full input queue on the host side only drops the byte.
                if (m_kinds[i] != Peer::Silent)
                    (void)!write(m_lines[i]->Master(), &byte, 1);
            }
            std::this_thread::sleep_for(10ms);
        }
    }

    std::vector<Peer> m_kinds;
    std::vector<std::unique_ptr<PtyLine>> m_lines;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Both lie below zero so that they can't be mistaken for an index into the ports.
constexpr int kNone = -1;
constexpr int kStale = -2;

} // namespace

TEST(FindDevice, EmptyListGivesNoPortsWithoutPause)
{
    // A path that can't be opened still makes a list, so the result is NotFound; NoPorts is the
    // answer to an empty list.
    std::vector<std::string> list = {"/dev/flashwright-no-such-port"};
    CSerialPort port;
    DeviceSearch search(port);
    // Captured by reference, so the clear() below changes what the next Find sees.
    search.SetPortListSource([&] { return list; });
    EXPECT_EQ(search.Find(kBeacon, 4800, 1).error, SearchError::NotFound);
    EXPECT_EQ(search.PortList(), list);

    list.clear();
    // The quickest of several calls, so that a loaded machine cannot make a
    // call without the 100 ms pause look like one with it.
    auto quickest = std::chrono::milliseconds::max();
    for (int i = 0; i < 5; ++i) {
        const CallCost cost =
            MeasureCall([&] { EXPECT_EQ(search.Find(kBeacon, 4800, 1).error, SearchError::NoPorts); });
        quickest = std::min(quickest, cost.wall);
    }
    EXPECT_TRUE(search.PortList().empty()) << "the list is rebuilt on every call";
    EXPECT_LT(quickest, 90ms);
    EXPECT_FALSE(port.IsOpen());
    EXPECT_TRUE(search.LastPort().empty());
}

TEST(FindDevice, SearchesLastPortThenList)
{
    struct Case {
        const char* name;
        std::vector<Peer> ports;
        int lastPort;      // index into ports, kNone or kStale
        int tries;
        SearchError result;
        int foundPort;     // index of the port expected as the last port afterwards, or kNone
        // Which ports the host opened at all. In "last port is tried first" both ports have a
        // device, and {false, true} shows that the search began at index 1 and stopped there.
        std::vector<bool> opened;
    } const cases[] = {
        {"first search scans the list", {Peer::Silent, Peer::Device}, kNone, 3, SearchError::None, 1, {true, true}},
        {"last port is tried first", {Peer::Device, Peer::Device}, 1, 3, SearchError::None, 1, {false, true}},
        {"device moved to another port", {Peer::Device, Peer::Silent}, 1, 3, SearchError::None, 0, {true, true}},
        {"last port vanished", {Peer::Silent, Peer::Device}, kStale, 3, SearchError::None, 1, {true, true}},
        {"other bytes are passed over", {Peer::Noisy, Peer::Device}, kNone, 3, SearchError::None, 1, {true, true}},
        {"only other bytes", {Peer::Noisy, Peer::Noisy}, kNone, 3, SearchError::NotFound, kNone, {true, true}},
        {"silent device", {Peer::Silent, Peer::Silent, Peer::Silent}, kNone, 1, SearchError::NotFound, kNone,
         {true, true, true}},
    };
    const std::string stalePath = "/dev/flashwright-gone";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the search, whose callback refers to it, so that it is destroyed after
        // the search.
        Peers peers(c.ports);
        CSerialPort port;
        DeviceSearch search(port);
        search.SetPortListSource([&] { return peers.Paths(); });
        if (c.lastPort == kStale)
            search.SetLastPort(stalePath);
        else if (c.lastPort != kNone)
            search.SetLastPort(peers.Paths()[c.lastPort]);

        const SearchResult result = search.Find(kBeacon, 4800, c.tries);
        EXPECT_EQ(result.error, c.result);
        EXPECT_EQ(search.PortList(), peers.Paths());
        if (c.foundPort != kNone) {
            EXPECT_EQ(search.LastPort(), peers.Paths()[c.foundPort]);
            EXPECT_EQ(result.port, peers.Paths()[c.foundPort]);
            // The search only names the port; a caller that wants to talk to the device opens it
            // again.
            EXPECT_FALSE(port.IsOpen());
            uint8_t byte = 0;
            EXPECT_FALSE(port.ReadByte(50, &byte)) << "the port stays closed after a success";
        } else {
            EXPECT_EQ(search.LastPort(), c.lastPort == kStale ? stalePath : "");
            EXPECT_EQ(result.port, "");
        }
        for (size_t i = 0; i < peers.Count(); ++i) {
            SCOPED_TRACE("port " + std::to_string(i));
            // The found reply is the only thing the host ever writes in a search.
            const bool found = static_cast<int>(i) == c.foundPort;
            // A found port gets up to 2000 ms for its three bytes; the others are expected to stay
            // empty, so 100 ms will do. The further 50 ms below would bring out a fourth byte.
            Bytes got = peers.Line(i).ReceiveUpTo(kFoundReply.size(), found ? 2000ms : 100ms);
            const Bytes more = peers.Line(i).ReceiveFor(50ms);
            got.insert(got.end(), more.begin(), more.end());
            EXPECT_EQ(got, found ? kFoundReply : Bytes{});
            EXPECT_EQ(peers.Line(i).HostOpened(), c.opened[i]);
        }
    }
}

namespace {

// A folder of lock files of its own, in place of /var/lock, for one test.
class LockFolder {
public:
    LockFolder()
    {
        char pattern[] = "/tmp/fw-locks-XXXXXX";
        m_path = mkdtemp(pattern) ? pattern : "";
        m_before = SetPortLockFolder(m_path);
    }
    ~LockFolder()
    {
        SetPortLockFolder(m_before);
        std::error_code error;
        std::filesystem::remove_all(m_path, error);
    }
    const std::string& Path() const { return m_path; }
    // The lock file of the port, as terminal programs name it.
    std::string LockOf(const std::string& port) const
    {
        return m_path + "/LCK.." + std::filesystem::canonical(port).filename().string();
    }

private:
    std::string m_path;
    std::string m_before;
};

std::string Slurped(const std::string& path)
{
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteLock(const std::string& path, pid_t pid)
{
    std::ofstream(path) << std::setw(10) << pid << '\n';
}

std::string LockText(pid_t pid)
{
    std::ostringstream text;
    text << std::setw(10) << pid << '\n';
    return text.str();
}

} // namespace

// The port where the device is found is claimed with a UUCP lock file until
// the claim is let go; a port another live program has locked is in use, and
// the search passes it over without a byte; a lock whose program has gone is
// taken over.
TEST(FindDevice, ClaimsThePortFoundAndHonoursOtherProgramsLocks)
{
    enum class Lock { None, OtherProgram, Stale, NoFolder };
    const struct {
        const char* name;
        Lock lock;
        bool found;
    } cases[] = {
        {"no lock", Lock::None, true},
        {"locked by a live program", Lock::OtherProgram, false},
        {"lock of a program that has gone", Lock::Stale, true},
        {"no lock folder", Lock::NoFolder, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LockFolder folder;
        Peers peers({Peer::Device});
        const std::string path = peers.Paths()[0];
        const std::string lock = folder.LockOf(path);
        const pid_t other = fork(); // a program that lives until killed, or has gone
        if (other == 0) {
            pause();
            _exit(0);
        }
        ASSERT_GT(other, 0);
        if (c.lock != Lock::OtherProgram) {
            kill(other, SIGKILL);
            waitpid(other, nullptr, 0);
        }
        if (c.lock == Lock::OtherProgram || c.lock == Lock::Stale)
            WriteLock(lock, other);
        if (c.lock == Lock::NoFolder)
            std::filesystem::remove_all(folder.Path());
        CSerialPort port;
        DeviceSearch search(port);
        search.SetPortListSource([&] { return peers.Paths(); });

        EXPECT_EQ(port.Open(path, 4800) == LineError::InUse, !c.found);
        port.Close();
        const SearchResult result = search.Find(kBeacon, 4800, 3);

        EXPECT_EQ(result.Found(), c.found);
        EXPECT_EQ(search.PortsInUse(), c.found ? std::vector<std::string>{} : std::vector<std::string>{path});
        EXPECT_EQ(peers.Line(0).ReceiveUpTo(kFoundReply.size(), c.found ? 2000ms : 100ms),
                  c.found ? kFoundReply : Bytes{});
        if (c.lock == Lock::NoFolder) {
            EXPECT_FALSE(std::filesystem::exists(folder.Path()));
        } else {
            EXPECT_EQ(Slurped(lock), LockText(c.found ? getpid() : other));
        }
        search.ReleaseClaim();
        EXPECT_EQ(std::filesystem::exists(lock), c.lock == Lock::OtherProgram) << "the claim ends with its release";
        if (c.lock == Lock::OtherProgram) {
            kill(other, SIGKILL);
            waitpid(other, nullptr, 0);
        }
    }
}
