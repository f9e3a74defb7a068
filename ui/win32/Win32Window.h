#pragma once
#include <windows.h>

#include <functional>
#include <map>
#include <string>

#include "ui/services/QueuedWindow.h"
#include "ui/win32/FontSet.h"

// The main window on plain Win32: the dialog template IDD_TESSEL_DIALOG and
// the icon IDI_APP_ICON from the program's resources, the controls addressed
// by their ids, under the window services of CQueuedWindow.
//
// Thread rules (those of CQueuedWindow): the thread that creates the window is
// the interface thread, and no other thread touches the window. A request
// from another thread posts WM_APP to the dialog, whose procedure carries out
// the queued requests wherever messages are dispatched (the modal loop, a
// message box, the file dialog); PumpUntil dispatches the messages that are
// not user input until its condition holds. The interface thread must
// therefore keep dispatching messages while it waits for a worker.
class CWin32Window : public CQueuedWindow {
public:
    // Creates the dialog, hidden.
    CWin32Window();
    ~CWin32Window() override;
    CWin32Window(const CWin32Window&) = delete;
    CWin32Window& operator=(const CWin32Window&) = delete;

    // Runs the window modally: onInitDialog first, before the window shows
    // (true gives the focus to the first tab stop), then the modal loop until
    // the window's own close command ends it. The window is hidden then and
    // lives on (workers may still use it) until it is destroyed.
    void DoModal(const std::function<bool()>& onInitDialog);

    HWND Handle() const { return m_hwnd; }
    // The control with this id, or null.
    HWND Control(int id) const;

protected:
    void UiSetText(int id, const std::string& text) override;
    std::string UiGetText(int id) override;
    void UiEnable(int id, bool enable) override;
    void UiEnableClose(bool enable) override;
    bool UiGetCheck(int id) override;
    void UiSetCheck(int id, bool checked) override;
    void UiSetRange(uint16_t upper) override;
    void UiSetPos(int pos) override;
    void UiMessageBox(const std::string& text, bool errorIcon) override;
    bool UiChooseFile(std::string* path) override;
    void UiWakeEventLoop() override;
    void UiWaitForEvents() override;

private:
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void OnClose();
    void SetIcons();
    void ShowWholeTextAsToolTip(int id, const RECT& area, const std::string& wholeText);

    CFontSet m_fonts;
    HWND m_hwnd = nullptr;       // set before any worker exists, then only read
    HWND m_toolTip = nullptr;    // the tool tips of the shortened texts; owned by the dialog
    bool m_closeEnabled = true;  // interface thread only
    bool m_modalRunning = false; // interface thread only
    // The whole texts of the static texts that show them shortened, by id;
    // they read back whole. Interface thread only.
    std::map<int, std::string> m_shortenedTexts;
};
