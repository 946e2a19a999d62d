// The controls' shared helpers: the class table, telling the parent, the
// press of a clickable control, and the parts and press of a scroll bar.
#include "win16/controls/control.h"

#include <algorithm>

#include "win16/gdi/look.h"
#include "win16/metrics.h"
#include "win16/timer.h"
#include "win16/window/focus.h"
#include "win16/window/message.h"
#include "win16/window/nonclient.h"

namespace win16::controls {
namespace {

// The first wait is longer so that a short press scrolls one step. A held arrow reports at about
// 0, 400, 450 and 500 ms.
constexpr UINT FIRST_REPEAT_MS = 400;
constexpr UINT REPEAT_MS = 50;

struct ControlClass {
    const char* name;
    WNDPROC proc;
};

constexpr ControlClass CLASSES[] = {
    {"static", StaticProc},       {"button", ButtonProc},   {"edit", EditProc},
    {"scrollbar", ScrollBarProc}, {"listbox", ListBoxProc}, {"combobox", ComboBoxProc},
};

// RECT fields are 16 bits wide and braces refuse to narrow an int, so computed coordinates pass
// through this cast.
std::int16_t S(int v) { return static_cast<std::int16_t>(v); }

}  // namespace

void RegisterControlClasses() {
    for (const ControlClass& c : CLASSES) {
        WNDCLASS wc{};
        wc.lpfnWndProc = c.proc;
        wc.lpszClassName = c.name;
        RegisterClassInternal(wc, true);
    }
}

// Sends nothing and returns 0 if the control is gone or is no child window. The control's handle
// is the low word of lParam and the code the high word. The parent runs before this returns and
// may destroy the control, so callers should touch their state no more afterwards.
LRESULT NotifyParent(HWND control, WORD code) {
    Window* w = FindWindow(control);
    if (w == nullptr || !w->isChild()) {
        return 0;
    }
    return SendInternal(w->parent, WM_COMMAND, static_cast<WPARAM>(w->id), MAKELONG(control, code));
}

RECT ClientRect(HWND hwnd) {
    Window* w = FindWindow(hwnd);
    if (w == nullptr) {
        return RECT{0, 0, 0, 0};
    }
    return RECT{0, 0, S(ClientWidth(*w)), S(ClientHeight(*w))};
}

// The far edges never pass the near ones: a width of 4 inset by 3 gives left 3 and right max(3, 1)
// = 3, an empty rectangle, not an inverted one.
RECT Inset(const RECT& r, int d) {
    return RECT{S(r.left + d), S(r.top + d), S(std::max(r.left + d, r.right - d)), S(std::max(r.top + d, r.bottom - d))};
}

// Walks from the window up through its parents and ends after the first that is no child. One
// disabled window on the way disables the control; a handle that finds no window counts as
// enabled.
bool EnabledChain(HWND hwnd) {
    for (Window* w = FindWindow(hwnd); w != nullptr; w = w->isChild() ? FindWindow(w->parent) : nullptr) {
        if (!w->enabled) {
            return false;
        }
    }
    return true;
}

int TextMargin() {
    return 2 * metrics::Scale();
}

// The press of a clickable control

void Press::down(HWND hwnd, bool takeFocus) {
    if (takeFocus && FocusWindow() != hwnd) {
        SetFocusInternal(hwnd);
    }
    tracking = true;
    inside = true;
    // With the capture, moves and the release outside the window still come here; otherwise a
    // release elsewhere would leave tracking set.
    SetCaptureInternal(hwnd);
}

bool Press::move(HWND hwnd, LPARAM lParam) {
    if (!tracking) {
        return false;
    }
    bool now = Inside(ClientRect(hwnd), PointOf(lParam));
    // True only when the pointer crosses the edge, so the caller repaints on a change of look and
    // not on each move.
    if (now == inside) {
        return false;
    }
    inside = now;
    return true;
}

bool Press::up(HWND hwnd, LPARAM lParam) {
    if (!tracking) {
        return false;
    }
    // Judged by the point of release itself, not by the last move, and before cancel() ends the
    // press.
    bool click = Inside(ClientRect(hwnd), PointOf(lParam));
    cancel(hwnd);
    return click;
}

void Press::cancel(HWND hwnd) {
    // Another window may have taken the capture meanwhile; it is let go only if it is still ours.
    if (tracking && CaptureWindow() == hwnd) {
        SetCaptureInternal(0);
    }
    tracking = false;
    inside = false;
}

// The parts of a scroll bar

ScrollParts::ScrollParts(const RECT& bar, const ScrollRange& range) {
    int height = bar.bottom - bar.top;
    // On a short bar the arrows share the height: with 20 pixels and arrows of 16, each gets 10
    // and the track is empty.
    int arrow = std::min(metrics::ScrollArrowHeight(), height / 2);
    up = RECT{bar.left, bar.top, bar.right, S(bar.top + arrow)};
    down = RECT{bar.left, S(bar.bottom - arrow), bar.right, bar.bottom};
    track = RECT{bar.left, up.bottom, bar.right, down.top};
    int length = track.bottom - track.top;
    int size = std::min<int>(bar.right - bar.left, metrics::ScrollArrowHeight());
    // No thumb without a range to scroll or without room to move it. This also keeps the division
    // below from dividing by zero.
    hasThumb = range.maxPos > range.minPos && length > size;
    if (hasThumb) {
        int pos = std::clamp(range.pos, range.minPos, range.maxPos);
        // With a range of 0 to 100, pos 25, a track from 16 that is 116 long and a thumb of 16,
        // the top is 16 + 25 * 100 / 100 = 41.
        int top = track.top + (pos - range.minPos) * (length - size) / (range.maxPos - range.minPos);
        thumb = RECT{bar.left, S(top), bar.right, S(top + size)};
    }
}

ScrollParts::Part ScrollParts::at(POINT p) const {
    if (Inside(up, p)) {
        return LineUp;
    }
    if (Inside(down, p)) {
        return LineDown;
    }
    if (!Inside(track, p)) {
        return None;
    }
    // Without a thumb there are no page areas, so a press on the track does nothing.
    if (!hasThumb) {
        return None;
    }
    if (Inside(thumb, p)) {
        return Thumb;
    }
    return p.y < thumb.top ? PageUp : PageDown;
}

int ScrollParts::posForThumb(const ScrollRange& range, int thumbTop) const {
    int room = (track.bottom - track.top) - (thumb.bottom - thumb.top);
    if (room <= 0) {
        return range.minPos;
    }
    int offset = std::clamp(thumbTop - track.top, 0, room);
    int span = range.maxPos - range.minPos;
    // The inverse of the thumb's placing, rounded to the nearest: offset 14 in a room of 30 over a
    // span of 10 gives (140 + 15) / 30 = 5, where plain division would give 4.
    return range.minPos + (offset * span + room / 2) / room;
}

void ScrollParts::paint(HDC hdc, Part pressed, bool enabled) const {
    look::ScrollArrow(hdc, up, true, pressed == LineUp, enabled);
    look::ScrollArrow(hdc, down, false, pressed == LineDown, enabled);
    if (track.bottom > track.top) {
        look::ScrollTrack(hdc, track);
        if (hasThumb && enabled) {
            look::ScrollThumb(hdc, thumb);
        }
    }
}

// The press of a scroll bar

namespace {

// The thumb has no code here; down, move and up report its codes themselves.
WORD CodeOf(ScrollParts::Part part) {
    switch (part) {
        case ScrollParts::LineUp: return SB_LINEUP;
        case ScrollParts::LineDown: return SB_LINEDOWN;
        case ScrollParts::PageUp: return SB_PAGEUP;
        case ScrollParts::PageDown: return SB_PAGEDOWN;
        default: return SB_ENDSCROLL;
    }
}

}  // namespace

bool ScrollPress::down(HWND hwnd, const RECT& bar, const ScrollRange& range, POINT p) {
    ScrollParts parts(bar, range);
    part = parts.at(p);
    if (part == ScrollParts::None) {
        return false;
    }
    inside = true;
    if (part == ScrollParts::Thumb) {
        // Where in the thumb it was seized. A thumb at 41 pressed at 47 gives 6, and a pointer at
        // 57 then puts its top at 51, so the thumb doesn't jump to the pointer.
        grab = p.y - parts.thumb.top;
        trackPos = range.pos;
        return true;
    }
    SetLayerTimer(hwnd, SCROLL_REPEAT_TIMER, FIRST_REPEAT_MS);
    report(CodeOf(part), 0);  // last: the parent may do anything, even destroy the bar
    return true;
}

bool ScrollPress::move(const RECT& bar, const ScrollRange& range, POINT p) {
    if (!active()) {
        return false;
    }
    if (part == ScrollParts::Thumb) {
        ScrollParts parts(bar, shown(range));
        int pos = parts.posForThumb(range, p.y - grab);
        // Several pixels can mean the same position; the parent hears only of a new one.
        if (pos == trackPos) {
            return false;
        }
        trackPos = pos;
        report(SB_THUMBTRACK, pos);
        return true;
    }
    // A page press counts on its side of the thumb, which moves towards the
    // pointer as the parent scrolls; the repeat stops when it gets there.
    bool now = ScrollParts(bar, range).at(p) == part;
    if (now == inside) {
        return false;
    }
    inside = now;
    return true;
}

void ScrollPress::timer(HWND hwnd) {
    if (!active() || part == ScrollParts::Thumb) {
        KillLayerTimer(hwnd, SCROLL_REPEAT_TIMER);
        return;
    }
    // Armed again even while the pointer is off the part, so the scrolling resumes when it
    // returns. It comes before the report, which may end the bar.
    SetLayerTimer(hwnd, SCROLL_REPEAT_TIMER, REPEAT_MS);
    if (inside) {
        report(CodeOf(part), 0);
    }
}

void ScrollPress::up(HWND hwnd) {
    if (!active()) {
        return;
    }
    // Saved because cancel() clears part. The thumb's final position is the last one tracked; the
    // point of release isn't looked at.
    ScrollParts::Part ended = part;
    int pos = trackPos;
    cancel(hwnd);
    // A copy: the first report may end the bar, and this press with it.
    std::function<void(WORD, int)> tell = report;
    if (ended == ScrollParts::Thumb) {
        tell(SB_THUMBPOSITION, pos);
    }
    tell(SB_ENDSCROLL, 0);
}

// Ends the press without telling the parent; up() sends the closing reports itself.
void ScrollPress::cancel(HWND hwnd) {
    KillLayerTimer(hwnd, SCROLL_REPEAT_TIMER);
    part = ScrollParts::None;
    inside = false;
}

// During a drag the thumb is shown at the tracked position, even if the parent hasn't moved the
// range's own position yet.
ScrollRange ScrollPress::shown(const ScrollRange& range) const {
    ScrollRange r = range;
    if (part == ScrollParts::Thumb) {
        r.pos = trackPos;
    }
    return r;
}

}  // namespace win16::controls
