#pragma once
// A line and a device search that answer from a script: no pseudo-terminal
// and no clock. Each read takes the next scripted answer whole (an empty
// answer, or none left, is a time-out), and every byte written is kept, with
// the searches, opens, closes and purges marked in between. What an answer
// holds beyond the bytes its read asked for waits until the line's next
// read, drain or purge, which drops it; ReadWaiting takes it (marked
// "<waiting>").
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include "serial/DeviceSearch.h"
#include "serial/SerialLine.h"

class ScriptedLine : public ISerialLine, public IDeviceSearch {
public:
    // One read: what the host did since the read before, and the answer it took.
    struct Step {
        std::string host;
        std::string reply;
        bool operator==(const Step&) const = default;
        friend void PrintTo(const Step& step, std::ostream* os)
        {
            *os << "{host " << testing::PrintToString(step.host) << ", reply " << testing::PrintToString(step.reply)
                << "}";
        }
    };

    explicit ScriptedLine(std::deque<std::string> answers) : m_answers(std::move(answers)) {}

    LineError Open(const std::string&, uint32_t baud) override
    {
        m_log += "<open " + std::to_string(baud) + ">";
        return LineError::None;
    }
    void Close() override { m_log += "<close>"; }
    ReadResult ReadByte(uint32_t limitMs, uint8_t* byte) override { return ReadBytes(limitMs, byte, 1); }
    ReadResult ReadBytes(uint32_t, uint8_t* buf, uint32_t count) override
    {
        std::string answer;
        if (!m_answers.empty()) {
            answer = m_answers.front();
            m_answers.pop_front();
        } else {
            m_pastScript = true;
        }
        m_steps.push_back({m_log.substr(m_stepStart), answer});
        m_stepStart = m_log.size();
        const size_t taken = std::min<size_t>(answer.size(), count);
        std::copy_n(answer.begin(), taken, buf);
        m_waiting = answer.substr(taken);
        if (taken == 0)
            return {0, Lost() ? LineError::PortGone : LineError::TimedOut};
        return {static_cast<uint32_t>(taken), LineError::None};
    }
    void DiscardInputFor(uint32_t) override { m_waiting.clear(); }
    uint32_t ReadWaiting(uint8_t* buf, uint32_t count) override
    {
        const size_t taken = std::min<size_t>(m_waiting.size(), count);
        if (taken == 0)
            return 0;
        std::copy_n(m_waiting.begin(), taken, buf);
        m_waiting.erase(0, taken);
        m_log += "<waiting>";
        return static_cast<uint32_t>(taken);
    }
    WriteResult WriteByte(uint8_t byte) override
    {
        m_log += static_cast<char>(byte);
        ++m_written;
        return {1, LineError::None};
    }
    WriteResult WriteBytes(const uint8_t* buf, uint32_t count) override
    {
        m_log.append(reinterpret_cast<const char*>(buf), count);
        m_written += count;
        return {count, LineError::None};
    }
    void Purge() override
    {
        m_waiting.clear();
        m_log += "<purge>";
    }
    bool Lost() const override { return m_hangsUpAtEnd && m_pastScript; }
    SearchResult Find(uint8_t, uint32_t, int) override
    {
        m_log += "<search>";
        return m_found ? SearchResult{SearchError::None, m_port} : SearchResult{SearchError::NotFound, {}};
    }
    std::string LastPort() const override { return m_port; }
    std::vector<std::string> ListPorts() const override { return {m_port}; }
    bool PortPresent(const std::string& port) const override { return port == m_port && m_portPresent; }
    void ReleaseClaim() override {}

    // The reads so far, and what the host did after the last of them.
    const std::vector<Step>& Steps() const { return m_steps; }
    std::string SinceLastRead() const { return m_log.substr(m_stepStart); }

    bool m_found = true;
    // The port's driver hangs it up once the script is read (a cable pulled),
    // while its path is still there.
    bool m_hangsUpAtEnd = false;
    std::string m_port = "scripted";
    // Whether the port is there (no file stands for it); false as when its
    // adapter has been pulled.
    bool m_portPresent = true;
    std::string m_log;     // what the host did, bytes and steps in order
    uint64_t m_written = 0; // bytes written
    std::deque<std::string> m_answers;

private:
    std::vector<Step> m_steps;
    size_t m_stepStart = 0;
    std::string m_waiting;
    bool m_pastScript = false;
};
