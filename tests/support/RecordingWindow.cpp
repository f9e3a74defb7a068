#include "support/RecordingWindow.h"

std::string RecordingWindow::Text(int id) const
{
    auto it = texts.find(id);
    return it == texts.end() ? std::string() : it->second;
}

bool RecordingWindow::IsEnabled(int id) const
{
    auto it = enabled.find(id);
    return it == enabled.end() || it->second;
}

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
    texts[id] = text;
    events.push_back({"text", id, text, 0});
}

std::string RecordingWindow::UiGetText(int id)
{
    return Text(id);
}

void RecordingWindow::UiEnable(int id, bool enable)
{
    enabled[id] = enable;
    events.push_back({"enable", id, {}, enable});
}

void RecordingWindow::UiEnableClose(bool enable)
{
    closeEnabled = enable;
    events.push_back({"close", 0, {}, enable});
}

bool RecordingWindow::UiGetCheck(int id)
{
    return checks[id];
}

void RecordingWindow::UiSetCheck(int id, bool checked)
{
    checks[id] = checked;
    events.push_back({"check", id, {}, checked});
}

void RecordingWindow::UiSetRange(uint16_t upper)
{
    rangeUpper = upper;
    events.push_back({"range", IDC_PROGRESS, {}, upper});
}

void RecordingWindow::UiSetPos(int pos)
{
    position = pos;
    positions.push_back(pos);
    events.push_back({"pos", IDC_PROGRESS, {}, pos});
}

void RecordingWindow::UiMessageBox(const std::string& text, bool errorIcon)
{
    messages.push_back(text);
    events.push_back({"message", 0, text, errorIcon});
}

bool RecordingWindow::UiChooseFile(std::string* path)
{
    events.push_back({"choose", 0, fileToChoose, 0});
    if (fileToChoose.empty())
        return false;
    *path = fileToChoose;
    return true;
}
