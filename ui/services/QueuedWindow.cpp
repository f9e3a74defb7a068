#include "ui/services/QueuedWindow.h"

CQueuedWindow::CQueuedWindow() : m_uiThread(std::this_thread::get_id()) {}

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
    Invoke([&] { UiSetPos(pos); });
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
    return std::this_thread::get_id() == m_uiThread;
}

void CQueuedWindow::Invoke(const std::function<void()>& fn)
{
    if (IsUiThread()) {
        fn();
        return;
    }
    Call call{fn};
    std::unique_lock lock(m_mutex);
    m_queue.push_back(&call);
    m_queued.notify_all();
    m_finished.wait(lock, [&] { return call.done; });
}

void CQueuedWindow::PumpEvents()
{
    std::unique_lock lock(m_mutex);
    while (!m_queue.empty()) {
        Call* call = m_queue.front();
        m_queue.pop_front();
        lock.unlock();
        call->fn();
        lock.lock();
        call->done = true;
        m_finished.notify_all();
    }
}

bool CQueuedWindow::PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        PumpEvents();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return done();
        std::unique_lock lock(m_mutex);
        m_queued.wait_for(lock, std::chrono::milliseconds(5), [&] { return !m_queue.empty(); });
    }
}
