// The scroll bar control (SBS_VERT; every bar is drawn upright): two arrow
// boxes, the track and the thumb. It tells its parent what the user does
// (WM_VSCROLL, wParam the code, lParam the position and the bar's handle)
// and never moves itself: the parent answers with SetScrollPos. The public
// scroll bar calls, for SB_CTL, live here too.
#include <algorithm>

#include "win16/controls/control.h"
#include "win16/trace.h"
#include "win16/window/focus.h"
#include "win16/window/message.h"

namespace win16::controls {
namespace {

struct ScrollBarState : WindowData {
    ScrollRange range;
    ScrollPress press;
};

ScrollBarState* StateOf(HWND hwnd) { return DataOf<ScrollBarState>(hwnd); }

LRESULT Create(HWND hwnd) {
    auto state = std::make_unique<ScrollBarState>();
    state->press.report = [hwnd](WORD code, int pos) {
        if (Window* w = FindWindow(hwnd); w != nullptr && w->isChild()) {
            SendInternal(w->parent, WM_VSCROLL, code, MAKELONG(static_cast<WORD>(pos), hwnd));
        }
    };
    FindWindow(hwnd)->data = std::move(state);
    return 0;
}

void Paint(HWND hwnd, const ScrollBarState& s) {
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(hwnd, &ps);
    if (hdc != 0) {
        ScrollParts(ClientRect(hwnd), s.press.shown(s.range)).paint(hdc, s.press.pressedLook(), LooksEnabled(hwnd));
    }
    EndPaint(hwnd, &ps);
}

void MouseDown(HWND hwnd, ScrollBarState& s, LPARAM lParam) {
    SetCaptureInternal(hwnd);
    if (!s.press.down(hwnd, ClientRect(hwnd), s.range, PointOf(lParam))) {
        SetCaptureInternal(0);
    }
    Repaint(hwnd);
}

void MouseMove(HWND hwnd, ScrollBarState& s, LPARAM lParam) {
    if (s.press.move(ClientRect(hwnd), s.range, PointOf(lParam))) {
        Repaint(hwnd);
    }
}

void MouseUp(HWND hwnd, ScrollBarState& s) {
    if (!s.press.active()) {
        return;
    }
    if (CaptureWindow() == hwnd) {
        SetCaptureInternal(0);
    }
    Repaint(hwnd);
    s.press.up(hwnd);
}

void Cancel(HWND hwnd, ScrollBarState& s) {
    if (s.press.active()) {
        if (CaptureWindow() == hwnd) {
            SetCaptureInternal(0);
        }
        s.press.up(hwnd);
        Repaint(hwnd);
    }
}

}  // namespace

LRESULT ScrollBarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    ScrollBarState* s = StateOf(hwnd);
    if (s == nullptr && msg != WM_CREATE) {
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
    switch (msg) {
        case WM_CREATE: return Create(hwnd);
        case WM_PAINT: Paint(hwnd, *s); return 0;
        case WM_LBUTTONDOWN: MouseDown(hwnd, *s, lParam); return 0;
        case WM_MOUSEMOVE: MouseMove(hwnd, *s, lParam); return 0;
        case WM_LBUTTONUP: MouseUp(hwnd, *s); return 0;
        case WM_TIMER: s->press.timer(hwnd); return 0;
        case WM_CANCELMODE: Cancel(hwnd, *s); return 0;
        case WM_ENABLE: Cancel(hwnd, *s); Repaint(hwnd); return 0;
        case WM_DESTROY: s->press.cancel(hwnd); return 0;
        case WM_GETDLGCODE: return 0;
        default: return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

}  // namespace win16::controls

using namespace win16;
using namespace win16::controls;

namespace {

// The state of a scroll bar control named by a public call, nullptr for any other
// window or bar (this layer's windows have no scroll bars of their own).
ScrollBarState* BarOf(HWND hwnd, int bar) {
    return bar == SB_CTL ? StateOf(hwnd) : nullptr;
}

}  // namespace

int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw) {
    trace::Call c("SetScrollPos");
    c.args(hwnd, bar, pos, redraw);
    int previous = 0;
    if (ScrollBarState* s = BarOf(hwnd, bar)) {
        previous = s->range.pos;
        s->range.pos = std::clamp(pos, s->range.minPos, s->range.maxPos);
        if (redraw != 0 && s->range.pos != previous) {
            Repaint(hwnd);
        }
    }
    return c.result(previous);
}

int GetScrollPos(HWND hwnd, int bar) {
    trace::Call c("GetScrollPos");
    c.args(hwnd, bar);
    ScrollBarState* s = BarOf(hwnd, bar);
    int pos = s != nullptr ? s->range.pos : 0;
    return c.result(pos);
}

void SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw) {
    trace::Call c("SetScrollRange");
    c.args(hwnd, bar, minPos, maxPos, redraw);
    if (ScrollBarState* s = BarOf(hwnd, bar)) {
        s->range.minPos = minPos;
        s->range.maxPos = std::max(minPos, maxPos);
        s->range.pos = std::clamp(s->range.pos, s->range.minPos, s->range.maxPos);
        if (redraw != 0) {
            Repaint(hwnd);
        }
    }
}

void GetScrollRange(HWND hwnd, int bar, int* minPos, int* maxPos) {
    trace::Call c("GetScrollRange");
    ScrollBarState* s = BarOf(hwnd, bar);
    if (minPos != nullptr) {
        *minPos = s != nullptr ? s->range.minPos : 0;
    }
    if (maxPos != nullptr) {
        *maxPos = s != nullptr ? s->range.maxPos : 0;
    }
    c.args(hwnd, bar, minPos != nullptr ? *minPos : 0, maxPos != nullptr ? *maxPos : 0);
}
