/*
 * Runs the dialog's modal loop and, for waits inside a handler, dispatches single messages while
 * leaving input queued.
 */
#include "ui/win32/MessageLoop.h"

namespace {

bool IsEnterOrEscape(const MSG& msg)
{
    return msg.message == WM_KEYDOWN && (msg.wParam == VK_RETURN || msg.wParam == VK_ESCAPE);
}

} // namespace

void RunModalLoop(HWND dialog, const bool& running)
{
    MSG msg;
    while (running && GetMessageW(&msg, nullptr, 0, 0) > 0) {
        // Enter and Escape are dropped first, since IsDialogMessageW would turn them into OK and
        // Cancel commands.
        if (IsEnterOrEscape(msg) || IsDialogMessageW(dialog, &msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

void DispatchNextNonInputMessage()
{
    constexpr UINT kNonInput = PM_QS_POSTMESSAGE | PM_QS_SENDMESSAGE | PM_QS_PAINT;
    constexpr DWORD kNonInputWake = QS_POSTMESSAGE | QS_TIMER | QS_SENDMESSAGE | QS_PAINT;
    MSG msg;
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE | kNonInput)) {
        // MWMO_INPUTAVAILABLE also returns for messages that an earlier peek has seen but left
        // queued.
        MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, kNonInputWake, MWMO_INPUTAVAILABLE);
        if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE | kNonInput))
            return; // a sent message, which the wait has handled
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
}
