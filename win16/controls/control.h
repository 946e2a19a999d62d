// What the layer's controls share: their registration from one table, typed
// per-control state, telling the parent (WM_COMMAND with the control's id and
// a notification code), the press-capture-release tracking of every
// clickable control, and the scroll bar's parts and press, which the scroll
// bar control and the list box's own bar both use.
#pragma once
#include <functional>

#include "win16/window/focus.h"
#include "win16/window/paint.h"
#include "win16/window/window.h"
#include "win16/windows.h"

namespace win16::controls {

// Registers the control classes ("button", "static", "edit", "scrollbar",
// "listbox", "combobox") from one table; StartLayer calls it after the
// window tables have been reset.
void RegisterControlClasses();

// The classes' procedures, one file each.
LRESULT StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT ButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT ScrollBarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT ListBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT ComboBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// The dialog manager's click of a button (its mnemonic, Enter on the default
// button): a check box toggles, then BN_CLICKED; the focus stays where it is.
constexpr UINT BM_CLICK_LAYER = 0x7F01;

// A list box that serves as a combo box's drop-down: a top-level popup that
// never takes the focus and tells `combo` (WM_COMMAND, lParam's low word the
// list) of a new selection (LBN_SELCHANGE), of a choice (a release over an
// item) and of a press outside it. wParam: the combo box.
constexpr UINT LB_ATTACHCOMBO_LAYER = 0x7F02;
constexpr WORD LBN_CHOSEN_LAYER = 0x7F10;
constexpr WORD LBN_CANCEL_LAYER = 0x7F11;

// The layer timer of a scroll bar's repeat.
constexpr UINT SCROLL_REPEAT_TIMER = 1;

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
// `r` shrunk by `d` pixels on every side.
RECT Inset(const RECT& r, int d);
// Whether the control and every parent up to its top-level window are enabled.
bool EnabledChain(HWND hwnd);
// Whether a control draws itself enabled: its own state only. A dialog
// disabled under a message box or a child dialog keeps its controls' look.
inline bool LooksEnabled(HWND hwnd) {
    Window* w = FindWindow(hwnd);
    return w != nullptr && w->enabled;
}
// Whether the control has the keyboard focus.
inline bool HasFocus(HWND hwnd) { return FocusWindow() == hwnd; }
// Repaints the whole control.
inline void Repaint(HWND hwnd) { InvalidateInternal(hwnd, nullptr, true); }
// The room between a text field's frame and its text.
int TextMargin();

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

// A vertical scroll bar's range and position.
struct ScrollRange {
    int minPos = 0;
    int maxPos = 0;
    int pos = 0;
};

// The parts of a vertical scroll bar laid out in `bar`: an arrow box at each
// end (half the bar each when it is too short for two), the track between
// them and the thumb on it, when there is room and a range.
struct ScrollParts {
    enum Part { None, LineUp, LineDown, PageUp, PageDown, Thumb };
    RECT up{}, down{}, track{}, thumb{};
    bool hasThumb = false;

    ScrollParts(const RECT& bar, const ScrollRange& range);
    Part at(POINT p) const;
    // The position whose thumb has its top at `thumbTop`.
    int posForThumb(const ScrollRange& range, int thumbTop) const;
    // Arrows, track and thumb through the look; `pressed` shows that part down.
    void paint(HDC hdc, Part pressed, bool enabled) const;
};

// A press on a scroll bar: an arrow or the track reports its code at once,
// then again while the button stays down over it (first after 400 ms, then
// every 50 ms, through a layer timer of `hwnd`); the thumb follows the
// pointer, reporting SB_THUMBTRACK at each new position and
// SB_THUMBPOSITION at the release; every press ends with SB_ENDSCROLL. The
// owner holds the capture and hands over the mouse messages and WM_TIMER.
struct ScrollPress {
    ScrollParts::Part part = ScrollParts::None;
    bool inside = false;  // the pointer is over the pressed part (pressed look, repeat)
    int grab = 0;         // the thumb: the pointer's distance from its top
    int trackPos = 0;     // the thumb: where it is being dragged
    // What the bar reports: a scroll code and, for the thumb, the position.
    std::function<void(WORD code, int pos)> report;

    bool active() const { return part != ScrollParts::None; }
    // Starts a press at `p`; false when `p` is on no part.
    bool down(HWND hwnd, const RECT& bar, const ScrollRange& range, POINT p);
    // The pointer moved: true when the look changed (repaint).
    bool move(const RECT& bar, const ScrollRange& range, POINT p);
    void timer(HWND hwnd);
    void up(HWND hwnd);
    // The press ends without a further report (the window goes away).
    void cancel(HWND hwnd);
    // The range to draw with: the dragged thumb's position while it moves.
    ScrollRange shown(const ScrollRange& range) const;
    ScrollParts::Part pressedLook() const { return inside ? part : ScrollParts::None; }
};

}  // namespace win16::controls
