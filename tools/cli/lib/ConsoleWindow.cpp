#include "cli/lib/ConsoleWindow.h"

std::string CConsoleWindow::Text(int id) const
{
    auto it = m_texts.find(id);
    return it == m_texts.end() ? std::string() : it->second;
}

bool CConsoleWindow::IsEnabled(int id) const
{
    auto it = m_enabled.find(id);
    return it == m_enabled.end() || it->second;
}

void CConsoleWindow::UiSetText(int id, const std::string& text)
{
    m_texts[id] = text;
}

std::string CConsoleWindow::UiGetText(int id)
{
    return Text(id);
}

void CConsoleWindow::UiEnable(int id, bool enable)
{
    m_enabled[id] = enable;
}

void CConsoleWindow::UiEnableClose(bool enable)
{
    m_bCloseEnabled = enable;
}

bool CConsoleWindow::UiGetCheck(int id)
{
    return m_checks[id];
}

void CConsoleWindow::UiSetCheck(int id, bool checked)
{
    m_checks[id] = checked;
}

void CConsoleWindow::UiSetRange(uint16_t upper)
{
    m_nProgressUpper = upper;
}

void CConsoleWindow::UiSetPos(int pos)
{
    m_nProgressPos = pos;
}

void CConsoleWindow::UiMessageBox(const std::string& text, bool errorIcon)
{
    m_messages.push_back(text);
    if (m_messageStream)
        *m_messageStream << (errorIcon ? "error: " : "") << text << '\n' << std::flush;
}

bool CConsoleWindow::UiChooseFile(std::string* path)
{
    if (m_chosenFile.empty())
        return false;
    *path = m_chosenFile;
    return true;
}
