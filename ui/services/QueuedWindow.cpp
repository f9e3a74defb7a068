#include "ui/services/QueuedWindow.h"

#include <algorithm>

void CQueuedWindow::SetCommandTarget(ICommandTarget* target)
{
    Invoke([&] { m_target = target; });
}

void CQueuedWindow::SetDlgItemText(int id, const std::string& text)
{
    Invoke([&] {
        UiSetText(id, text);
        if (id == IDC_FILE_NAME && m_target)
            m_target->OnCommand(id, EN_CHANGE);
    });
}

std::string CQueuedWindow::GetDlgItemText(int id)
{
    std::string text;
    Invoke([&] { text = UiGetText(id); });
    return text;
}

void CQueuedWindow::EnableWindow(int id, bool enable)
{
    Invoke([&] { UiEnable(id, enable); });
}

void CQueuedWindow::EnableCloseCommand(bool enable)
{
    Invoke([&] { UiEnableClose(enable); });
}

bool CQueuedWindow::GetCheck(int id)
{
    bool checked = false;
    Invoke([&] { checked = UiGetCheck(id); });
    return checked;
}

void CQueuedWindow::SetCheck(int id, bool checked)
{
    Invoke([&] { UiSetCheck(id, checked); });
}

void CQueuedWindow::SetProgressRange(uint16_t upper)
{
    Invoke([&] { UiSetRange(upper); });
}

void CQueuedWindow::SetProgressPos(int pos)
{
    SetProgressPositions({pos});
}

void CQueuedWindow::SetProgressPositions(const std::vector<int>& positions)
{
    m_queue.Post([this, positions] {
        for (int pos : positions)
            UiSetPos(pos);
    });
}

void CQueuedWindow::MessageBox(const std::string& text, bool errorIcon)
{
    Invoke([&] { UiMessageBox(text, errorIcon); });
}

bool CQueuedWindow::ChooseFileToOpen(std::string* path)
{
    bool chosen = false;
    Invoke([&] { chosen = UiChooseFile(path); });
    return chosen;
}

void CQueuedWindow::SendCommand(int id)
{
    Invoke([&] {
        if (m_target)
            m_target->OnCommand(id, BN_CLICKED);
    });
}

bool CQueuedWindow::IsUiThread() const
{
    return m_queue.OnInterfaceThread();
}

void CQueuedWindow::PumpEvents()
{
    m_queue.Pump();
}

void CQueuedWindow::PumpUntil(const std::function<bool()>& done)
{
    // The conditions the dialog waits for change with a request or a Wake, so
    // the sleep need not end by itself; the slice is only a safety net.
    constexpr std::chrono::seconds kSafetySlice{1};
    m_queue.PumpUntil(done, std::chrono::hours(24 * 365), kSafetySlice);
}

bool CQueuedWindow::PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    constexpr std::chrono::milliseconds kLookInterval{5};
    return m_queue.PumpUntil(done, std::min(timeout, std::chrono::milliseconds(std::chrono::hours(24 * 365))),
                             kLookInterval);
}

void CQueuedWindow::Wake()
{
    m_queue.Wake();
}
