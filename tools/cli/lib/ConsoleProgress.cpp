#include "cli/lib/ConsoleProgress.h"

#include <algorithm>
#include <cstdio>

ConsoleProgress::ConsoleProgress(std::ostream& out, bool terminal, bool printMessages)
    : m_out(out), m_terminal(terminal), m_printMessages(printMessages)
{
}

namespace {

// True for a line written with a space after every character ("D O W N"):
// no two characters but spaces stand side by side.
bool IsLetterSpaced(const std::string& line)
{
    if (line.size() < 3)
        return false;
    for (std::size_t i = 1; i < line.size(); ++i)
        if (line[i] != ' ' && line[i - 1] != ' ')
            return false;
    return true;
}

// Drops the single spaces between the letters; a longer gap is one space.
std::string CloseUpLetters(const std::string& line)
{
    std::string closed;
    for (std::size_t i = 0; i < line.size();) {
        if (line[i] != ' ') {
            closed += line[i++];
            continue;
        }
        const std::size_t gap = line.find_first_not_of(' ', i);
        if (gap == std::string::npos)
            break;
        if (gap - i > 1)
            closed += ' ';
        i = gap;
    }
    return closed;
}

std::string Trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(' ') - first + 1);
}

} // namespace

std::string ReadableText(const std::string& text)
{
    std::vector<std::string> lines;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    const bool spaced =
        std::any_of(lines.begin(), lines.end(), [](const std::string& line) { return IsLetterSpaced(Trimmed(line)); });
    std::string readable;
    for (const auto& line : lines) {
        if (!spaced)
            readable += (readable.empty() && &line == &lines.front() ? "" : "\n") + line;
        else if (const std::string words = CloseUpLetters(Trimmed(line)); !words.empty())
            readable += (readable.empty() ? "" : " ") + (IsLetterSpaced(Trimmed(line)) ? words : Trimmed(line));
    }
    return readable;
}

void ConsoleProgress::Observe(const CConsoleWindow& wnd)
{
    PrintNewMessages(wnd.messages);
    const int range = wnd.rangeUpper;
    const int pos = wnd.position;
    const int percent = range > 0 ? std::clamp(pos * 100 / range, 0, 100) : 0;
    const std::string phase = wnd.Text(IDC_PHASE_TEXT);
    if (m_terminal) {
        DrawBar(percent, phase, pos);
        return;
    }
    const auto now = Clock::now();
    if ((percent == m_lastPercent && phase == m_lastPhase) || now - m_lastLine < std::chrono::seconds(1))
        return;
    m_lastLine = now;
    m_lastPercent = percent;
    m_lastPhase = phase;
    PrintLine(percent, phase);
}

void ConsoleProgress::Finish(const std::vector<std::string>& messages)
{
    PrintNewMessages(messages);
    EndBar();
}

void ConsoleProgress::PrintNewMessages(const std::vector<std::string>& messages)
{
    if (!m_printMessages || m_printedMessages >= messages.size())
        return;
    EndBar();
    for (; m_printedMessages < messages.size(); ++m_printedMessages)
        m_out << ReadableText(messages[m_printedMessages]) << '\n';
    m_out << std::flush;
}

void ConsoleProgress::DrawBar(int percent, const std::string& phase, int pos)
{
    // Redrawn when the percentage or phase changes, and a few times a second
    // for the rate.
    const auto now = Clock::now();
    if (percent == m_lastPercent && phase == m_lastPhase && now - m_lastLine < std::chrono::milliseconds(200))
        return;
    m_lastLine = now;
    m_lastPercent = percent;
    m_lastPhase = phase;
    constexpr int kWidth = 30;
    const double seconds = std::chrono::duration<double>(now - m_start).count();
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.1f blk/s", seconds > 0 ? pos / seconds : 0.0);
    const int filled = percent * kWidth / 100;
    const std::string bar = "[" + std::string(filled, '#') + std::string(kWidth - filled, '-') + "] " +
                            std::to_string(percent) + "%  " + phase + "  " + rate;
    if (bar == m_lastBar)
        return;
    m_lastBar = bar;
    m_out << "\r\033[K" << bar << std::flush;
    m_barShown = true;
}

void ConsoleProgress::PrintLine(int percent, const std::string& phase)
{
    m_out << percent << '%' << (phase.empty() ? "" : " " + phase) << '\n' << std::flush;
}

void ConsoleProgress::EndBar()
{
    if (!m_barShown)
        return;
    m_out << '\n';
    m_barShown = false;
    m_lastBar.clear();
}
