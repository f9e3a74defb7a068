#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/services/ControlIds.h"

#ifdef _WIN32
// <windows.h> spells three of these operations' names as macros of its own
// (MessageBox, SetDlgItemText, GetDlgItemText): it is included here and the
// three are taken back, whichever of the two a file includes first.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#undef MessageBox
#undef SetDlgItemText
#undef GetDlgItemText
#endif

// Receives the window's command messages (the dialog's message map).
class ICommandTarget {
public:
    virtual ~ICommandTarget() = default;
    virtual void OnCommand(int id, int notifyCode) = 0;
};

// The only door between the dialog logic and the screen. Every operation may
// be called from any thread: a call from a worker is handed to the interface
// thread and the worker waits until it has been carried out there; only a
// progress position is handed over without waiting (positions still reach the
// window in order, with every other request).
class IWindowServices {
public:
    virtual ~IWindowServices() = default;

    // The dialog whose handlers command messages run.
    virtual void SetCommandTarget(ICommandTarget* target) = 0;

    // Replaces a control's text. On the file-name box this raises EN_CHANGE,
    // whose handler runs before the call returns.
    virtual void SetDlgItemText(int id, const std::string& text) = 0;
    virtual std::string GetDlgItemText(int id) = 0;
    virtual void EnableWindow(int id, bool enable) = 0;
    // Grays (false) or restores (true) the window's own close command.
    virtual void EnableCloseCommand(bool enable) = 0;
    virtual bool GetCheck(int id) = 0;
    // Sets a check box without raising BN_CLICKED.
    virtual void SetCheck(int id, bool checked) = 0;
    virtual void SetProgressRange(uint16_t upper) = 0;
    virtual void SetProgressPos(int pos) = 0;
    // Sets the positions in order, as that many SetProgressPos calls would. A
    // window that hands its work to the interface thread does it in one
    // request: one wake-up of that thread for the lot.
    virtual void SetProgressPositions(const std::vector<int>& positions)
    {
        for (int pos : positions)
            SetProgressPos(pos);
    }
    // Modal box with an OK button; the caller waits until it is dismissed.
    virtual void MessageBox(const std::string& text, bool errorIcon) = 0;
    // File-open dialog for "*.bin"; false when the user cancels. On entry *path
    // is the package chosen last (or empty): the dialog starts in its folder,
    // or in the current folder when it names none that exists.
    virtual bool ChooseFileToOpen(std::string* path) = 0;
    // Runs the command's handler (BN_CLICKED) on the interface thread; a sender
    // on another thread waits until it has run.
    virtual void SendCommand(int id) = 0;

    // Runs fn on the interface thread as one request: nothing else (a click
    // included) is handled in its middle. A caller on another thread waits
    // until it has run.
    virtual void RunOnUiThread(const std::function<void()>& fn) = 0;
    // True on the interface thread.
    virtual bool IsUiThread() const = 0;
    // Interface thread only: carries out the requests that workers hand over
    // (a toolkit's window its other events too, user input left for later)
    // until done() holds, sleeping between its looks at done() until something
    // comes or Wake is called. done() may be asked again after it first held.
    virtual void PumpUntil(const std::function<bool()>& done) = 0;
    // Any thread: makes a waiting PumpUntil look at its condition again.
    virtual void Wake() = 0;
};
