// The modelled USB-serial adapter, driven with moments of its own: what
// reaches the host at once and what waits for the latency timer's tick.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "devsim/lib/PtyLine.h"
#include "devsim/lib/SimDevice.h"
#include "devsim/lib/Wire.h"

namespace {

using devsim::Bytes;
using devsim::kMillis;
using devsim::Nanos;

constexpr uint8_t kAck = 0x06, kNak = 0x15;

TEST(Adapter, TheEventCharacterReleasesWhatIsHeldExceptAsTheFirstByte)
{
    const std::filesystem::path link =
        std::filesystem::temp_directory_path() / ("fw-adapter-" + std::to_string(getpid()));
    struct Row {
        const char* name;
        int eventChar;
        Bytes reply;
        int atOnce; // bytes that reach the host before the tick
    };
    const Row rows[] = {
        {"no event character: a lone ACK waits", -1, {kAck}, 0},
        {"no event character: the erase bytes wait", -1, {kNak, kNak, kAck}, 0},
        {"a lone ACK is the first byte held and waits", kAck, {kAck}, 0},
        {"an ACK after other bytes releases them all", kAck, {kNak, kNak, kAck}, 3},
        {"what follows the last event character waits", kAck, {kNak, kAck, 'R'}, 2},
        {"another event character leaves the ACK waiting", 'Y', {kNak, kAck}, 0},
    };
    constexpr Nanos kTick = 16 * kMillis;
    const Nanos justAfterATick = 1000 * kTick + 1;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        devsim::PtyLine line;
        ASSERT_TRUE(line.Open(link.string()));
        devsim::Received received;
        devsim::Wire wire(received);
        wire.SetAdapterLatency(16);
        wire.SetAdapterEventChar(row.eventChar);

        wire.Send(row.reply, justAfterATick, 0, 0);
        wire.Flush(justAfterATick, line);
        EXPECT_EQ(received.bytesOut, static_cast<uint64_t>(row.atOnce));
        wire.Flush(justAfterATick - 1 + kTick, line);
        EXPECT_EQ(received.bytesOut, row.reply.size()) << "the tick releases the rest";
        line.Close();
    }
}

} // namespace
