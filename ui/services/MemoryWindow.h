#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ui/services/QueuedWindow.h"

// Window services that draw nothing and keep the state of every control in
// memory: texts, enable states, checks, the progress bar and the message
// boxes in order; the file-open dialog answers with fileToChoose. The dialog
// logic runs against it where no window is shown (the command-line companion,
// tests, fuzz programs, benchmarks). Subclasses that watch the window extend
// the Ui* operations and call these.
//
// The thread that constructs it is the interface thread (see CQueuedWindow);
// the state is read and written on that thread only.
class CMemoryWindow : public CQueuedWindow {
public:
    std::map<int, std::string> texts;
    std::map<int, bool> enabled;
    std::map<int, bool> checks;
    bool closeEnabled = true;
    uint16_t rangeUpper = 100;
    int position = 0;
    std::vector<std::string> messages; // every message box text, in order
    std::string fileToChoose;          // empty: the user cancels the dialog
    std::string offeredPath;           // the path the last file-open dialog was given to start at

    std::string Text(int id) const;
    bool IsEnabled(int id) const; // controls start enabled

    using CQueuedWindow::PumpUntil;
    // Interface thread: pumps until done() holds or the timeout passes; the
    // result is done() at the end. done() is looked at whenever a request has
    // been carried out and at least every few milliseconds, so it may watch
    // anything (tests).
    bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

protected:
    void UiSetText(int id, const std::string& text) override;
    std::string UiGetText(int id) override;
    void UiEnable(int id, bool enable) override;
    void UiEnableClose(bool enable) override;
    bool UiGetCheck(int id) override;
    void UiSetCheck(int id, bool checked) override;
    void UiSetRange(uint16_t upper) override;
    void UiSetPos(int pos) override;
    void UiMessageBox(const std::string& text, bool errorIcon) override;
    bool UiChooseFile(std::string* path) override;
};
