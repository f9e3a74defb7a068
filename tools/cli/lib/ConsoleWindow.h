#pragma once
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "ui/services/QueuedWindow.h"

// The window services of the command-line companion: the same dialog logic
// runs against it as against the real window. It keeps every control's text,
// enable state and check, and the progress bar's range and position; message
// boxes are collected in order and, when a stream is given, printed to it one
// line each instead of being drawn. The file-open dialog returns the file the
// command line named (SetChosenFile), and is cancelled when there is none.
//
// The thread that constructs it is the interface thread (see CQueuedWindow).
class CConsoleWindow : public CQueuedWindow {
public:
    // messageStream: where message boxes are printed; nullptr collects only.
    explicit CConsoleWindow(std::ostream* messageStream = nullptr) : m_messageStream(messageStream) {}

    // Interface thread only: the state the dialog logic left behind.
    std::string Text(int id) const;
    bool IsEnabled(int id) const; // controls start enabled
    bool IsCloseEnabled() const { return m_bCloseEnabled; }
    uint16_t ProgressRange() const { return m_nProgressUpper; }
    int ProgressPos() const { return m_nProgressPos; }
    const std::vector<std::string>& Messages() const { return m_messages; }
    // The path the file-open dialog returns from now on.
    void SetChosenFile(const std::string& path) { m_chosenFile = path; }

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

private:
    std::ostream* m_messageStream;
    std::map<int, std::string> m_texts;
    std::map<int, bool> m_enabled;
    std::map<int, bool> m_checks;
    bool m_bCloseEnabled = true;
    uint16_t m_nProgressUpper = 100;
    int m_nProgressPos = 0;
    std::vector<std::string> m_messages;
    std::string m_chosenFile;
};
