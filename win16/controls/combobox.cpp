// The drop-down list combo box (CBS_DROPDOWNLIST): the chosen item's text
// and a drop button; its list is a list box in a popup of its own, made with
// the combo box, kept hidden while closed and shown under it without taking
// the focus or the activation. The template's height is the dropped height;
// the control itself is one line high. While the list is open it holds the
// capture, so that a click anywhere comes to it, and the combo box keeps the
// focus and the keys.
#include <algorithm>
#include <string>

#include "win16/controls/control.h"
#include "win16/gdi/gdi_internal.h"
#include "win16/gdi/look.h"
#include "win16/metrics.h"
#include "win16/system.h"
#include "win16/window/focus.h"
#include "win16/window/message.h"
#include "win16/window/nonclient.h"

namespace win16::controls {
namespace {

struct ComboState : WindowData {
    HWND list = 0;
    int droppedHeight = 0;
    bool open = false;
};

ComboState* StateOf(HWND hwnd) { return DataOf<ComboState>(hwnd); }

LRESULT ToList(const ComboState& s, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) {
    return s.list != 0 ? SendInternal(s.list, msg, wParam, lParam) : CB_ERR;
}

std::string SelectedText(const ComboState& s) {
    LRESULT sel = ToList(s, LB_GETCURSEL);
    LRESULT length = sel >= 0 ? ToList(s, LB_GETTEXTLEN, static_cast<WPARAM>(sel)) : -1;
    if (length < 0) {
        return {};
    }
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    ToList(s, LB_GETTEXT, static_cast<WPARAM>(sel), PointerParam(text.data()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

LRESULT Create(HWND hwnd) {
    Window* w = FindWindow(hwnd);
    auto owned = std::make_unique<ComboState>();
    ComboState* s = owned.get();
    s->droppedHeight = w->height;
    w->data = std::move(owned);
    MoveWindowInternal(hwnd, w->x, w->y, w->width, gdi::LineHeight() + 2 * metrics::Border());
    Window* top = TopLevelOf(w);
    s->list = CreateWindowInternal("listbox", "", WS_POPUP | WS_BORDER | (w->style & WS_VSCROLL), 0, 0, w->width,
                                   s->droppedHeight, top != nullptr ? top->handle : 0, 0, w->instance);
    if (Window* list = FindWindow(s->list)) {
        list->floating = true;
        SendInternal(s->list, LB_ATTACHCOMBO_LAYER, hwnd, 0);
    }
    return 0;
}

void Paint(HWND hwnd, const ComboState& s) {
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(hwnd, &ps);
    if (hdc != 0) {
        RECT r = ClientRect(hwnd);
        RECT button{static_cast<std::int16_t>(std::max<int>(r.left, r.right - metrics::ScrollArrowSize())), r.top,
                    r.right, r.bottom};
        RECT text = Inset(r, metrics::Border());
        text.right = button.left;
        FillRect(hdc, &r, look::Brush(look::SysColor::Window));
        look::BlackFrame(hdc, r);
        look::ListItem(hdc, text, SelectedText(s).c_str(), HasFocus(hwnd), LooksEnabled(hwnd), false);
        if (HasFocus(hwnd)) {
            look::FocusRect(hdc, text);
        }
        look::ComboButton(hdc, button, s.open);
    }
    EndPaint(hwnd, &ps);
}

void Open(HWND hwnd, ComboState& s) {
    Window* w = FindWindow(hwnd);
    if (s.open || FindWindow(s.list) == nullptr || !EnabledChain(hwnd)) {
        return;
    }
    int x = 0;
    int y = 0;
    ClientOriginOnScreen(*w, x, y);
    // As many rows as the dropped height leaves under the control, no more than the items.
    int line = gdi::LineHeight();
    int frame = 2 * metrics::Border();
    int room = std::max(1, (s.droppedHeight - w->height - frame) / line);
    int rows = std::clamp(static_cast<int>(ToList(s, LB_GETCOUNT)), 1, room);
    int height = rows * line + frame;
    int below = y + w->height;
    if (below + height > Backend().screenSize().height && y - height >= 0) {
        below = y - height;  // no room under it: the list opens upwards
    }
    MoveWindowInternal(s.list, x, below, w->width, height);
    s.open = true;
    ShowWindowInternal(s.list, SW_SHOWNA);
    SetCaptureInternal(s.list);
    Repaint(hwnd);
}

void Close(HWND hwnd, ComboState& s) {
    if (!s.open) {
        return;
    }
    s.open = false;
    ToList(s, WM_CANCELMODE);
    if (CaptureWindow() == s.list) {
        SetCaptureInternal(0);
    }
    ShowWindowInternal(s.list, SW_HIDE);
    Repaint(hwnd);
}

void Toggle(HWND hwnd, ComboState& s) {
    if (s.open) {
        Close(hwnd, s);
    } else {
        Open(hwnd, s);
    }
}

// The user moves the selection (open or closed): `to` is clamped to the items.
void Choose(HWND hwnd, ComboState& s, int to) {
    int count = static_cast<int>(ToList(s, LB_GETCOUNT));
    int sel = static_cast<int>(ToList(s, LB_GETCURSEL));
    if (count <= 0) {
        return;
    }
    to = std::clamp(to, 0, count - 1);
    if (to != sel) {
        ToList(s, LB_SETCURSEL, static_cast<WPARAM>(to));
        Repaint(hwnd);
        NotifyParent(hwnd, CBN_SELCHANGE);
    }
}

void KeyDown(HWND hwnd, ComboState& s, WPARAM vk) {
    int sel = std::max(-1, static_cast<int>(ToList(s, LB_GETCURSEL)));
    switch (vk) {
        case VK_UP:
        case VK_LEFT: Choose(hwnd, s, sel - 1); break;
        case VK_DOWN:
        case VK_RIGHT: Choose(hwnd, s, sel + 1); break;
        case VK_HOME: Choose(hwnd, s, 0); break;
        case VK_END: Choose(hwnd, s, static_cast<int>(ToList(s, LB_GETCOUNT)) - 1); break;
        case VK_F4: Toggle(hwnd, s); break;
        case VK_RETURN:
        case VK_ESCAPE: Close(hwnd, s); break;
        default: break;
    }
}

// Alt+Down and Alt+Up open and close the list. The key still goes on to the
// dialog, so that Alt let go after it opens no menu.
LRESULT SysKeyDown(HWND hwnd, ComboState& s, WPARAM vk, LPARAM lParam) {
    if (vk == VK_DOWN || vk == VK_UP) {
        Toggle(hwnd, s);
    }
    return DefWindowProc(hwnd, WM_SYSKEYDOWN, vk, lParam);
}

void MouseDown(HWND hwnd, ComboState& s) {
    if (!HasFocus(hwnd)) {
        SetFocusInternal(hwnd);
    }
    Toggle(hwnd, s);
}

// What the drop-down tells: a new selection, a choice, a press outside it.
LRESULT FromList(HWND hwnd, ComboState& s, LPARAM lParam) {
    switch (HIWORD(static_cast<DWORD>(lParam))) {
        case LBN_SELCHANGE: Repaint(hwnd); NotifyParent(hwnd, CBN_SELCHANGE); break;
        case LBN_CHOSEN_LAYER:
        case LBN_CANCEL_LAYER: Close(hwnd, s); break;
        default: break;
    }
    return 0;
}

void Focus(HWND hwnd, ComboState& s, bool gained) {
    if (!gained) {
        Close(hwnd, s);
    }
    Repaint(hwnd);
}

// Disabled or hidden, the control takes its list away.
void Available(HWND hwnd, ComboState& s, bool available) {
    if (!available) {
        Close(hwnd, s);
    }
    Repaint(hwnd);
}

// While the list is open every key is the combo box's (Enter and Escape close
// it), but Tab, which the dialog manager names in wParam: it moves the focus
// on, and the list closes with the focus. Open or closed, a typed letter
// chooses an item, so letters are no mnemonics here (Alt and a letter still are).
LRESULT DialogCode(const ComboState& s, WPARAM key) {
    UINT code = DLGC_WANTARROWS | DLGC_WANTCHARS;
    return s.open && key != VK_TAB ? code | DLGC_WANTALLKEYS : code;
}

void Destroy(HWND hwnd, ComboState& s) {
    Close(hwnd, s);
    DestroyWindowInternal(s.list);
    s.list = 0;
}

LRESULT GetText(const ComboState& s, WPARAM size, LPARAM lParam) {
    std::string text = SelectedText(s);
    char* out = static_cast<char*>(ParamPointer(lParam));
    if (out == nullptr || size == 0) {
        return 0;
    }
    std::size_t n = std::min<std::size_t>(text.size(), size - 1u);
    text.copy(out, n);
    out[n] = '\0';
    return static_cast<LRESULT>(n);
}

LRESULT Repainting(HWND hwnd, LRESULT result) {
    Repaint(hwnd);
    return result;
}

}  // namespace

LRESULT ComboBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    ComboState* s = StateOf(hwnd);
    if (s == nullptr && msg != WM_CREATE) {
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
    switch (msg) {
        case WM_CREATE: return Create(hwnd);
        case WM_PAINT: Paint(hwnd, *s); return 0;
        case WM_LBUTTONDOWN: MouseDown(hwnd, *s); return 0;
        case WM_KEYDOWN: KeyDown(hwnd, *s, wParam); return 0;
        case WM_SYSKEYDOWN: return SysKeyDown(hwnd, *s, wParam, lParam);
        case WM_CHAR: ToList(*s, WM_CHAR, wParam); return 0;  // the list selects, and tells us
        case WM_COMMAND: return FromList(hwnd, *s, lParam);
        case WM_SETFOCUS: Focus(hwnd, *s, true); return 0;
        case WM_KILLFOCUS: Focus(hwnd, *s, false); return 0;
        case WM_ENABLE: Available(hwnd, *s, wParam != 0); return 0;
        case WM_SHOWWINDOW: Available(hwnd, *s, wParam != 0); return 0;
        case WM_CANCELMODE: Close(hwnd, *s); return 0;
        case WM_DESTROY: Destroy(hwnd, *s); return 0;
        case WM_GETDLGCODE: return DialogCode(*s, wParam);
        case WM_GETTEXT: return GetText(*s, wParam, lParam);
        case WM_GETTEXTLENGTH: return static_cast<LRESULT>(SelectedText(*s).size());
        case CB_ADDSTRING: return ToList(*s, LB_ADDSTRING, 0, lParam);
        case CB_SETCURSEL: return Repainting(hwnd, ToList(*s, LB_SETCURSEL, wParam));
        case CB_GETCURSEL: return ToList(*s, LB_GETCURSEL);
        case CB_GETCOUNT: return ToList(*s, LB_GETCOUNT);
        case CB_GETLBTEXT: return ToList(*s, LB_GETTEXT, wParam, lParam);
        case CB_GETLBTEXTLEN: return ToList(*s, LB_GETTEXTLEN, wParam);
        case CB_RESETCONTENT: return Repainting(hwnd, ToList(*s, LB_RESETCONTENT));
        case CB_SHOWDROPDOWN: (wParam != 0 ? Open : Close)(hwnd, *s); return TRUE;
        case CB_GETDROPPEDSTATE: return s->open ? TRUE : FALSE;
        default: return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

}  // namespace win16::controls
