#include "support/ScriptedDevice.h"

#include <poll.h>

#include <algorithm>
#include <chrono>

namespace {

constexpr uint32_t kProbeBaud = 4800;
constexpr uint8_t kBeacon = 0xFD;
constexpr uint8_t kFoundByte = 0xFE;
constexpr int kFoundReplyLength = 3;
constexpr int64_t kBeaconGapMs = 10;
// A host still listening this long after its found reply searches again.
constexpr int64_t kFoundQuietMs = 80;
// The host's bytes of one step follow each other within this gap. The host
// writes a word in separate writes; on a loaded machine its thread can wait
// a few milliseconds between them, and a burst split in two would put the
// script one reply ahead of the host.
constexpr int64_t kBurstGapMs = 10;
constexpr uint32_t kDelaysMs[4] = {0, 5, 30, 150};

int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

std::vector<ScriptedReply> DecodeScript(const uint8_t* data, std::size_t size)
{
    std::vector<ScriptedReply> script;
    std::size_t i = 0;
    while (i < size) {
        const uint8_t control = data[i++];
        ScriptedReply reply;
        reply.vanish = control & 0x80;
        reply.delayMs = kDelaysMs[(control >> 5) & 3];
        const std::size_t length = std::min<std::size_t>(control & 0x1F, size - i);
        reply.bytes.assign(data + i, data + i + length);
        i += length;
        script.push_back(std::move(reply));
        if (reply.vanish)
            break;
    }
    return script;
}

std::vector<uint8_t> EncodeScript(const std::vector<ScriptedReply>& script)
{
    std::vector<uint8_t> data;
    for (const ScriptedReply& reply : script) {
        const auto delay = std::find(std::begin(kDelaysMs), std::end(kDelaysMs), reply.delayMs);
        const auto delayCode = static_cast<uint8_t>(delay == std::end(kDelaysMs) ? 0 : delay - std::begin(kDelaysMs));
        const std::size_t length = std::min<std::size_t>(reply.bytes.size(), 0x1F);
        data.push_back(static_cast<uint8_t>(length | delayCode << 5 | (reply.vanish ? 0x80 : 0)));
        data.insert(data.end(), reply.bytes.begin(), reply.bytes.begin() + static_cast<std::ptrdiff_t>(length));
    }
    return data;
}

int Transcript::FirstReplyByteAfter(std::size_t pos) const
{
    for (const Sent& reply : sent)
        if (reply.hostCount > pos && !reply.bytes.empty())
            return reply.bytes.front();
    return -1;
}

std::vector<uint8_t> Transcript::Session(std::size_t i) const
{
    const std::size_t end = i + 1 < sessions.size() ? sessions[i + 1] : host.size();
    return {host.begin() + static_cast<std::ptrdiff_t>(sessions[i]), host.begin() + static_cast<std::ptrdiff_t>(end)};
}

ScriptedDevice::ScriptedDevice(std::vector<ScriptedReply> script) : m_script(std::move(script))
{
}

ScriptedDevice::~ScriptedDevice()
{
    Stop();
}

bool ScriptedDevice::Start(const std::string& linkPath)
{
    if (!m_line.Open(linkPath))
        return false;
    m_thread = std::thread([this] { Loop(); });
    return true;
}

void ScriptedDevice::Stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    m_line.Close();
}

void ScriptedDevice::Loop()
{
    while (!m_stop) {
        if (!m_line.IsOpen()) { // vanished: nothing more happens on this line
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        pollfd pfd{m_line.MasterFd(), POLLIN, 0};
        poll(&pfd, 1, 1);
        const uint32_t baud = m_line.BaudRate();
        if (baud == kProbeBaud && m_lastBaud != kProbeBaud) {
            // The host searches again: what it has not read would spoil its listening.
            m_searching = true;
            m_foundBytes = 0;
            m_foundAtMs = -1;
            m_burst = false;
            m_line.DropUnread();
        }
        m_lastBaud = baud;
        TakeHostBytes(baud);
        const int64_t now = NowMs();
        const bool quietAfterFound = m_foundAtMs >= 0 && now - m_foundAtMs < kFoundQuietMs;
        if (m_searching && baud == kProbeBaud && !quietAfterFound && now - m_lastBeaconMs >= kBeaconGapMs &&
            m_line.Unread() == 0) {
            m_line.Write(&kBeacon, 1);
            m_lastBeaconMs = now;
        }
        if (m_burst && baud != kProbeBaud && now - m_lastByteMs >= kBurstGapMs)
            Answer();
    }
}

// Bytes of the search (the found reply, which may still be read after the
// host has moved to the link baud rate) are taken apart from session bytes.
void ScriptedDevice::TakeHostBytes(uint32_t baud)
{
    uint8_t buffer[4096];
    while (const std::size_t count = m_line.Read(buffer, sizeof buffer)) {
        for (std::size_t i = 0; i < count; ++i) {
            const uint8_t byte = buffer[i];
            if (m_searching && byte == kFoundByte && m_foundBytes < kFoundReplyLength) {
                if (++m_foundBytes == kFoundReplyLength)
                    m_foundAtMs = NowMs();
                continue;
            }
            if (m_searching) {
                if (baud == kProbeBaud)
                    continue; // nothing else belongs to a search
                m_searching = false;
                m_transcript.sessions.push_back(m_transcript.host.size());
            }
            m_transcript.host.push_back(byte);
            m_burst = true;
            m_lastByteMs = NowMs();
        }
    }
}

void ScriptedDevice::Answer()
{
    m_burst = false;
    if (m_next >= m_script.size())
        return;
    const ScriptedReply& reply = m_script[m_next++];
    if (reply.vanish) {
        m_line.Close();
        return;
    }
    if (reply.delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(reply.delayMs));
    TakeHostBytes(m_line.BaudRate()); // so that the record says what had arrived when it went out
    m_line.Write(reply.bytes.data(), reply.bytes.size());
    m_transcript.sent.push_back({m_transcript.host.size(), reply.bytes});
}
