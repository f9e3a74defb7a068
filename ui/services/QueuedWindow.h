#pragma once
#include <functional>

#include "ui/services/InterfaceQueue.h"
#include "ui/services/WindowServices.h"

// The window services once for every window, over the interface queue: the
// thread that constructs the object is the interface thread. Subclasses
// implement the Ui* operations on their controls (a toolkit's, console
// output, a recording test double, ...) and, on a toolkit, how its event loop
// is woken and waited on.
//
// Thread rules:
// - A service called from another thread is handed to the interface thread
//   and the caller waits until it has been carried out there (a progress
//   position excepted, which is handed over without waiting).
// - The Ui* operations and the command target's handlers run on the interface
//   thread only; so do DispatchCommand and PumpRequests.
// - The interface thread must keep carrying out requests while it waits for a
//   worker: its event loop, or PumpUntil.
class CQueuedWindow : public IWindowServices {
public:
    CQueuedWindow();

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
    void RunOnUiThread(const std::function<void()>& fn) override;
    bool IsUiThread() const override;
    // Looks at done() first and again after each wait for events.
    void PumpUntil(const std::function<bool()>& done) override;
    void Wake() override;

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

    // The interface thread's event loop. Without a toolkit (the defaults) the
    // interface thread has no loop of its own: it sleeps on the queue and
    // carries out the requests as they come. A toolkit window overrides both:
    // - UiWakeEventLoop, on any thread after a request is queued or Wake is
    //   called: makes the event loop call PumpRequests (posts it a message);
    // - UiWaitForEvents, on the interface thread: waits for the event loop's
    //   next events and handles them, leaving user input for later.
    virtual void UiWakeEventLoop() {}
    virtual void UiWaitForEvents();

    // A command message from a control (a click, a change): runs the command
    // target's handler.
    void DispatchCommand(int id, int notifyCode);
    // Carries out the requests queued so far.
    void PumpRequests() { m_queue.Pump(); }
    CInterfaceQueue& Queue() { return m_queue; }

private:
    CInterfaceQueue m_queue;
    ICommandTarget* m_target = nullptr; // interface thread only
};
