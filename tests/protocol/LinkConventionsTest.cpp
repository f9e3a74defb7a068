#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "protocol/Link.h"
#include "serial/SerialPort.h"

// The exchange conventions, byte for byte: the test plays the device on the
// master side of a pseudo-terminal whose slave the host's port has open.
namespace {

class PtyPeer {
public:
    PtyPeer()
    {
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0)
            return;
        termios raw{};
        tcgetattr(m_master, &raw);
        cfmakeraw(&raw);
        tcsetattr(m_master, TCSANOW, &raw);
        m_slavePath = ptsname(m_master);
    }
    ~PtyPeer()
    {
        if (m_master >= 0)
            close(m_master);
    }

    const std::string& SlavePath() const { return m_slavePath; }

    // The device's bytes, waiting in the host's input.
    void Reply(const std::string& bytes)
    {
        ASSERT_EQ(write(m_master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }

    // Everything the host has written so far (its writes have reached the
    // line when they return).
    std::string Written()
    {
        std::string bytes;
        char buf[64];
        pollfd pfd{m_master, POLLIN, 0};
        while (poll(&pfd, 1, 0) == 1 && (pfd.revents & POLLIN)) {
            const ssize_t n = read(m_master, buf, sizeof buf);
            if (n <= 0)
                break;
            bytes.append(buf, size_t(n));
        }
        return bytes;
    }

private:
    int m_master = -1;
    std::string m_slavePath;
};

const std::string kAckByte(1, char(kAck));
const std::string kNakByte(1, char(kNak));

struct LinkCase {
    const char* name;
    std::string reply; // what the device has sent when the host reads
    bool succeeds;
    std::string written; // every byte the host writes, in order
};

// Runs one helper against a line holding the device's reply.
template <typename Step> void RunCases(const std::vector<LinkCase>& cases, Step step)
{
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PtyPeer peer;
        ASSERT_FALSE(peer.SlavePath().empty());
        CSerialPort port;
        ASSERT_EQ(port.Open(peer.SlavePath(), kLinkBaud), LineError::None);
        peer.Reply(c.reply);
        EXPECT_EQ(step(port), c.succeeds);
        EXPECT_EQ(peer.Written(), c.written);
    }
}

TEST(LinkConventions, HandshakeSendsSynAndWantsItBackWhole)
{
    RunCases({{"Echoed", "SYN", true, "SYN"},
              {"CutShort", "SY", false, "SYN"},
              {"OtherWord", "SYX", false, "SYN"},
              {"Silent", "", false, "SYN"}},
             [](CSerialPort& port) { return Handshake(port, 100); });
}

TEST(LinkConventions, CommandAnswerIsAcceptedWithAckRefusedWithNak)
{
    struct Row {
        const char* name;
        std::string reply;
        Answer answer;
        std::string written;
    };
    const Row rows[] = {
        {"Expected", "DAT", Answer::Accepted, kAckByte},
        {"OtherWord", "DAX", Answer::Refused, kNakByte},
        {"CutShort", "DA", Answer::Refused, kNakByte},
        {"Nothing", "", Answer::Missing, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PtyPeer peer;
        CSerialPort port;
        ASSERT_EQ(port.Open(peer.SlavePath(), kLinkBaud), LineError::None);
        peer.Reply(row.reply);
        EXPECT_EQ(ReadCommandAnswer(port, 100, "DAT"), row.answer);
        EXPECT_EQ(peer.Written(), row.written);
    }
}

TEST(LinkConventions, EndWantsAck)
{
    RunCases({{"Ack", kAckByte, true, "END"},
              {"Nak", kNakByte, false, "END"},
              {"Blank", " ", false, "END"},
              {"Silent", "", false, "END"}},
             [](CSerialPort& port) { return EndExchange(port, 100); });
}

} // namespace
