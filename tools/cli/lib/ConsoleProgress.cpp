#include "cli/lib/ConsoleProgress.h"

#include <algorithm>
#include <cstdio>

ConsoleProgress::ConsoleProgress(std::ostream& out, bool terminal, bool printMessages)
    : m_out(out), m_terminal(terminal), m_printMessages(printMessages)
{
}

std::string PlainText(const std::string& text)
{
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            plain += text[i];
    return plain;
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
        m_out << PlainText(messages[m_printedMessages]) << '\n';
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
