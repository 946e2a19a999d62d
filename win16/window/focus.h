// Which window of the program takes input: the keyboard focus, the active
// top-level window, the mouse capture and the system-modal window.
#pragma once
#include "win16/types.h"

namespace win16 {

BOOL EnableWindowInternal(HWND hwnd, BOOL enable);
HWND SetFocusInternal(HWND hwnd);

// The window that takes every mouse message while a button is held (0: none).
HWND CaptureWindow();
HWND SetCaptureInternal(HWND hwnd);

// Focus, activation, capture and the system-modal window forget a window
// that is being destroyed; true when it was the active window.
bool ForgetWindow(HWND hwnd);
void ResetFocus();

// The focus and the active top-level window of the program.
HWND FocusWindow();
HWND ActiveWindow();
void SetActiveWindow(HWND hwnd);
// The desktop's keyboard focus went to window `hwnd` (0: to another
// program). The active window's caption shows whether the program has the
// keyboard; a disabled window that the desktop focused (raised over the
// dialog it waits for) hands the keyboard back to the active window.
void DesktopFocusMoved(HWND hwnd);
// Whether the program has the desktop's keyboard focus (as far as the desktop told).
bool HasDesktopFocus();

HWND SetSysModalInternal(HWND hwnd);
HWND SysModalWindow();
// Whether `hwnd` holds the desktop's input: the system-modal window, or one
// that it took the hold over from. While a hold lasts, no other window takes
// input or stands above a full-screen window, though it be owned by one: the
// dialogs that were open when a lock came up wait below it.
bool HoldsInput(HWND hwnd);
// A system-modal window is hidden or destroyed: the window it took the hold
// over from holds it again, or the desktop's input is let go.
void SysModalWindowGone(HWND hwnd);

}  // namespace win16
