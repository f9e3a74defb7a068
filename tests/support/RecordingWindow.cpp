/*
 * Each override hands the operation to CMemoryWindow and appends it to one shared log, so a test
 * can check both the final state and the order of steps. Operations that concern no single control
 * are logged with id 0, progress ones with IDC_PROGRESS.
 */
#include "support/RecordingWindow.h"

#include "ui/services/ControlIds.h"

std::vector<std::string> RecordingWindow::TextsOf(int id) const
{
    std::vector<std::string> result;
    for (const auto& e : events)
        if (e.op == "text" && e.id == id)
            result.push_back(e.text);
    return result;
}

void RecordingWindow::UiSetText(int id, const std::string& text)
{
    CMemoryWindow::UiSetText(id, text);
    events.push_back({"text", id, text, 0});
}

void RecordingWindow::UiEnable(int id, bool enable)
{
    CMemoryWindow::UiEnable(id, enable);
    // The flag is stored as 0 or 1, so disabling a control is found as "enable" with value 0.
    events.push_back({"enable", id, {}, enable});
}

void RecordingWindow::UiEnableClose(bool enable)
{
    CMemoryWindow::UiEnableClose(enable);
    events.push_back({"close", 0, {}, enable});
}

void RecordingWindow::UiSetCheck(int id, bool checked)
{
    CMemoryWindow::UiSetCheck(id, checked);
    events.push_back({"check", id, {}, checked});
}

void RecordingWindow::UiSetRange(uint16_t upper)
{
    CMemoryWindow::UiSetRange(upper);
    events.push_back({"range", IDC_PROGRESS, {}, upper});
}

void RecordingWindow::UiSetPos(int pos)
{
    CMemoryWindow::UiSetPos(pos);
    positions.push_back(pos);
    events.push_back({"pos", IDC_PROGRESS, {}, pos});
}

void RecordingWindow::UiMessageBox(const std::string& text, bool errorIcon)
{
    CMemoryWindow::UiMessageBox(text, errorIcon);
    events.push_back({"message", 0, text, errorIcon});
}

bool RecordingWindow::UiChooseFile(std::string* path)
{
    // Logged before the base call, unlike the others, so the entry shows the request whatever the
    // choice returns.
    events.push_back({"choose", 0, fileToChoose, 0});
    return CMemoryWindow::UiChooseFile(path);
}
