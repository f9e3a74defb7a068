#pragma once
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/lib/Commands.h"
#include "cli/lib/DownloadProgress.h"
#include "cli/lib/Terminal.h"

// Where one device's progress is shown.
class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    // The characters a status line may have (on a terminal): a longer one
    // would wrap, and each redraw would add lines.
    virtual std::size_t Width() const = 0;
    // Redraws the device's status line in place (on a terminal).
    virtual void Show(const std::string& status) = 0;
    // A line of its own; a status line shown before is ended first.
    virtual void Print(const std::string& line) = 0;
    // Ends the status line: nothing redraws it any more.
    virtual void EndShown() = 0;
};

// One device on a stream: the status line is redrawn after "\r".
// terminalFd: the stream's terminal, whose width the line fits; -1 for none.
class StreamProgressSink : public ProgressSink {
public:
    explicit StreamProgressSink(std::ostream& out, int terminalFd = -1) : m_out(out), m_terminalFd(terminalFd) {}
    std::size_t Width() const override;
    void Show(const std::string& status) override;
    void Print(const std::string& line) override;
    void EndShown() override;

private:
    std::ostream& m_out;
    const int m_terminalFd;
    bool m_shown = false;
};

// Several devices at once on one stream. On a terminal each device has a row
// of its own, and the rows are redrawn together (the cursor goes back up over
// them); otherwise each line starts with "PORT: ". Rows may be taken and used
// from any thread. terminalFd: the stream's terminal; -1 for none.
class ProgressBoard {
public:
    ProgressBoard(std::ostream& out, int terminalFd) : m_out(out), m_terminalFd(terminalFd) {}
    std::unique_ptr<ProgressSink> Row(const std::string& port);

private:
    class BoardRow;
    std::size_t Width(std::size_t row);
    void Show(std::size_t row, const std::string& status);
    void Print(std::size_t row, const std::string& line);

    std::mutex m_mutex;
    std::ostream& m_out;
    const int m_terminalFd;
    std::vector<std::string> m_ports, m_statuses;
    std::size_t m_drawnRows = 0;
};

// A run's progress from its states as they come (see DownloadProgress), and
// its pace: the bytes a second the host writes to the device over the last
// few seconds (see RateWindow) and the time left at that rate.
class RunPace {
public:
    using Clock = std::chrono::steady_clock;

    // Takes one look at the run's state at now. Returns the text of the phase
    // that started since the last look, or null.
    const char* Look(const DownloadState& state, Clock::time_point now);
    // Null before the first look.
    const DownloadProgress* Progress() const { return m_progress ? &*m_progress : nullptr; }

    struct Pace {
        double bytesPerSecond = 0;
        double secondsLeft = 0;
    };
    // Empty while the rate is not known.
    std::optional<Pace> Current() const;

private:
    std::optional<DownloadProgress> m_progress;
    RateWindow m_rate;
};

// Shows a download's progress and message boxes as they come, from the
// run's events (see DownloadProgress): the percentage of the
// whole run, the phase, the bytes a second the host writes to the device and
// the time left. On a terminal
// one status line is redrawn in place. Otherwise plain lines without control
// characters, at most one a second, and always one when a phase starts and
// when it ends ("12% UI started", "40% UI 11.2 kB/s, 0:09 left", "55% UI done"),
// and when the run waits for its device to come back ("52% UI waiting up to
// 10 s for the device to come back").
// The rate is that of the last few seconds (see RateWindow); until it is
// known, neither it nor the time left is shown ("3% UI"). The last phase's end
// ("done", or "stopped" when the run failed, with the run's mean rate when it
// sent anything, and its time) is shown before the first message box after
// the run, and nothing after it.
//
// The download's thread only.
class ConsoleProgress {
public:
    using Clock = std::chrono::steady_clock;

    // terminal: redraw in place rather than print lines. printMessages:
    // false when the message boxes are reported otherwise (JSON, several
    // devices). now: the clock the rates and pauses are measured by.
    ConsoleProgress(std::unique_ptr<ProgressSink> sink, bool terminal, bool printMessages,
                    std::function<Clock::time_point()> now = Clock::now);

    void Observe(const DownloadState& state);
    // Ends the progress and prints the messages not yet printed.
    void Finish(const std::vector<std::string>& messages);

private:
    void Tick(Clock::time_point now);
    // state: "started", "done", "stopped" or empty; figures: the rate and time.
    void Report(const char* phase, const std::string& state, const std::string& figures, Clock::time_point now);
    // The run's port has gone and the run waits for a port to appear.
    void ReportWait(std::chrono::milliseconds limit, Clock::time_point now);
    void EndRun(Clock::time_point now);
    void PrintNewMessages(const std::vector<std::string>& messages);
    std::string RateAndTimeLeft() const;
    const DownloadProgress& Progress() const { return *m_pace.Progress(); }

    std::unique_ptr<ProgressSink> m_sink;
    const bool m_terminal;
    const bool m_printMessages;
    const std::function<Clock::time_point()> m_now;
    RunPace m_pace;
    std::size_t m_seenMessages = 0;
    std::size_t m_printedMessages = 0;
    int m_seenWaits = 0;
    bool m_ended = false;
    Clock::time_point m_start{}; // when the first phase started
    uint64_t m_startBytes = 0;   // the bytes written by then
    uint64_t m_lastBytes = 0;    // and by the last look in the run
    Clock::time_point m_lastShown{};
    int m_lastPercent = -1;
};

// "waiting up to 10 s for the device to come back": a run whose port has gone
// waits that long for a port to appear.
std::string DeviceWaitText(std::chrono::milliseconds limit);

// The status line on a terminal, at most width characters:
// "[#########---------------------]  30%  UI  11.2 kB/s, 0:09 left",
// "[##############################] 100%  GPS DB  done, 11.1 kB/s in 0:34".
// When it does not fit, the bar is shortened first, then the figures (rate
// and time) left out, then the bar; what is left is cut at the width.
std::string StatusLine(int percent, const std::string& phase, const std::string& state, const std::string& figures,
                       std::size_t width);
