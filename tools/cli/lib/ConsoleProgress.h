#pragma once
#include <chrono>
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "cli/lib/ConsoleWindow.h"

// Shows a download's progress and message boxes as they come. On a terminal:
// one line redrawn in place with a bar, the percentage, the phase text and
// the rate in progress steps (blocks or packets) a second. Otherwise plain
// lines without control characters ("45% Download UI"), at most one a second,
// and only when the percentage or phase has changed.
//
// Interface thread only (it reads the window's state).
class ConsoleProgress {
public:
    // printMessages: false when the message boxes are reported otherwise (JSON).
    ConsoleProgress(std::ostream& out, bool terminal, bool printMessages);

    void Observe(const CConsoleWindow& wnd);
    // Ends the bar's line and prints the messages not yet printed.
    void Finish(const std::vector<std::string>& messages);

private:
    using Clock = std::chrono::steady_clock;

    void PrintNewMessages(const std::vector<std::string>& messages);
    void DrawBar(int percent, const std::string& phase, int pos);
    void PrintLine(int percent, const std::string& phase);
    void EndBar();

    std::ostream& m_out;
    const bool m_terminal;
    const bool m_printMessages;
    std::size_t m_printedMessages = 0;
    bool m_barShown = false;
    int m_lastPercent = -1;
    std::string m_lastPhase;
    Clock::time_point m_start = Clock::now();
    Clock::time_point m_lastLine{};
    std::string m_lastBar;
};

// The message text as a terminal and grep want it: "\r\n" becomes "\n", and a
// letter-spaced text (" D O W N L O A D  F A I L E D ! ! ! \r\n\r\n P l e a s e ...")
// becomes one line of plain words ("DOWNLOAD FAILED!!! Please ...").
std::string ReadableText(const std::string& text);
