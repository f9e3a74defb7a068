#pragma once
#include <map>
#include <string>
#include <vector>

#include "ui/services/QueuedWindow.h"

// A window-services test double: it keeps the state of every control and a
// log of every operation in the order carried out. The test's own thread is
// the interface thread; while workers run, the test pumps (PumpUntil).
class RecordingWindow : public CQueuedWindow {
public:
    struct Event {
        std::string op; // "text", "enable", "close", "check", "range", "pos", "message", "choose"
        int id = 0;
        std::string text;
        int value = 0;
    };

    std::map<int, std::string> texts;
    std::map<int, bool> enabled;
    std::map<int, bool> checks;
    bool closeEnabled = true;
    int rangeUpper = 100;
    int position = 0;
    std::vector<int> positions;       // every SetProgressPos, in order
    std::vector<std::string> messages; // every message box text, in order
    std::vector<Event> events;
    std::string fileToChoose;          // ChooseFileToOpen result; empty = cancel

    std::string Text(int id) const;
    bool IsEnabled(int id) const; // controls start enabled
    // Texts set to a control, in order.
    std::vector<std::string> TextsOf(int id) const;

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
