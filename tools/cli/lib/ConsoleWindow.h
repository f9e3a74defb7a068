#pragma once
#include <ostream>
#include <string>

#include "ui/services/MemoryWindow.h"

// The window services of the command-line companion: the same dialog logic
// runs against it as against the real window, and it keeps the state of every
// control (see CMemoryWindow). When a stream is given, message boxes are
// also printed to it one line each instead of being drawn. The file-open
// dialog returns the file the command line named (fileToChoose), and is
// cancelled when there is none.
//
// The thread that constructs it is the interface thread (see CQueuedWindow).
class CConsoleWindow : public CMemoryWindow {
public:
    // messageStream: where message boxes are printed; nullptr collects only.
    explicit CConsoleWindow(std::ostream* messageStream = nullptr) : m_messageStream(messageStream) {}

protected:
    void UiMessageBox(const std::string& text, bool errorIcon) override;

private:
    std::ostream* m_messageStream;
};
