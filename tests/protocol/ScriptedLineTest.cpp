/*
 * Runs the protocol code against a scripted line, which serves as both the line and the device
 * search. The answers handed to the constructor are taken one per read, and the tests then check
 * either the log of host actions or the versions and reason that come back. A script must
 * therefore list its answers in the order the host reads them.
 */
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "ScriptedLine.h"
#include "protocol/Link.h"
#include "protocol/VersionQuery.h"

// Exchanges pinned byte by byte on a scripted line: no pseudo-terminal and no
// clock.
namespace {

const std::string kAck = "\x06";
const std::string kNak = "\x15";

TEST(ScriptedLine, QueryExchangeWritesEachByteOfTheConvention)
{
    // One answer for each read: handshake, command, data, echo and END. The data is little-endian:
    // 3a 15 34 01 is 0x0134153a, or 20190522.
    ScriptedLine line({"SYN", "DAT", std::string("\x3a\x15\x34\x01", 4), kAck, kAck});
    uint8_t date[4] = {};

    ASSERT_TRUE(QueryExchange(line, line, "VBD", date, sizeof date, 100));

    EXPECT_EQ(line.m_log, "<search><open 115200>SYN<purge>VBD" + kAck + std::string("\x3a\x15\x34\x01", 4) + "END");
    EXPECT_EQ(DateWordText(date), "20190522");
}

TEST(ScriptedLine, VersionQuerySaysWhichStepOfTheUiQueryFailed)
{
    struct Row {
        const char* name;
        bool found;
        std::deque<std::string> answers;
        std::string reason;
    };
    // A script that runs out gives time-outs. VersionZero needs the explicit length 2, since its
    // leading zero byte would otherwise end the string.
    const Row rows[] = {
        {"NotFound", false, {}, "UIV: device not found"},
        {"NoSyn", true, {""}, "UIV: no answer to SYN"},
        {"RefusedCommand", true, {"SYN", "NAK", "SYN", "NAK"}, "UIV: no DAT reply"},
        {"EchoNotTaken",
         true,
         {"SYN", "DAT", "\x05\x0c", kNak, "SYN", "DAT", "\x05\x0c", kNak},
         "UIV: echo not acknowledged"},
        {"VersionZero", true, {"SYN", "DAT", std::string("\x00\x0c", 2), kAck, kAck}, "UIV: version 0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedLine line(row.answers);
        line.m_found = row.found;

        const DeviceVersions versions = QueryDeviceVersions(line, line);

        EXPECT_FALSE(versions.connected);
        EXPECT_EQ(versions.reason, row.reason);
    }
}

// The model sits above the low ten bits: 05 04 is 0x0405, 1 * 1024 + 5.
TEST(ScriptedLine, VersionQueryOfAModelWithoutGpsAsksForNoGpsVersionOrDate)
{
    // UI 5 on model 1 (KZT3), then RD 6.
    ScriptedLine line({"SYN", "DAT", "\x05\x04", kAck, kAck, "SYN", "DAT", "\x06\x04", kAck, kAck});

    const DeviceVersions versions = QueryDeviceVersions(line, line);

    ASSERT_TRUE(versions.connected);
    EXPECT_EQ(versions.Model(), 1);
    ASSERT_TRUE(versions.rd);
    EXPECT_EQ(versions.rd->version, 6);
    EXPECT_FALSE(versions.gpsQueried);
    EXPECT_EQ(line.m_log.find("VSF"), std::string::npos);
    EXPECT_EQ(line.m_log.find("VBD"), std::string::npos);
}

} // namespace
