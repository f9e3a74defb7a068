#pragma once
#include <string>
#include <vector>

#include "ui/services/MemoryWindow.h"

// A window-services test double: besides the state of every control it keeps
// a log of every operation in the order carried out. The test's own thread is
// the interface thread; while workers run, the test pumps (PumpUntil).
class RecordingWindow : public CMemoryWindow {
public:
    struct Event {
        std::string op; // "text", "enable", "close", "check", "range", "pos", "message", "choose"
        int id = 0;
        std::string text;
        int value = 0;
    };

    std::vector<int> positions; // every SetProgressPos, in order
    std::vector<Event> events;

    // Texts set to a control, in order.
    std::vector<std::string> TextsOf(int id) const;

protected:
    void UiSetText(int id, const std::string& text) override;
    void UiEnable(int id, bool enable) override;
    void UiEnableClose(bool enable) override;
    void UiSetCheck(int id, bool checked) override;
    void UiSetRange(uint16_t upper) override;
    void UiSetPos(int pos) override;
    void UiMessageBox(const std::string& text, bool errorIcon) override;
    bool UiChooseFile(std::string* path) override;
};
