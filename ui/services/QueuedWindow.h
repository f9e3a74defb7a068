#pragma once
#include <chrono>
#include <functional>

#include "ui/services/InterfaceQueue.h"
#include "ui/services/WindowServices.h"

// Window services without a toolkit: the thread that constructs the object is
// the interface thread. Calls from other threads go through the interface
// queue and are carried out when the interface thread pumps; the worker waits
// for its call meanwhile (a progress position excepted). Subclasses implement
// the Ui* operations, which always run on the interface thread (console
// output, a recording test double, ...).
class CQueuedWindow : public IWindowServices {
public:
    void SetCommandTarget(ICommandTarget* target) override;
    void SetDlgItemText(int id, const std::string& text) override;
    std::string GetDlgItemText(int id) override;
    void EnableWindow(int id, bool enable) override;
    void EnableCloseCommand(bool enable) override;
    bool GetCheck(int id) override;
    void SetCheck(int id, bool checked) override;
    void SetProgressRange(uint16_t upper) override;
    void SetProgressPos(int pos) override;
    void SetProgressPositions(const std::vector<int>& positions) override;
    void MessageBox(const std::string& text, bool errorIcon) override;
    bool ChooseFileToOpen(std::string* path) override;
    void SendCommand(int id) override;
    void RunOnUiThread(const std::function<void()>& fn) override { m_queue.Call(fn); }
    bool IsUiThread() const override;
    void PumpEvents() override;
    void PumpUntil(const std::function<bool()>& done) override;
    void Wake() override;

    // Interface thread: pumps until done() holds or the timeout passes; the
    // result is done() at the end. done() is looked at whenever a request has
    // been carried out and at least every few milliseconds, so it may watch
    // anything (tests). The overload without a timeout looks only when a
    // request or a Wake comes (and once a second).
    bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

protected:
    virtual void UiSetText(int id, const std::string& text) = 0;
    virtual std::string UiGetText(int id) = 0;
    virtual void UiEnable(int id, bool enable) = 0;
    virtual void UiEnableClose(bool enable) = 0;
    virtual bool UiGetCheck(int id) = 0;
    virtual void UiSetCheck(int id, bool checked) = 0;
    virtual void UiSetRange(uint16_t upper) = 0;
    virtual void UiSetPos(int pos) = 0;
    virtual void UiMessageBox(const std::string& text, bool errorIcon) = 0;
    virtual bool UiChooseFile(std::string* path) = 0;

    // Runs fn on the interface thread and returns when it has run.
    void Invoke(const std::function<void()>& fn) { m_queue.Call(fn); }


private:
    CInterfaceQueue m_queue;
    ICommandTarget* m_target = nullptr; // interface thread only
};
