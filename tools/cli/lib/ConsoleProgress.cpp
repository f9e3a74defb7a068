#include "cli/lib/ConsoleProgress.h"

#include <algorithm>
#include <cstdio>
#include <utility>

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

// ---------------------------------------------------------------------------
// Sinks.

void StreamProgressSink::Show(const std::string& status)
{
    m_out << "\r\033[K" << status << std::flush;
    m_shown = true;
}

void StreamProgressSink::Print(const std::string& line)
{
    EndShown();
    m_out << line << '\n' << std::flush;
}

void StreamProgressSink::EndShown()
{
    if (m_shown)
        m_out << '\n' << std::flush;
    m_shown = false;
}

class ProgressBoard::BoardRow : public ProgressSink {
public:
    BoardRow(ProgressBoard& board, std::size_t row) : m_board(board), m_row(row) {}
    void Show(const std::string& status) override { m_board.Show(m_row, status); }
    void Print(const std::string& line) override { m_board.Print(m_row, line); }
    void EndShown() override {}

private:
    ProgressBoard& m_board;
    const std::size_t m_row;
};

std::unique_ptr<ProgressSink> ProgressBoard::Row(const std::string& port)
{
    const std::lock_guard lock(m_mutex);
    m_ports.push_back(port);
    m_statuses.emplace_back();
    return std::make_unique<BoardRow>(*this, m_ports.size() - 1);
}

void ProgressBoard::Show(std::size_t row, const std::string& status)
{
    const std::lock_guard lock(m_mutex);
    m_statuses[row] = status;
    if (m_drawnRows > 0)
        m_out << "\033[" << m_drawnRows << 'A';
    for (std::size_t i = 0; i < m_ports.size(); ++i)
        m_out << "\r\033[K" << m_ports[i] << ": " << m_statuses[i] << '\n';
    m_out << std::flush;
    m_drawnRows = m_ports.size();
}

void ProgressBoard::Print(std::size_t row, const std::string& line)
{
    if (m_terminal)
        return Show(row, line);
    const std::lock_guard lock(m_mutex);
    m_out << m_ports[row] << ": " << line << '\n' << std::flush;
}

// ---------------------------------------------------------------------------
// The progress of one download.

PartSizes PackagePartSizes(const CTesselDlg& dlg)
{
    return {dlg.m_nUiSize, dlg.m_nRdSize, dlg.m_nGpsSize, dlg.m_nSoundSize, dlg.m_nGpsDbSize};
}

ConsoleProgress::ConsoleProgress(std::unique_ptr<ProgressSink> sink, bool terminal, bool printMessages)
    : m_sink(std::move(sink)), m_terminal(terminal), m_printMessages(printMessages)
{
}

void ConsoleProgress::Observe(const ConsoleSession& session)
{
    const CConsoleWindow& wnd = session.wnd;
    if (!m_progress)
        m_progress.emplace(PackagePartSizes(session.dlg));
    const auto now = Clock::now();
    const char* previous = m_progress->Phase();
    if (const char* started = m_progress->Look({wnd.Text(IDC_PHASE_TEXT), wnd.rangeUpper, wnd.position})) {
        if (previous)
            Report(previous, "done", now);
        else
            m_start = now;
        Report(started, "started", now);
    } else if (m_progress->Phase() && !m_progress->Over()) {
        Tick(now);
    }
    if (wnd.messages.size() > m_seenMessages) {
        m_seenMessages = wnd.messages.size();
        if (m_progress->Over())
            EndRun(now);
        PrintNewMessages(wnd.messages);
    }
}

void ConsoleProgress::Finish(const std::vector<std::string>& messages)
{
    if (m_progress && m_progress->Over())
        EndRun(Clock::now());
    PrintNewMessages(messages);
    m_sink->EndShown();
}

namespace {

int Percent(double fraction)
{
    return static_cast<int>(fraction * 100);
}

// "[#########---------------------]  30%  UI  11.2 kB/s, 0:09 left"
std::string StatusLine(int percent, const char* phase, const std::string& detail)
{
    constexpr int kWidth = 30;
    const int filled = percent * kWidth / 100;
    char figure[8];
    std::snprintf(figure, sizeof figure, "%3d%%", percent);
    return "[" + std::string(filled, '#') + std::string(kWidth - filled, '-') + "] " + figure + "  " + phase +
           "  " + detail;
}

} // namespace

void ConsoleProgress::Tick(Clock::time_point now)
{
    // A terminal is redrawn when the figure changes and a few times a second
    // for the rate; plain lines come at most once a second.
    const int percent = Percent(m_progress->Fraction());
    const auto pause = m_terminal ? std::chrono::milliseconds(200) : std::chrono::milliseconds(1000);
    const bool due = now - m_lastShown >= pause;
    if (m_terminal ? (due || percent != m_lastPercent) : (due && percent != m_lastPercent))
        Report(m_progress->Phase(), RateAndTimeLeft(now), now);
}

void ConsoleProgress::Report(const char* phase, const std::string& detail, Clock::time_point now)
{
    const int percent = Percent(m_progress->Fraction());
    m_lastShown = now;
    m_lastPercent = percent;
    if (m_terminal)
        m_sink->Show(StatusLine(percent, phase, detail));
    else
        m_sink->Print(std::to_string(percent) + "% " + phase + " " + detail);
}

void ConsoleProgress::EndRun(Clock::time_point now)
{
    if (m_ended)
        return;
    m_ended = true;
    const bool completed = m_progress->Fraction() >= 1;
    Report(m_progress->Phase(), std::string(completed ? "done" : "stopped") + ", " + RateAndTimeLeft(now), now);
    m_sink->EndShown();
}

std::string ConsoleProgress::RateAndTimeLeft(Clock::time_point now) const
{
    const double seconds = std::chrono::duration<double>(now - m_start).count();
    const double rate = seconds > 0 ? double(m_progress->BytesSent()) / seconds : 0;
    if (m_ended)
        return FormatRate(rate) + " in " + FormatDuration(seconds);
    const double left = double(m_progress->TotalBytes()) * (1 - m_progress->Fraction());
    return FormatRate(rate) + ", " + FormatDuration(rate > 0 && seconds >= 0.5 ? left / rate : -1) + " left";
}

void ConsoleProgress::PrintNewMessages(const std::vector<std::string>& messages)
{
    if (!m_printMessages)
        return;
    for (; m_printedMessages < messages.size(); ++m_printedMessages)
        m_sink->Print(ReadableText(messages[m_printedMessages]));
}
