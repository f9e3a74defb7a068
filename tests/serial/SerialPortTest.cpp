/*
 * Runs CSerialPort against a PtyLine, whose Path is opened as the port while Send, ReceiveUpTo and
 * Vanish play the device at the far end. The tests follow a port through its life: opening it,
 * holding it alone, putting the line settings back, reading against a time limit, writing and
 * purging. Each test makes its own line and port, so no state passes from one to the next. Where
 * the moment a byte arrives matters, a thread sends it, and that thread has to be joined before
 * the line it uses goes away.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <chrono>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "PtyLine.h"
#include "serial/DeviceSearch.h"
#include "serial/SerialPort.h"

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes ToBytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

std::string ToText(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// The cast cuts off fractions, so 199.9 ms counts as 199. The lower bounds in the read tests
// therefore sit one millisecond under the limit they check.
std::chrono::milliseconds Elapsed(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since);
}

} // namespace

TEST(SerialPortOpen, ResultsAndLineSettings)
{
    PtyLine line;
    // Both the returned result and LastOpenError are checked. A refused rate is no system error,
    // so that row expects errno 0 although its path could be opened.
    struct Case {
        const char* name;
        std::string path;
        uint32_t baud;
        LineError result;
        int openErrno;
    } const cases[] = {
        {"missing path", "/dev/flashwright-no-such-port", 4800, LineError::CannotOpen, ENOENT},
        {"not a terminal", "/dev/null", 4800, LineError::CannotOpen, ENOTTY},
        {"baud 0", line.Path(), 0, LineError::NoBaudRate, 0},
        {"probe rate", line.Path(), 4800, LineError::None, 0},
        {"working rate", line.Path(), 115200, LineError::None, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CSerialPort port;
        EXPECT_EQ(port.Open(c.path, c.baud), c.result);
        EXPECT_EQ(port.LastOpenError(), c.openErrno);
        if (c.result == LineError::CannotOpen) {
            EXPECT_FALSE(port.IsOpen());
        }
        if (c.result == LineError::None) {
            // Read while the port is still open, because closing puts the former settings back.
            const termios tio = line.HostSettings();
            // Knows just the two rates of the rows that succeed; a row with a third rate needs
            // this expression extended.
            EXPECT_EQ(cfgetospeed(&tio), c.baud == 4800 ? B4800 : B115200);
            // Eight data bits, then no parity, one stop bit and no hardware flow control.
            EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
            EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
            // Without these flags the terminal layer hands bytes over unchanged: ICANON would hold
            // input back until a line end, ISIG would turn 0x03 into a signal, ICRNL would turn
            // 0x0D into 0x0A and IXON would swallow 0x11 and 0x13.
            EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
            EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL), 0u);
            EXPECT_EQ(tio.c_oflag & OPOST, 0u);
        }
        // Closing twice must do no harm, also after an Open that failed.
        port.Close();
        port.Close();
        EXPECT_FALSE(port.IsOpen());
    }
}

// A held port is refused to a second object in this process and to another process, and it is free
// again as soon as the holder closes it.
TEST(SerialPortOpen, IsExclusiveUntilClosed)
{
    PtyLine line;
    CSerialPort first;
    CSerialPort second;
    ASSERT_EQ(first.Open(line.Path(), 115200), LineError::None);

    EXPECT_EQ(second.Open(line.Path(), 115200), LineError::InUse);
    EXPECT_FALSE(second.IsOpen());
    // EBUSY is what opening a terminal in exclusive mode gives, EWOULDBLOCK what a lock taken
    // without waiting gives. Either one tells that the port is held.
    EXPECT_TRUE(second.LastOpenError() == EBUSY || second.LastOpenError() == EWOULDBLOCK)
        << second.LastOpenError();

    // The child inherits a copy of the descriptor that first holds, but its own Open of the path
    // must still be refused.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CSerialPort other;
        // The result travels to the parent as the exit status, of which eight bits arrive, so
        // LineError values must stay below 256. _exit skips the cleanup at exit, so the child does
        // not flush the test output it copied from the parent.
        _exit(static_cast<int>(other.Open(line.Path(), 115200)));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(LineError::InUse)) << "another process opened a port held open";

    first.Close();
    // The object whose Open was refused can be used again. The roles then turn round, and first is
    // the one shut out.
    EXPECT_EQ(second.Open(line.Path(), 115200), LineError::None);
    EXPECT_EQ(first.Open(line.Path(), 115200), LineError::InUse);
}

// A terminal program's port (cooked, 9600 baud) that the program opens, the
// device search included, is left as it was found, whichever way it closes.
TEST(SerialPortClose, LeavesTheLineSettingsAsFound)
{
    constexpr uint8_t kBeacon = 0xFD;
    // Each row uses the port in its own way; the settings are compared after use returns. An
    // ASSERT inside a row leaves just the lambda, so the device thread is still stopped and
    // joined.
    struct Row {
        const char* name;
        bool deviceBeacons;
        std::function<void(CSerialPort& port, const std::string& path)> use;
    };
    const Row rows[] = {
        {"open and close", false, [](CSerialPort& port, const std::string& path) {
             ASSERT_EQ(port.Open(path, 115200), LineError::None);
             port.Close();
         }},
        {"closed with the object", false, [](CSerialPort&, const std::string& path) {
             // Has no Close of its own: the destructor at the end of the lambda must put the
             // settings back.
             CSerialPort other;
             ASSERT_EQ(other.Open(path, 115200), LineError::None);
         }},
        {"probe that hears nothing", false, [](CSerialPort& port, const std::string& path) {
             // Nothing closes the port after this call, and port outlives the comparison, so the
             // probe itself has to restore the settings before it returns.
             EXPECT_FALSE(HearsBeacon(port, path, kBeacon, 4800, 1));
         }},
        {"search that finds the device", true, [](CSerialPort& port, const std::string& path) {
             DeviceSearch search(port);
             // Replaces the list of ports so that the search meets this one line and not the
             // serial ports of the machine that runs the test.
             search.SetPortListSource([path] { return std::vector<std::string>{path}; });
             EXPECT_TRUE(search.Find(kBeacon, 4800, 3).Found());
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PtyLine line;
        termios found = line.HostSettings();
        found.c_iflag |= ICRNL | IXON;
        found.c_oflag |= OPOST | ONLCR;
        found.c_lflag |= ICANON | ECHO | ISIG;
        cfsetispeed(&found, B9600);
        cfsetospeed(&found, B9600);
        line.SetHostSettings(found);
        // Read back after setting, so that the comparison is with what the terminal really holds,
        // not with what was asked for.
        found = line.HostSettings();
        std::atomic<bool> stop{false};
        // Repeats the beacon every 10 ms, since the search may start to listen at any moment. In
        // rows where the device is silent the loop ends at once, and the join below has nothing to
        // wait for.
        std::thread device([&] {
            while (row.deviceBeacons && !stop) {
                line.Send({kBeacon});
                std::this_thread::sleep_for(10ms);
            }
        });
        CSerialPort port;

        row.use(port, line.Path());

        // The thread sends through line, so it must have ended before line is destroyed.
        // Destroying a std::thread that is not joined would also end the whole program.
        stop = true;
        device.join();
        EXPECT_EQ(SettingsText(line.HostSettings()), SettingsText(found));
    }
}

// With a limit of 0 both kinds of read give up even when a byte is waiting, and that byte stays
// for a later read.
TEST(SerialPortRead, LimitZeroReadsNothing)
{
    PtyLine line;
    CSerialPort port;
    ASSERT_EQ(port.Open(line.Path(), 115200), LineError::None);
    line.Send({'Z'});
    // Makes sure the byte has arrived, so that the refusals below come from the limit and not from
    // an empty line.
    ASSERT_TRUE(line.WaitHostInput(2s));

    uint8_t byte = 0x20;
    EXPECT_FALSE(port.ReadByte(0, &byte));
    uint8_t buf[3] = {0x20, 0x20, 0x20};
    EXPECT_FALSE(port.ReadBytes(0, buf, 3));
    EXPECT_EQ(byte, 0x20);
    // The three places still hold the 0x20 they started with, which reads as three blanks.
    EXPECT_EQ(ToText(Bytes(buf, buf + 3)), "   ");

    // Proves that the reads with limit 0 did not take the byte and drop it.
    ASSERT_TRUE(port.ReadByte(1000, &byte));
    EXPECT_EQ(byte, 'Z');
}

// What has come is taken at once, and nothing more is waited for.
TEST(SerialPortRead, ReadWaitingTakesOnlyWhatHasCome)
{
    PtyLine line;
    CSerialPort port;
    uint8_t buf[4] = {};
    EXPECT_EQ(port.ReadWaiting(buf, sizeof buf), 0u) << "no port open";
    ASSERT_EQ(port.Open(line.Path(), 115200), LineError::None);
    EXPECT_EQ(port.ReadWaiting(buf, sizeof buf), 0u);
    line.Send({0x06, 0x06});
    ASSERT_TRUE(line.WaitHostInput(2s));

    uint8_t byte = 0;
    // Takes the first of the two bytes. The call after it offers room for four and must return
    // with the single byte left.
    ASSERT_TRUE(port.ReadByte(1000, &byte));
    ASSERT_EQ(port.ReadWaiting(buf, sizeof buf), 1u);
    EXPECT_EQ(buf[0], 0x06);
    EXPECT_EQ(port.ReadWaiting(buf, sizeof buf), 0u);
}

TEST(SerialPortRead, NothingArrivingWaitsOutTheLimit)
{
    PtyLine line;
    CSerialPort port;
    ASSERT_EQ(port.Open(line.Path(), 115200), LineError::None);

    // The starting value shows whether a read that timed out wrote into the caller's byte.
    uint8_t byte = 0x20;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(port.ReadByte(200, &byte));
    EXPECT_GE(Elapsed(start), 199ms);
    EXPECT_EQ(byte, 0x20);

    uint8_t buf[3] = {1, 2, 3};
    start = std::chrono::steady_clock::now();
    EXPECT_FALSE(port.ReadBytes(300, buf, 3));
    EXPECT_GE(Elapsed(start), 299ms);
    EXPECT_EQ(Bytes(buf, buf + 3), (Bytes{1, 2, 3}));
}

// A read ends when all bytes came or more than 50 ms passed after a byte; the
// places of the buffer that the read did not reach keep their contents.
TEST(SerialPortRead, OneReadTakesWhatCameBeforeTheGap)
{
    // The delay counts from the piece before it, not from the start of the read.
    struct Piece {
        std::chrono::milliseconds delay;
        std::string bytes;
    };
    // The same buffer serves both reads and is not cleared between them, so the second text shows
    // what the first left. In the late tail row the first read gives "AB " and C then lands on A,
    // which makes "CB ". In the last row D and E replace A and B, and the C of "ABC" stays, which
    // makes "DEC".
    struct Case {
        const char* name;
        std::vector<Piece> device;
        std::string firstRead;
        uint32_t firstGot;      // the bytes the first read says came
        std::string secondRead; // empty: no second read expected
        uint32_t secondGot = 0;
    } const cases[] = {
        {"whole reply", {{0ms, "ABC"}}, "ABC", 3, ""},
        {"first byte only", {{0ms, "A"}}, "A  ", 1, ""},
        {"late tail comes in the next read", {{0ms, "AB"}, {400ms, "C"}}, "AB ", 2, "CB ", 1},
        {"more than asked stays for the next read", {{0ms, "ABCDE"}}, "ABC", 3, "DEC", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PtyLine line;
        CSerialPort port;
        ASSERT_EQ(port.Open(line.Path(), 115200), LineError::None);
        // Starts after Open has succeeded, so the bytes meet a port that is already set up.
        std::thread device([&] {
            for (const auto& piece : c.device) {
                std::this_thread::sleep_for(piece.delay);
                line.Send(ToBytes(piece.bytes));
            }
        });
        uint8_t buf[3] = {0x20, 0x20, 0x20};
        const auto start = std::chrono::steady_clock::now();
        const ReadResult first = port.ReadBytes(3000, buf, 3);
        const auto firstTook = Elapsed(start);
        // Fewer bytes than asked for is no error: the count tells how many came and the code stays
        // None.
        EXPECT_EQ(first, (ReadResult{c.firstGot, LineError::None}));
        EXPECT_EQ(ToText(Bytes(buf, buf + 3)), c.firstRead);
        EXPECT_LT(firstTook, 1500ms) << "the read should end at the gap, not at the limit";
        if (!c.secondRead.empty()) {
            // For the late tail this read begins while the device may still be sleeping; its limit
            // of 3000 ms leaves ample room for the 400 ms delay.
            EXPECT_EQ(port.ReadBytes(3000, buf, 3), (ReadResult{c.secondGot, LineError::None}));
            EXPECT_EQ(ToText(Bytes(buf, buf + 3)), c.secondRead);
        }
        device.join();
    }
}

// A long read would last 10 * 100 + 50 ms; the gap after the last byte ends it
// much sooner.
TEST(SerialPortRead, LongReadEndsAtTheGap)
{
    PtyLine line;
    CSerialPort port;
    ASSERT_EQ(port.Open(line.Path(), 115200), LineError::None);
    line.Send(ToBytes("AB"));
    std::vector<uint8_t> buf(100, 0x20);
    const auto start = std::chrono::steady_clock::now();
    // Two bytes of a hundred still count as success when the result is used as a truth value.
    EXPECT_TRUE(port.ReadBytes(3000, buf.data(), 100));
    // Lies between the 50 ms gap and the 1050 ms of the long read, with room for a slow machine on
    // both sides.
    EXPECT_LT(Elapsed(start), 700ms);
    EXPECT_EQ(ToText(Bytes(buf.begin(), buf.begin() + 3)), "AB ");
}

// Closed ports must not spin: the wait blocks, so the thread uses almost no
// CPU while the wall clock runs through the limit.
TEST(SerialPortRead, ClosedPortWaitsWithoutSpinning)
{
    struct Case {
        const char* name;
        bool opened;
        bool manyBytes;
    } const cases[] = {
        {"never opened, one byte", false, false},
        {"closed, run of bytes", true, true},
    };
    constexpr uint32_t kLimitMs = 400;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PtyLine line;
        CSerialPort port;
        if (c.opened) {
            ASSERT_EQ(port.Open(line.Path(), 115200), LineError::None);
            port.Close();
        }

        uint8_t buf[4] = {9, 9, 9, 9};
        // Starts as a result that the check below refuses, so the test cannot pass unless the call
        // stores its own.
        ReadResult got{1, LineError::None};
        const CallCost cost = MeasureCall([&] {
            got = c.manyBytes ? port.ReadBytes(kLimitMs, buf, 4) : port.ReadByte(kLimitMs, buf);
        });
        // The closed port reports NotOpen, yet only after the limit has passed, as the wall time
        // shows. The processor time shows how it waited.
        EXPECT_EQ(got, (ReadResult{0, LineError::NotOpen}));
        EXPECT_EQ(Bytes(buf, buf + 4), (Bytes{9, 9, 9, 9}));
        EXPECT_GE(cost.wall, std::chrono::milliseconds(kLimitMs - 1));
        EXPECT_LT(cost.cpu, 50ms) << "wall " << cost.wall.count() << " ms";
        // A port that was closed or never opened is not a lost one; the next test shows when Lost
        // becomes true.
        EXPECT_FALSE(port.Lost());
    }
}

// A port that goes away while open (a cable pulled: the driver hangs the tty
// up) fails the read at once and says it is lost, until it is opened again.
TEST(SerialPortRead, VanishedPortFailsAtOnceAsLost)
{
    constexpr uint32_t kLimitMs = 60000;
    for (const bool manyBytes : {false, true}) {
        SCOPED_TRACE(manyBytes ? "run of bytes" : "one byte");
        PtyLine line;
        // A second line to open afterwards, because the first one is gone for good once it has
        // vanished.
        PtyLine other;
        CSerialPort port;
        ASSERT_EQ(port.Open(line.Path(), 115200), LineError::None);
        line.Vanish();

        uint8_t buf[4] = {9, 9, 9, 9};
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(manyBytes ? port.ReadBytes(kLimitMs, buf, 4) : port.ReadByte(kLimitMs, buf),
                  (ReadResult{0, LineError::PortGone}));
        // Half of the 60 s limit is a generous bound: it tells failing at once from waiting to the
        // end, even on a busy machine.
        EXPECT_LT(Elapsed(start), std::chrono::milliseconds(kLimitMs / 2)) << "waited out the limit";
        EXPECT_EQ(Bytes(buf, buf + 4), (Bytes{9, 9, 9, 9}));
        EXPECT_TRUE(port.Lost());

        // Opens without a Close in between, so Open itself must let go of the dead port and clear
        // the lost state.
        ASSERT_EQ(port.Open(other.Path(), 115200), LineError::None);
        EXPECT_FALSE(port.Lost());
    }
}

TEST(SerialPortWrite, ResultCodes)
{
    PtyLine line;
    CSerialPort port;
    // Multiplying by 7 modulo 256 runs through all 256 byte values before repeating (index 37
    // gives 259, stored as 3), so the block holds each value twice. A byte that the terminal layer
    // changed or swallowed would show in the comparison below.
    const Bytes block = [] {
        Bytes b(512);
        for (size_t i = 0; i < b.size(); ++i)
            b[i] = static_cast<uint8_t>(i * 7);
        return b;
    }();

    EXPECT_EQ(port.WriteByte(0x06), (WriteResult{0, LineError::NotOpen}));
    EXPECT_EQ(port.WriteBytes(block.data(), 512), (WriteResult{0, LineError::NotOpen}));

    ASSERT_EQ(port.Open(line.Path(), 115200), LineError::None);
    EXPECT_EQ(port.WriteBytes(block.data(), 512), (WriteResult{512, LineError::None}));
    EXPECT_EQ(port.WriteByte(0x06), (WriteResult{1, LineError::None}));
    // Counts that once stood for failures are counts like any other.
    EXPECT_EQ(port.WriteBytes(block.data(), 4), (WriteResult{4, LineError::None}));
    EXPECT_EQ(port.WriteBytes(block.data(), 5), (WriteResult{5, LineError::None}));
    // Writing zero bytes counts as NothingWritten, not as a success with count 0.
    EXPECT_EQ(port.WriteBytes(block.data(), 0), (WriteResult{0, LineError::NothingWritten}));
    // What the device must have got, in the order written: 512 + 1 + 4 + 5 = 522 bytes. The
    // refused calls before Open must have added nothing.
    Bytes expected = block;
    expected.push_back(0x06);
    expected.insert(expected.end(), block.begin(), block.begin() + 4);
    expected.insert(expected.end(), block.begin(), block.begin() + 5);
    EXPECT_EQ(line.ReceiveUpTo(expected.size(), 3s), expected);

    line.Vanish();
    // On a vanished line a write reports NothingWritten, where a read reports PortGone. NotOpen
    // comes back only after Close.
    EXPECT_EQ(port.WriteByte(0x06), (WriteResult{0, LineError::NothingWritten}));
    port.Close();
    EXPECT_EQ(port.WriteByte(0x06), (WriteResult{0, LineError::NotOpen}));
}

// The exchanges purge right after the found reply and after acknowledgements;
// the device must still get every one of those bytes, also when the port is
// closed and opened again right away.
TEST(SerialPortPurge, KeepsBytesAlreadyWritten)
{
    PtyLine line;
    CSerialPort port;
    const Bytes round = {0xFE, 0xFE, 0xFE, 0x06};
    constexpr int kRounds = 300;
    for (int i = 0; i < kRounds; ++i) {
        ASSERT_EQ(port.Open(line.Path(), 115200), LineError::None);
        port.WriteByte(round[0]);
        port.WriteByte(round[1]);
        port.WriteByte(round[2]);
        // Closes right behind the written bytes, so Close must let them go out and not discard
        // them.
        port.Close();
        ASSERT_EQ(port.Open(line.Path(), 115200), LineError::None);
        port.WriteByte(round[3]);
        // The purge follows the write directly: it may drop input that is waiting, but not this
        // byte.
        port.Purge();
        port.Close();
    }
    Bytes expected;
    for (int i = 0; i < kRounds; ++i)
        expected.insert(expected.end(), round.begin(), round.end());
    // Compares all 300 rounds of four bytes, 1200 in all, so a single byte lost or out of place
    // fails the test.
    EXPECT_EQ(line.ReceiveUpTo(expected.size(), 5s), expected);
}

TEST(SerialPortPurge, DiscardsPendingInput)
{
    PtyLine line;
    CSerialPort port;
    ASSERT_EQ(port.Open(line.Path(), 115200), LineError::None);
    line.Send({'X', 'Y'});
    // Without this wait the bytes could arrive after the purge, and the read below would find
    // them.
    ASSERT_TRUE(line.WaitHostInput(2s));
    port.Purge();
    uint8_t byte = 0;
    EXPECT_FALSE(port.ReadByte(100, &byte)) << "stale byte " << int(byte);
}
