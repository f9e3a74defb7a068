#pragma once
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/lib/Commands.h"
#include "cli/lib/DownloadProgress.h"

// Where one device's progress is shown.
class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    // Redraws the device's status line in place (on a terminal).
    virtual void Show(const std::string& status) = 0;
    // A line of its own; a status line shown before is ended first.
    virtual void Print(const std::string& line) = 0;
    // Ends the status line: nothing redraws it any more.
    virtual void EndShown() = 0;
};

// One device on a stream: the status line is redrawn after "\r".
class StreamProgressSink : public ProgressSink {
public:
    explicit StreamProgressSink(std::ostream& out) : m_out(out) {}
    void Show(const std::string& status) override;
    void Print(const std::string& line) override;
    void EndShown() override;

private:
    std::ostream& m_out;
    bool m_shown = false;
};

// Several devices at once on one stream. On a terminal each device has a row
// of its own, and the rows are redrawn together (the cursor goes back up over
// them); otherwise each line starts with "PORT: ". Rows may be taken and used
// from any thread.
class ProgressBoard {
public:
    ProgressBoard(std::ostream& out, bool terminal) : m_out(out), m_terminal(terminal) {}
    std::unique_ptr<ProgressSink> Row(const std::string& port);

private:
    class BoardRow;
    void Show(std::size_t row, const std::string& status);
    void Print(std::size_t row, const std::string& line);

    std::mutex m_mutex;
    std::ostream& m_out;
    const bool m_terminal;
    std::vector<std::string> m_ports, m_statuses;
    std::size_t m_drawnRows = 0;
};

// Shows a download's progress and message boxes as they come, from the
// window's phase text and bar (see DownloadProgress): the percentage of the
// whole run, the phase, the bytes a second and the time left. On a terminal
// one status line is redrawn in place. Otherwise plain lines without control
// characters, at most one a second, and always one when a phase starts and
// when it ends ("12% UI started", "40% UI 11.2 kB/s, 0:09 left", "55% UI done").
// The last phase's end ("done", or "stopped" when the run failed) is shown
// before the first message box after the run, and nothing after it.
//
// Interface thread of the session only (it reads the window's state).
class ConsoleProgress {
public:
    // terminal: redraw in place rather than print lines. printMessages:
    // false when the message boxes are reported otherwise (JSON, several devices).
    ConsoleProgress(std::unique_ptr<ProgressSink> sink, bool terminal, bool printMessages);

    void Observe(const ConsoleSession& session);
    // Ends the progress and prints the messages not yet printed.
    void Finish(const std::vector<std::string>& messages);

private:
    using Clock = std::chrono::steady_clock;

    void Tick(Clock::time_point now);
    void Report(const char* phase, const std::string& detail, Clock::time_point now);
    void EndRun(Clock::time_point now);
    void PrintNewMessages(const std::vector<std::string>& messages);
    std::string RateAndTimeLeft(Clock::time_point now) const;

    std::unique_ptr<ProgressSink> m_sink;
    const bool m_terminal;
    const bool m_printMessages;
    std::optional<DownloadProgress> m_progress;
    std::size_t m_seenMessages = 0;
    std::size_t m_printedMessages = 0;
    bool m_ended = false;
    Clock::time_point m_start{};    // when the first phase started
    Clock::time_point m_lastShown{};
    int m_lastPercent = -1;
};

// The parts' sizes the dialog's inspection found.
PartSizes PackagePartSizes(const CTesselDlg& dlg);

// The message text as a terminal and grep want it: "\r\n" becomes "\n", and a
// letter-spaced text (" D O W N L O A D  F A I L E D ! ! ! \r\n\r\n P l e a s e ...")
// becomes one line of plain words ("DOWNLOAD FAILED!!! Please ...").
std::string ReadableText(const std::string& text);
