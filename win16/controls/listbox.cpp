// The list box: strings one line of the system font high, one selected,
// scrolled by its top index, a typed letter selecting the next item that
// starts with it, with its own scroll bar at the right (WS_VSCROLL)
// when not every item fits. It also serves as a combo box's drop-down, a
// popup that takes no focus: there it reports to the combo box and treats a
// press outside it as the end of the drop-down.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "win16/controls/control.h"
#include "win16/gdi/gdi_internal.h"
#include "win16/gdi/look.h"
#include "win16/metrics.h"
#include "win16/window/focus.h"
#include "win16/window/message.h"

namespace win16::controls {
namespace {

// The state of one list. `sel` and `top` index `items`; `sel` is -1 when nothing is selected, and
// `top` is the item in the first visible row. Code that moves `top` to a new place goes through
// SetTop, which keeps it within the range that fills the box.
struct ListState : WindowData {
    std::vector<std::string> items;
    int sel = -1;
    int top = 0;
    HWND combo = 0;          // the combo box this list drops down for; 0 for a list of its own
    bool selecting = false;  // the button went down over the items
    ScrollPress bar;

    int count() const { return static_cast<int>(items.size()); }
};

ListState* StateOf(HWND hwnd) { return DataOf<ListState>(hwnd); }

// Where things are: the items' box, the rows it holds, and the bar's box when it shows.
struct Layout {
    // `frame` is the whole client area, `items` what remains for the rows once the border and the
    // bar are taken off.
    RECT frame{};
    RECT items{};
    RECT bar{};
    int rows = 1;
    bool hasBar = false;
};

// Computed afresh at every call from the window's size, its style and the item count, so nothing
// has to be updated when one of these changes.
Layout LayoutOf(HWND hwnd, const ListState& s) {
    Window* w = FindWindow(hwnd);
    Layout l;
    l.frame = ClientRect(hwnd);
    bool framed = w->isChild() && (w->style & WS_BORDER);
    l.items = Inset(l.frame, framed ? metrics::Border() : 0);
    // Only whole rows count: a box 100 pixels high with 16-pixel lines holds 6. The minimum of 1
    // keeps a very low box usable and the row arithmetic elsewhere valid.
    l.rows = std::max(1, (l.items.bottom - l.items.top) / gdi::LineHeight());
    l.hasBar = (w->style & WS_VSCROLL) && s.count() > l.rows;
    if (l.hasBar) {
        l.bar = l.items;
        // The bar is cut from the right of the items' box; the max keeps its left edge inside a
        // box narrower than an arrow.
        l.bar.left = static_cast<std::int16_t>(std::max<int>(l.items.left, l.items.right - metrics::ScrollArrowSize()));
        l.items.right = l.bar.left;
    }
    return l;
}

ScrollRange RangeOf(HWND hwnd, const ListState& s) {
    // The largest top index still fills the box: 10 items in 4 rows give 6, showing items 6 to 9.
    // When everything fits it is 0.
    return ScrollRange{0, std::max(0, s.count() - LayoutOf(hwnd, s).rows), s.top};
}

void SetTop(HWND hwnd, ListState& s, int top) {
    // Callers may pass any index, even a negative one, since it is clamped here.
    top = std::clamp(top, 0, RangeOf(hwnd, s).maxPos);
    if (top != s.top) {
        s.top = top;
        Repaint(hwnd);
    }
}

// Scrolls by the least amount that brings the selection into view. With 4 rows and `top` 0,
// selecting item 9 sets `top` to 6, which puts it in the last row.
void ShowSelection(HWND hwnd, ListState& s) {
    int rows = LayoutOf(hwnd, s).rows;
    if (s.sel >= 0 && s.sel < s.top) {
        SetTop(hwnd, s, s.sel);
    } else if (s.sel >= s.top + rows) {
        SetTop(hwnd, s, s.sel - rows + 1);
    } else {
        // The selection is visible or there is none, yet `top` is clamped again: after the box has
        // grown, the old value may lie past the new maximum.
        SetTop(hwnd, s, s.top);
    }
}

// A drop-down reports to its combo box whatever its style; a list of its own tells the parent only
// with LBS_NOTIFY.
void Notify(HWND hwnd, const ListState& s, WORD code) {
    if (s.combo != 0) {
        SendInternal(s.combo, WM_COMMAND, 0, MAKELONG(hwnd, code));
    } else if (ClassStyle(hwnd) & LBS_NOTIFY) {
        NotifyParent(hwnd, code);
    }
}

void Select(HWND hwnd, ListState& s, int index, bool byUser) {
    // Choosing the selected item again does nothing, so a drag within one row or an arrow key at
    // the end of the list sends no repeated LBN_SELCHANGE.
    if (index == s.sel) {
        return;
    }
    s.sel = index;
    ShowSelection(hwnd, s);
    // Needed besides ShowSelection, which repaints only when `top` changes.
    Repaint(hwnd);
    // The notification comes last, when `sel` is already new for a receiver that asks for it. The
    // receiver may also destroy this list, so `s` must not be used after it.
    if (byUser) {
        Notify(hwnd, s, LBN_SELCHANGE);
    }
}

// The item under a client point, -1 for none; `clamp` takes the nearest row.
int ItemAt(HWND hwnd, const ListState& s, POINT p, bool clamp) {
    Layout l = LayoutOf(hwnd, s);
    if (!clamp && !Inside(l.items, p)) {
        return -1;
    }
    // The clamp gives the strip below the last whole row to that row. It also holds a drag above
    // or below the box to the visible rows, so dragging does not scroll.
    int row = std::clamp((p.y - l.items.top) / gdi::LineHeight(), 0, l.rows - 1);
    int index = s.top + row;
    // A row past the last item is blank: a press there finds nothing, while a drag (`clamp`) takes
    // the last item.
    return index < s.count() ? index : (clamp && s.count() > 0 ? s.count() - 1 : -1);
}

void Paint(HWND hwnd, ListState& s) {
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(hwnd, &ps);
    if (hdc != 0) {
        Layout l = LayoutOf(hwnd, s);
        bool enabled = LooksEnabled(hwnd);
        FillRect(hdc, &l.frame, look::Brush(look::SysColor::Window));
        int line = gdi::LineHeight();
        for (int row = 0; row < l.rows && s.top + row < s.count(); ++row) {
            int i = s.top + row;
            RECT r{l.items.left, static_cast<std::int16_t>(l.items.top + row * line), l.items.right,
                   static_cast<std::int16_t>(l.items.top + (row + 1) * line)};
            look::ListItem(hdc, r, s.items[static_cast<std::size_t>(i)].c_str(), i == s.sel, enabled, false);
            // A drop-down shows no focus rectangle, because it never has the focus.
            if (i == s.sel && HasFocus(hwnd)) {
                look::FocusRect(hdc, r);
            }
        }
        if (l.hasBar) {
            // While the thumb is dragged, `shown` supplies the drag position in place of `top`.
            ScrollParts(l.bar, s.bar.shown(RangeOf(hwnd, s))).paint(hdc, s.bar.pressedLook(), enabled);
        }
        // True only when LayoutOf inset the items for a border.
        if (l.items.left > l.frame.left) {
            look::BlackFrame(hdc, l.frame);
        }
    }
    EndPaint(hwnd, &ps);
}

// An ordinary list holds the capture while the button is down; a drop-down holds it all along.
void Capture(HWND hwnd, const ListState& s, bool on) {
    if (s.combo == 0) {
        if (on) {
            // Released below only if this window still has it, so that another window's capture is
            // left alone.
            SetCaptureInternal(hwnd);
        } else if (CaptureWindow() == hwnd) {
            SetCaptureInternal(0);
        }
    }
}

void MouseDown(HWND hwnd, ListState& s, LPARAM lParam) {
    POINT p = PointOf(lParam);
    // The drop-down's capture brings it presses from outside its own rectangle, which is why the
    // point has to be tested.
    if (s.combo != 0 && !Inside(ClientRect(hwnd), p)) {
        Notify(hwnd, s, LBN_CANCEL_LAYER);
        return;
    }
    Layout l = LayoutOf(hwnd, s);
    if (l.hasBar && Inside(l.bar, p)) {
        // The bar's press relies on its owner holding the capture, so it is taken first. A press
        // on the bar returns before the focus is touched.
        Capture(hwnd, s, true);
        s.bar.down(hwnd, l.bar, RangeOf(hwnd, s), p);
        Repaint(hwnd);
        return;
    }
    if (s.combo == 0 && !HasFocus(hwnd)) {
        SetFocusInternal(hwnd);
    }
    // Set even when the press hits no item, so that a drag from the blank area onto the items
    // selects.
    s.selecting = true;
    Capture(hwnd, s, true);
    if (int i = ItemAt(hwnd, s, p, false); i >= 0) {
        Select(hwnd, s, i, true);
    }
}

void MouseMove(HWND hwnd, ListState& s, LPARAM lParam) {
    POINT p = PointOf(lParam);
    // A press that began on the bar keeps the pointer until it ends, even when the pointer passes
    // over the items.
    if (s.bar.active()) {
        if (s.bar.move(LayoutOf(hwnd, s).bar, RangeOf(hwnd, s), p)) {
            Repaint(hwnd);
        }
    } else if (s.selecting) {
        if (int i = ItemAt(hwnd, s, p, true); i >= 0) {
            Select(hwnd, s, i, true);
        }
    }
}

void MouseUp(HWND hwnd, ListState& s, LPARAM lParam) {
    Capture(hwnd, s, false);
    if (s.bar.active()) {
        s.bar.up(hwnd);
        Repaint(hwnd);
        return;
    }
    s.selecting = false;
    // A drop-down's choice: the release over an item, wherever the press began.
    if (int i = ItemAt(hwnd, s, PointOf(lParam), false); s.combo != 0 && i >= 0) {
        // Copied because `s` may no longer exist after Select; StateOf then looks the state up
        // again by handle before the choice is sent. LBN_CHOSEN_LAYER goes out even when the
        // selection did not change.
        HWND combo = s.combo;
        Select(hwnd, s, i, true);  // the program hears of it, and may end the dialog
        if (StateOf(hwnd) != nullptr) {
            SendInternal(combo, WM_COMMAND, 0, MAKELONG(hwnd, LBN_CHOSEN_LAYER));
        }
    }
}

void KeyDown(HWND hwnd, ListState& s, WPARAM vk) {
    // A page is one row less than the box shows, so one item stays in view as a landmark; a
    // one-row box still moves by 1.
    int page = std::max(1, LayoutOf(hwnd, s).rows - 1);
    int to = s.sel;
    switch (vk) {
        case VK_UP: to = s.sel - 1; break;
        case VK_DOWN: to = s.sel + 1; break;
        case VK_PRIOR: to = s.sel - page; break;
        case VK_NEXT: to = s.sel + page; break;
        case VK_HOME: to = 0; break;
        case VK_END: to = s.count() - 1; break;
        default: return;
    }
    if (s.count() > 0) {
        // The clamp stops movement at both ends and also covers an empty selection: from -1, Down
        // gives 0 and Up gives -2, which becomes 0.
        Select(hwnd, s, std::clamp(to, 0, s.count() - 1), true);
    }
}

// A typed character selects the next item that starts with it, whatever its
// case, going round from the last item to the first.
void CharTyped(HWND hwnd, ListState& s, WPARAM code) {
    if (code <= 0x20 || code == 0x7F || code > 0xFF) {
        return;
    }
    // The unsigned type matters: std::tolower is undefined for negative values other than EOF,
    // which a plain char above 0x7F can yield.
    auto lower = [](unsigned char c) { return std::tolower(c); };
    int wanted = lower(static_cast<unsigned char>(code));
    for (int step = 1; step <= s.count(); ++step) {
        // With 5 items and `sel` 3 the order is 4, 0, 1, 2, 3: the current item comes last, so
        // repeating a letter steps through its matches. From -1 the search begins at 0. An empty
        // list never enters the loop, so the remainder is never taken by zero.
        int i = (std::max(s.sel, -1) + step) % s.count();
        const std::string& item = s.items[static_cast<std::size_t>(i)];
        if (!item.empty() && lower(static_cast<unsigned char>(item[0])) == wanted) {
            Select(hwnd, s, i, true);
            return;
        }
    }
}

// Receives the bar's reports and moves only the view: the selection stays put and may scroll out
// of sight. SB_ENDSCROLL falls to the default, as there is nothing left to do.
void Scrolled(HWND hwnd, ListState& s, WORD code, int pos) {
    int rows = LayoutOf(hwnd, s).rows;
    switch (code) {
        case SB_LINEUP: SetTop(hwnd, s, s.top - 1); break;
        case SB_LINEDOWN: SetTop(hwnd, s, s.top + 1); break;
        case SB_PAGEUP: SetTop(hwnd, s, s.top - rows); break;
        case SB_PAGEDOWN: SetTop(hwnd, s, s.top + rows); break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: SetTop(hwnd, s, pos); break;
        default: break;
    }
}

LRESULT Create(HWND hwnd) {
    auto state = std::make_unique<ListState>();
    ListState* s = state.get();
    // The callback keeps a plain pointer to the state. Moving the unique_ptr into the window
    // leaves the object at the same address, and the callback is itself part of that object.
    state->bar.report = [hwnd, s](WORD code, int pos) { Scrolled(hwnd, *s, code, pos); };
    FindWindow(hwnd)->data = std::move(state);
    return 0;
}

LRESULT AddString(HWND hwnd, ListState& s, LPARAM lParam) {
    const char* text = static_cast<const char*>(ParamPointer(lParam));
    // A null pointer adds an empty string. The new item goes at the end, so existing indices,
    // `sel` and `top` keep their meaning.
    s.items.emplace_back(text != nullptr ? text : "");
    Repaint(hwnd);
    return s.count() - 1;
}

LRESULT SetCurSel(HWND hwnd, ListState& s, WPARAM wParam) {
    // The signed 16-bit reading turns 0xFFFF into -1, which clears the selection. That call also
    // returns LB_ERR, although it has taken effect.
    int index = static_cast<std::int16_t>(wParam);
    if (index >= s.count() || index < -1) {
        return LB_ERR;
    }
    Select(hwnd, s, index, false);
    return index >= 0 ? index : LB_ERR;
}

LRESULT GetText(const ListState& s, WPARAM wParam, LPARAM lParam) {
    char* out = static_cast<char*>(ParamPointer(lParam));
    if (wParam >= s.items.size() || out == nullptr) {
        return LB_ERR;
    }
    const std::string& item = s.items[wParam];
    // The message carries no buffer size: the caller must provide LB_GETTEXTLEN plus one byte for
    // the terminating zero.
    std::memcpy(out, item.c_str(), item.size() + 1);
    return static_cast<LRESULT>(item.size());
}

LRESULT Reset(HWND hwnd, ListState& s) {
    // The selection and top index are reset with the items, since they would otherwise point past
    // the end. No notification is sent.
    s.items.clear();
    s.sel = -1;
    s.top = 0;
    Repaint(hwnd);
    return 0;
}

LRESULT SetTopIndex(HWND hwnd, ListState& s, WPARAM wParam) {
    if (wParam >= s.items.size() && !s.items.empty()) {
        return LB_ERR;
    }
    // A valid index may still be clamped: with 10 items in 4 rows, asking for 8 sets 6 and returns
    // 0.
    SetTop(hwnd, s, wParam);
    return 0;
}

// Ends whichever press is under way without choosing an item. A drop-down keeps its capture,
// because Capture does nothing for it.
void Cancel(HWND hwnd, ListState& s) {
    if (s.bar.active()) {
        s.bar.up(hwnd);
    }
    s.selecting = false;
    Capture(hwnd, s, false);
    Repaint(hwnd);
}

}  // namespace

LRESULT ListBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    ListState* s = StateOf(hwnd);
    // Before WM_CREATE has attached the state, and whenever there is none, messages get the
    // default handling; the cases below may therefore dereference `s`.
    if (s == nullptr && msg != WM_CREATE) {
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
    switch (msg) {
        case WM_CREATE: return Create(hwnd);
        case WM_PAINT: Paint(hwnd, *s); return 0;
        // A new size changes the number of rows, so the top index is fitted again and the
        // selection kept in view.
        case WM_SIZE: ShowSelection(hwnd, *s); return 0;
        case WM_LBUTTONDOWN: MouseDown(hwnd, *s, lParam); return 0;
        case WM_MOUSEMOVE: MouseMove(hwnd, *s, lParam); return 0;
        case WM_LBUTTONUP: MouseUp(hwnd, *s, lParam); return 0;
        case WM_TIMER: s->bar.timer(hwnd); return 0;
        case WM_KEYDOWN: KeyDown(hwnd, *s, wParam); return 0;
        case WM_CHAR: CharTyped(hwnd, *s, wParam); return 0;
        case WM_CANCELMODE: Cancel(hwnd, *s); return 0;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
        case WM_ENABLE: Repaint(hwnd); return 0;
        // Uses `cancel` rather than `up`, so the press ends with no further report to a list that
        // is going away.
        case WM_DESTROY: s->bar.cancel(hwnd); return 0;
        case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case LB_ADDSTRING: return AddString(hwnd, *s, lParam);
        case LB_RESETCONTENT: return Reset(hwnd, *s);
        case LB_SETCURSEL: return SetCurSel(hwnd, *s, wParam);
        case LB_GETCURSEL: return s->sel >= 0 ? s->sel : LB_ERR;
        case LB_GETTEXT: return GetText(*s, wParam, lParam);
        case LB_GETTEXTLEN: return wParam < s->items.size() ? static_cast<LRESULT>(s->items[wParam].size()) : LB_ERR;
        case LB_GETCOUNT: return s->count();
        case LB_SETTOPINDEX: return SetTopIndex(hwnd, *s, wParam);
        case LB_GETTOPINDEX: return s->top;
        case LB_ATTACHCOMBO_LAYER: s->combo = wParam; return 0;
        default: return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

}  // namespace win16::controls
