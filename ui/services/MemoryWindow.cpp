#include "ui/services/MemoryWindow.h"

#include <algorithm>

std::string CMemoryWindow::Text(int id) const
{
    const auto it = texts.find(id);
    return it == texts.end() ? std::string() : it->second;
}

bool CMemoryWindow::IsEnabled(int id) const
{
    // An id without an entry counts as enabled; find, unlike operator[], adds none.
    const auto it = enabled.find(id);
    return it == enabled.end() || it->second;
}

bool CMemoryWindow::PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    constexpr std::chrono::milliseconds kLookInterval{5};
    // A huge timeout such as milliseconds::max() would overflow in a clock with finer ticks, so it
    // is cut to a year.
    constexpr std::chrono::milliseconds kLongest = std::chrono::hours(24 * 365);
    return Queue().PumpUntil(done, std::min(timeout, kLongest), kLookInterval);
}

void CMemoryWindow::UiSetText(int id, const std::string& text)
{
    texts[id] = text;
}

std::string CMemoryWindow::UiGetText(int id)
{
    return Text(id);
}

void CMemoryWindow::UiEnable(int id, bool enable)
{
    enabled[id] = enable;
}

void CMemoryWindow::UiEnableClose(bool enable)
{
    closeEnabled = enable;
}

bool CMemoryWindow::UiGetCheck(int id)
{
    // Asking about an unknown id adds it to the map as unchecked.
    return checks[id];
}

void CMemoryWindow::UiSetCheck(int id, bool checked)
{
    checks[id] = checked;
}

void CMemoryWindow::UiSetRange(uint16_t upper)
{
    rangeUpper = upper;
}

void CMemoryWindow::UiSetPos(int pos)
{
    position = pos;
}

void CMemoryWindow::UiMessageBox(const std::string& text, bool)
{
    messages.push_back(text);
}

bool CMemoryWindow::UiChooseFile(std::string* path)
{
    offeredPath = *path;
    if (fileToChoose.empty())
        return false;
    *path = fileToChoose;
    return true;
}
