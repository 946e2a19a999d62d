// What the layer's controls share: their registration from one table, typed
// per-control state, telling the parent (WM_COMMAND with the control's id and
// a notification code), and the press-capture-release tracking of every
// clickable control.
#pragma once
#include "win16/window/window.h"
#include "win16/windows.h"

namespace win16::controls {

// Registers the control classes ("button", "static", "edit", "scrollbar",
// "listbox", "combobox") from one table; StartLayer calls it after the
// window tables have been reset.
void RegisterControlClasses();

// The style bits of a control's own class (the low word of its style).
inline DWORD ClassStyle(HWND hwnd) {
    Window* w = FindWindow(hwnd);
    return w != nullptr ? (w->style & 0xFFFF) : 0;
}

// Sends the parent WM_COMMAND: wParam the control's id, lParam the control's
// handle in the low word and `code` in the high word.
LRESULT NotifyParent(HWND control, WORD code);

// The client rectangle of a control (0, 0, width, height).
RECT ClientRect(HWND hwnd);
// Whether the control and every parent up to its top-level window are enabled.
bool EnabledChain(HWND hwnd);
// Whether the control has the keyboard focus.
inline bool HasFocus(HWND hwnd) { return FocusWindow() == hwnd; }

// A control's press: the button goes down inside it, the control takes the
// capture, shows itself pressed while the pointer stays inside, and counts
// as clicked when the button comes up inside.
struct Press {
    bool tracking = false;  // the button is down and the control has the capture
    bool inside = false;    // the pointer is over the control now

    // WM_LBUTTONDOWN: starts tracking (takes the capture and the focus when `takeFocus`).
    void down(HWND hwnd, bool takeFocus = true);
    // WM_MOUSEMOVE while tracking: true when `inside` changed (repaint).
    bool move(HWND hwnd, LPARAM lParam);
    // WM_LBUTTONUP: ends tracking; true when it was a click (released inside).
    bool up(HWND hwnd, LPARAM lParam);
    // Capture lost, control disabled: tracking ends without a click.
    void cancel(HWND hwnd);
};

// The point in a mouse message's lParam (client coordinates).
inline POINT PointOf(LPARAM lParam) {
    return POINT{static_cast<std::int16_t>(LOWORD(static_cast<DWORD>(lParam))),
                 static_cast<std::int16_t>(HIWORD(static_cast<DWORD>(lParam)))};
}
inline bool Inside(const RECT& r, POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

}  // namespace win16::controls
