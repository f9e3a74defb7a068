/*
 * Turns the states of a running download into progress text and writes it to a stream.
 * ConsoleProgress::Observe passes each state through RunPace::Look, then reports a device wait, a
 * phase change or a tick, and Report hands the text to the sink as a status line to redraw or a
 * plain line. StreamProgressSink writes for one device, while the rows taken from a ProgressBoard
 * share its stream, its mutex and its count of drawn rows. Finish comes last: it ends the run's
 * line and prints the messages left over.
 */
#include "cli/lib/ConsoleProgress.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {

// The last column is left free: some terminals wrap as soon as it is written.
std::size_t LineWidth(int terminalFd)
{
    return TerminalColumns(terminalFd) - 1;
}

} // namespace

std::size_t StreamProgressSink::Width() const
{
    return LineWidth(m_terminalFd);
}

void StreamProgressSink::Show(const std::string& status)
{
    // Erasing to the end of the line keeps the tail of a longer earlier status from showing behind
    // a shorter one.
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

// Forwards one device's output to the board under its row index. It holds a reference, so the
// board must outlive its rows. EndShown does nothing because each redraw already leaves the cursor
// below the last row.
class ProgressBoard::BoardRow : public ProgressSink {
public:
    BoardRow(ProgressBoard& board, std::size_t row) : m_board(board), m_row(row) {}
    std::size_t Width() const override { return m_board.Width(m_row); }
    void Show(const std::string& status) override { m_board.Show(m_row, status); }
    void Print(const std::string& line) override { m_board.Print(m_row, line); }
    void EndShown() override {}

private:
    ProgressBoard& m_board;
    const std::size_t m_row;
};

std::unique_ptr<ProgressSink> ProgressBoard::Row(const std::string& port)
{
    // Ports and statuses grow together under the lock, so one index fits both. Rows are never
    // removed, which keeps the indexes already handed out valid.
    const std::lock_guard lock(m_mutex);
    m_ports.push_back(port);
    m_statuses.emplace_back();
    return std::make_unique<BoardRow>(*this, m_ports.size() - 1);
}

std::size_t ProgressBoard::Width(std::size_t row)
{
    const std::lock_guard lock(m_mutex);
    // The 2 is for ": ". With 80 columns and port "COM3", 79 - 6 leaves 73 characters. A prefix
    // wider than the line gives 0, as the unsigned subtraction would wrap.
    const std::size_t prefix = m_ports[row].size() + 2;
    const std::size_t width = LineWidth(m_terminalFd);
    return width > prefix ? width - prefix : 0;
}

void ProgressBoard::Show(std::size_t row, const std::string& status)
{
    const std::lock_guard lock(m_mutex);
    m_statuses[row] = status;
    // Goes up by the rows drawn last time, not by the rows there are now. If a third row was taken
    // after two were drawn, the cursor goes up 2, three rows are written and the next redraw goes
    // up 3.
    if (m_drawnRows > 0)
        m_out << "\033[" << m_drawnRows << 'A';
    // A row that would wrap moves every row below it: rows drawn for a wider
    // terminal are cut.
    const std::size_t width = LineWidth(m_terminalFd);
    for (std::size_t i = 0; i < m_ports.size(); ++i)
        m_out << "\r\033[K" << (m_ports[i] + ": " + m_statuses[i]).substr(0, width) << '\n';
    m_out << std::flush;
    m_drawnRows = m_ports.size();
}

void ProgressBoard::Print(std::size_t row, const std::string& line)
{
    // Show takes the same non-recursive mutex, so this must return before the lock below is taken.
    if (m_terminalFd >= 0)
        return Show(row, line);
    const std::lock_guard lock(m_mutex);
    m_out << m_ports[row] << ": " << line << '\n' << std::flush;
}

// ---------------------------------------------------------------------------
// The progress of one download.

const char* RunPace::Look(const DownloadState& state, Clock::time_point now)
{
    // The weights of the phases come from the first state's sizes; sizes in later states are not
    // looked at.
    if (!m_progress)
        m_progress.emplace(state.sizes);
    const char* started = m_progress->Look(state.bar);
    if (m_progress->Phase() && !m_progress->Over())
        m_rate.Add(now, state.bytesWritten);
    return started;
}

std::optional<RunPace::Pace> RunPace::Current() const
{
    const std::optional<double> rate = m_rate.Rate();
    if (!rate || !m_progress)
        return std::nullopt;
    // The unfinished share of the total, in bytes: 200,000 bytes at 0.75 leave 50,000, which is 5
    // s at 10,000 B/s. Rate() yields no value rather than zero, so the division holds.
    const double left = double(m_progress->TotalBytes()) * (1 - m_progress->Fraction());
    return Pace{*rate, left / *rate};
}

ConsoleProgress::ConsoleProgress(std::unique_ptr<ProgressSink> sink, bool terminal, bool printMessages,
                                 std::function<Clock::time_point()> now)
    : m_sink(std::move(sink)), m_terminal(terminal), m_printMessages(printMessages), m_now(std::move(now))
{
}

void ConsoleProgress::Observe(const DownloadState& state)
{
    const auto now = m_now();
    // Read before Look, which may move on to the next phase; the old name is still needed for its
    // "done" line.
    const char* previous = m_pace.Progress() ? m_pace.Progress()->Phase() : nullptr;
    const char* started = m_pace.Look(state, now);
    if (!m_ended)
        m_lastBytes = state.bytesWritten;
    // The first phase sets the base of the mean rate, so bytes written before it do not count.
    if (started && !previous) {
        m_start = now;
        m_startBytes = m_lastBytes;
    }
    if (state.bar.deviceWaits > m_seenWaits) {
        m_seenWaits = state.bar.deviceWaits;
        ReportWait(state.bar.deviceWaitLimit, now);
    } else if (started) {
        if (previous)
            Report(previous, "done", {}, now);
        Report(started, "started", {}, now);
    } else if (Progress().Phase() && !Progress().Over()) {
        Tick(now);
    }
    // Counted apart from m_printedMessages: a message box after the run must bring out the end
    // line even when the messages themselves are not printed here.
    if (state.plainMessages.size() > m_seenMessages) {
        m_seenMessages = state.plainMessages.size();
        if (Progress().Over())
            EndRun(now);
        PrintNewMessages(state.plainMessages);
    }
}

void ConsoleProgress::Finish(const std::vector<std::string>& messages)
{
    // Without an earlier Observe there is no progress object, and Progress() would dereference
    // null.
    if (m_pace.Progress() && Progress().Over())
        EndRun(m_now());
    PrintNewMessages(messages);
    m_sink->EndShown();
}

namespace {

int Percent(double fraction)
{
    // Cuts rather than rounds, so 0.999 shows 99% and 100% waits for the whole run.
    return static_cast<int>(fraction * 100);
}

// " 30%"
std::string PercentFigure(int percent)
{
    char figure[8];
    std::snprintf(figure, sizeof figure, "%3d%%", percent);
    return figure;
}

std::string Bar(int percent, std::size_t width)
{
    // 30% of a 30-wide bar fills 9. The percentage must lie within 0 to 100, or the count of
    // dashes wraps.
    const std::size_t filled = static_cast<std::size_t>(percent) * width / 100;
    return "[" + std::string(filled, '#') + std::string(width - filled, '-') + "] ";
}

// "done, 11.1 kB/s in 0:34", "done", "11.2 kB/s, 0:09 left"
std::string Detail(const std::string& state, const std::string& figures)
{
    return state.empty() || figures.empty() ? state + figures : state + ", " + figures;
}

// "text", or "first  text" (two spaces apart) when there is a first part.
std::string Spaced(const std::string& first, const std::string& text)
{
    return text.empty() ? first : first + "  " + text;
}

} // namespace

std::string DeviceWaitText(std::chrono::milliseconds limit)
{
    // Rounds up to whole seconds: 1500 ms reads "2 s".
    return "waiting up to " + std::to_string((limit.count() + 999) / 1000) + " s for the device to come back";
}

std::string StatusLine(int percent, const std::string& phase, const std::string& state, const std::string& figures,
                       std::size_t width)
{
    constexpr std::size_t kFullBar = 30, kShortestBar = 10, kBarFrame = 3; // "[", "] "
    const std::string start = PercentFigure(percent) + "  " + phase;
    // With " 30%  UI" (8 characters) and "11.2 kB/s, 0:09 left" the text has 30. Width 50 leaves a
    // bar of 17; width 42 is one short of the 43 needed for the shortest bar, so the figures go
    // and the bar is 30 again; width 20 has no room for a bar.
    for (const std::string& text : {Spaced(start, Detail(state, figures)), Spaced(start, state)}) {
        if (text.size() + kBarFrame + kShortestBar <= width)
            return Bar(percent, std::min(kFullBar, width - kBarFrame - text.size())) + text;
    }
    return Spaced(start, state).substr(0, width);
}

void ConsoleProgress::Tick(Clock::time_point now)
{
    // A terminal is redrawn when the figure changes and a few times a second
    // for the rate; plain lines come at most once a second.
    const int percent = Percent(Progress().Fraction());
    const auto pause = m_terminal ? std::chrono::milliseconds(200) : std::chrono::milliseconds(1000);
    const bool due = now - m_lastShown >= pause;
    // Plain output needs both conditions, so a percentage that stands still adds no lines however
    // long it lasts.
    if (m_terminal ? (due || percent != m_lastPercent) : (due && percent != m_lastPercent))
        Report(Progress().Phase(), {}, RateAndTimeLeft(), now);
}

void ConsoleProgress::Report(const char* phase, const std::string& state, const std::string& figures,
                             Clock::time_point now)
{
    const int percent = Percent(Progress().Fraction());
    // Noted for every report, so a phase or wait line also puts off the next tick.
    m_lastShown = now;
    m_lastPercent = percent;
    if (m_terminal) {
        m_sink->Show(StatusLine(percent, phase, state, figures, m_sink->Width()));
        return;
    }
    const std::string detail = Detail(state, figures);
    m_sink->Print(std::to_string(percent) + "% " + phase + (detail.empty() ? "" : " " + detail));
}

void ConsoleProgress::ReportWait(std::chrono::milliseconds limit, Clock::time_point now)
{
    const char* phase = Progress().Phase();
    // A wait can come before any phase; a null phase must not reach the string operations in
    // Report.
    Report(phase ? phase : "", DeviceWaitText(limit), {}, now);
}

void ConsoleProgress::EndRun(Clock::time_point now)
{
    // Both Observe and Finish may get here; the first call reports the end.
    if (m_ended)
        return;
    m_ended = true;
    const std::string state = Progress().Fraction() >= 1 ? "done" : "stopped";
    const double seconds = std::chrono::duration<double>(now - m_start).count();
    const uint64_t sent = m_lastBytes - m_startBytes;
    const std::string taken = "in " + FormatDuration(seconds);
    // 377,400 bytes in 34 s give "done, 11.1 kB/s in 0:34". With nothing sent or no time passed
    // there is no mean rate, and the text is "done in 0:34" alone.
    if (sent > 0 && seconds > 0)
        Report(Progress().Phase(), state, FormatRate(double(sent) / seconds) + " " + taken, now);
    else
        Report(Progress().Phase(), state + " " + taken, {}, now);
    m_sink->EndShown();
}

std::string ConsoleProgress::RateAndTimeLeft() const
{
    const std::optional<RunPace::Pace> pace = m_pace.Current();
    if (!pace)
        return {};
    return FormatRate(pace->bytesPerSecond) + ", " + FormatDuration(pace->secondsLeft) + " left";
}

void ConsoleProgress::PrintNewMessages(const std::vector<std::string>& messages)
{
    if (!m_printMessages)
        return;
    // The index lasts from call to call, so each list passed in must continue the one before; that
    // way no message is printed twice.
    for (; m_printedMessages < messages.size(); ++m_printedMessages)
        m_sink->Print(messages[m_printedMessages]);
}
