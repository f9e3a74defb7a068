/*
 * Turns each window service into a request on the interface queue, whose body calls the matching
 * Ui* operation on the interface thread. Services that return a value or must be finished on
 * return use Call; progress positions use Post. Commands, whether sent or raised by a text change,
 * end in DispatchCommand.
 */
#include "ui/services/QueuedWindow.h"

#include <chrono>

CQueuedWindow::CQueuedWindow()
{
    // The override is looked up when the hook runs, so a subclass's version is reached although
    // the hook is set before the subclass is constructed.
    m_queue.SetNotify([this] { UiWakeEventLoop(); });
}

void CQueuedWindow::SetCommandTarget(ICommandTarget* target)
{
    m_queue.Call([&] { m_target = target; });
}

void CQueuedWindow::SetDlgItemText(int id, const std::string& text)
{
    m_queue.Call([&] {
        UiSetText(id, text);
        // The file-name box reports the change at once: its handler runs
        // before this call returns.
        if (id == IDC_FILE_NAME)
            DispatchCommand(id, EN_CHANGE);
    });
}

std::string CQueuedWindow::GetDlgItemText(int id)
{
    std::string text;
    // Capturing the local by reference is sound because Call returns only after the request has
    // run.
    m_queue.Call([&] { text = UiGetText(id); });
    return text;
}

void CQueuedWindow::EnableWindow(int id, bool enable)
{
    m_queue.Call([&] { UiEnable(id, enable); });
}

void CQueuedWindow::EnableCloseCommand(bool enable)
{
    m_queue.Call([&] { UiEnableClose(enable); });
}

bool CQueuedWindow::GetCheck(int id)
{
    bool checked = false;
    m_queue.Call([&] { checked = UiGetCheck(id); });
    return checked;
}

void CQueuedWindow::SetCheck(int id, bool checked)
{
    m_queue.Call([&] { UiSetCheck(id, checked); });
}

void CQueuedWindow::SetProgressRange(uint16_t upper)
{
    m_queue.Call([&] { UiSetRange(upper); });
}

void CQueuedWindow::SetProgressPos(int pos)
{
    SetProgressPositions({pos});
}

void CQueuedWindow::SetProgressPositions(const std::vector<int>& positions)
{
    // The positions are captured by value: Post returns at once, and the caller's vector may be
    // gone when the request runs.
    m_queue.Post([this, positions] {
        for (int pos : positions)
            UiSetPos(pos);
    });
}

void CQueuedWindow::MessageBox(const std::string& text, bool errorIcon)
{
    m_queue.Call([&] { UiMessageBox(text, errorIcon); });
}

bool CQueuedWindow::ChooseFileToOpen(std::string* path)
{
    bool chosen = false;
    m_queue.Call([&] { chosen = UiChooseFile(path); });
    return chosen;
}

void CQueuedWindow::SendCommand(int id)
{
    m_queue.Call([&] { DispatchCommand(id, BN_CLICKED); });
}

void CQueuedWindow::RunOnUiThread(const std::function<void()>& fn)
{
    m_queue.Call(fn);
}

bool CQueuedWindow::IsUiThread() const
{
    return m_queue.OnInterfaceThread();
}

void CQueuedWindow::PumpUntil(const std::function<bool()>& done)
{
    // Requests already queued may be what done() waits for, so they run before the first look.
    m_queue.Pump();
    while (!done())
        UiWaitForEvents();
}

void CQueuedWindow::Wake()
{
    // Both are needed: the first ends a sleep on the queue, the second a wait in a toolkit's event
    // loop.
    m_queue.Wake();
    UiWakeEventLoop();
}

void CQueuedWindow::UiWaitForEvents()
{
    // What PumpUntil waits for changes with a request or a Wake, so the sleep
    // need not end by itself; the time limit is only a safety net.
    constexpr std::chrono::seconds kSafetySlice{1};
    m_queue.WaitUntil(std::chrono::steady_clock::now() + kSafetySlice);
    m_queue.Pump();
}

void CQueuedWindow::DispatchCommand(int id, int notifyCode)
{
    // Without a target the command is dropped.
    if (m_target)
        m_target->OnCommand(id, notifyCode);
}
