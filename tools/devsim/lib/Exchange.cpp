/*
 * Feeds the host's bytes one at a time to the expectation now set, a number of bytes or a word,
 * and runs its handler when it is met. The handler sets the next expectation, and so the exchange
 * moves on. Replies go through Send, which works out their delay and hands them to the Link with
 * the fault for that step.
 */
#include "devsim/lib/Exchange.h"

#include <cstring>

#include "devsim/lib/HostLimits.h"

namespace devsim {

Bytes Word(const char* word)
{
    return Bytes(word, word + std::strlen(word));
}

Bytes Le16(uint16_t value)
{
    // Low byte first, whatever the machine's own order: 0x1234 becomes 34 12.
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
}

Bytes Le32(uint32_t value)
{
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 24)};
}

uint16_t Le16Value(const uint8_t* bytes)
{
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

uint32_t Le32Value(const uint8_t* bytes)
{
    // The top byte is made unsigned before the shift, since 0x80 or more shifted by 24 as an int
    // would reach the sign bit.
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

void Exchange::OnByte(uint8_t byte)
{
    if (!m_word.empty()) {
        m_buffer.push_back(byte);
        // The buffer slides along the last bytes, so "EEND" still matches "END" once its first E
        // has dropped out.
        if (m_buffer.size() > m_word.size())
            m_buffer.erase(m_buffer.begin());
        if (m_buffer != Bytes(m_word.begin(), m_word.end()))
            return;
        m_link.Keep().commands.push_back(m_word);
        m_word.clear();
        m_buffer.clear();
        WordHandler then = std::move(m_onWord);
        then();
        return;
    }
    if (!m_then)
        return; // nothing expected: the byte is ignored
    m_buffer.push_back(byte);
    if (m_buffer.size() < m_count)
        return;
    Bytes bytes = std::move(m_buffer);
    m_buffer.clear();
    // Moved out before it runs, because the handler may set a new expectation and so overwrite
    // m_then.
    BytesHandler then = std::move(m_then);
    m_then = nullptr;
    then(bytes);
}

void Exchange::Expect(size_t count, BytesHandler then)
{
    // OnByte looks at m_word first, so a word left here would keep the count from being used.
    m_word.clear();
    m_buffer.clear();
    m_count = count;
    m_then = std::move(then);
}

void Exchange::ExpectByte(ByteHandler then)
{
    Expect(1, [then = std::move(then)](const Bytes& bytes) { then(bytes[0]); });
}

void Exchange::ExpectWord(const char* word, WordHandler then)
{
    m_then = nullptr;
    m_buffer.clear();
    m_word = word;
    m_onWord = std::move(then);
}

void Exchange::ExpectEnd()
{
    ExpectWord("END", [this] {
        // The exchange finishes even when the ACK was spoiled or late, but it then does not count
        // as completed.
        if (ReplyAck(Step::End))
            Completed();
        Finish();
    });
}

std::optional<FaultKind> Exchange::TakeFault(Step step, int index)
{
    return m_link.TakeFault(m_command, step, index);
}

Bytes Exchange::Send(Step step, const Bytes& reply, std::optional<FaultKind> fault)
{
    return m_link.Send(reply, fault, ReplyDelay(m_link.DeviceConfig(), m_command, step, reply.size(), fault));
}

Bytes Exchange::Reply(Step step, const Bytes& reply, int index)
{
    return Send(step, reply, TakeFault(step, index));
}

bool Exchange::ReplyAck(Step step, int index)
{
    const std::optional<FaultKind> fault = TakeFault(step, index);
    // An ACK that comes after the host gave up waiting takes nothing.
    return Send(step, {kAck}, fault) == Bytes{kAck} && fault != FaultKind::Late;
}

} // namespace devsim
