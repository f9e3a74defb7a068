/*
 * Passes each message box to the base window, then prints it if a stream is set.
 */
#include "cli/lib/ConsoleWindow.h"

void CConsoleWindow::UiMessageBox(const std::string& text, bool errorIcon)
{
    CMemoryWindow::UiMessageBox(text, errorIcon);
    if (m_messageStream)
        *m_messageStream << (errorIcon ? "error: " : "") << text << '\n' << std::flush;
}
