#pragma once
#include <windows.h>

// The interface thread's message loops. Both run on the thread that created
// the dialog.

// The modal loop of a dialog, until `running` turns false: the dialog's
// keyboard navigation works, but Enter and Escape neither press a button nor
// close the window.
void RunModalLoop(HWND dialog, const bool& running);

// Waits until a message that is not user input (a posted or sent message, a
// timer, painting) comes and dispatches it; clicks and keys stay queued for
// the modal loop. Returns after one message (a sent one is handled by the
// wait itself).
void DispatchNextNonInputMessage();
