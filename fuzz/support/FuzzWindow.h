#pragma once
#include <map>
#include <string>
#include <vector>

#include "ui/services/QueuedWindow.h"

// Window services for the fuzz programs. The constructing thread is the
// interface thread; the window keeps texts, enable states, check boxes and
// message boxes, and the file-open dialog answers with fileToChoose.
class FuzzWindow : public CQueuedWindow {
public:
    std::map<int, std::string> texts;
    std::map<int, bool> enabled;
    std::map<int, bool> checks;
    std::vector<std::string> messages;
    std::string fileToChoose; // empty: the user cancels

    std::string Text(int id) const;
    bool IsEnabled(int id) const; // controls start enabled

protected:
    void UiSetText(int id, const std::string& text) override { texts[id] = text; }
    std::string UiGetText(int id) override { return Text(id); }
    void UiEnable(int id, bool enable) override { enabled[id] = enable; }
    void UiEnableClose(bool) override {}
    bool UiGetCheck(int id) override { return checks[id]; }
    void UiSetCheck(int id, bool checked) override { checks[id] = checked; }
    void UiSetRange(uint16_t) override {}
    void UiSetPos(int) override {}
    void UiMessageBox(const std::string& text, bool) override { messages.push_back(text); }
    bool UiChooseFile(std::string* path) override;
};
