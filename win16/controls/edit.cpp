// The single-line edit field. Its text lives only in the field's own buffer
// (never in the window's title), which is wiped wherever text leaves it:
// entry fields hold passwords. ES_PASSWORD shows a star for each character,
// with a gap between two so that they can be counted;
// without ES_AUTOHSCROLL a character that would not fit is refused with a
// beep, as is one past the limit. The caret is a steady line drawn while the
// field has the focus; its place goes to SetCaretPos at every move, because
// the program's idle watch counts a moving caret as activity.
#include <algorithm>
#include <cstring>
#include <string>

#include "win16/controls/control.h"
#include "win16/controls/text_buffer.h"
#include "win16/gdi/gdi_internal.h"
#include "win16/gdi/look.h"
#include "win16/input.h"
#include "win16/metrics.h"
#include "win16/system.h"
#include "win16/window/focus.h"

namespace win16::controls {
namespace {

constexpr int DEFAULT_LIMIT = 30000;

struct EditState : WindowData {
    TextBuffer text;
    int limit = DEFAULT_LIMIT;
    int caret = 0;   // the insertion point, one end of the selection
    int anchor = 0;  // the selection's other end
    int scroll = 0;  // pixels of text scrolled off at the left (ES_AUTOHSCROLL)
    bool selecting = false;
    std::string stars;  // what a password field shows

    int selStart() const { return std::min(caret, anchor); }
    int selEnd() const { return std::max(caret, anchor); }
};

EditState* StateOf(HWND hwnd) { return DataOf<EditState>(hwnd); }

// What the field shows: its text, or as many '*'.
const char* Shown(HWND hwnd, EditState& s) {
    if ((ClassStyle(hwnd) & ES_PASSWORD) == 0) {
        return s.text.data();
    }
    s.stars.assign(static_cast<std::size_t>(s.text.size()), '*');
    return s.stars.c_str();
}

int X(HWND hwnd, EditState& s, int index) { return gdi::TextWidth(Shown(hwnd, s), index); }

// The text's box: inside the frame and the margin, one line high, centred.
RECT TextBox(HWND hwnd) {
    RECT r = ClientRect(hwnd);
    int border = (FindWindow(hwnd)->style & WS_BORDER) ? metrics::Border() : 0;
    int top = (r.bottom - gdi::LineHeight()) / 2;
    return RECT{static_cast<std::int16_t>(border + TextMargin()), static_cast<std::int16_t>(top),
                static_cast<std::int16_t>(std::max(0, r.right - border - TextMargin())),
                static_cast<std::int16_t>(top + gdi::LineHeight())};
}

int CaretX(HWND hwnd, EditState& s) { return TextBox(hwnd).left + X(hwnd, s, s.caret) - s.scroll; }

// The first character boundary at or right of `px` pixels into the text.
int BoundaryFrom(HWND hwnd, EditState& s, int px) {
    int lo = 0;
    int hi = s.text.size();
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (X(hwnd, s, mid) >= px) {
            hi = mid;
        } else {
            lo = mid + 1;
        }
    }
    return lo;
}

// The character boundary nearest to client x.
int IndexAt(HWND hwnd, EditState& s, int x) {
    int target = x - TextBox(hwnd).left + s.scroll;
    int i = BoundaryFrom(hwnd, s, target);
    if (i > 0 && target - X(hwnd, s, i - 1) < X(hwnd, s, i) - target) {
        --i;
    }
    return i;
}

// Scrolls (ES_AUTOHSCROLL) so that the caret shows, then repaints and tells where the caret is.
void Moved(HWND hwnd, EditState& s) {
    if (ClassStyle(hwnd) & ES_AUTOHSCROLL) {
        RECT box = TextBox(hwnd);
        int width = box.right - box.left;
        int x = X(hwnd, s, s.caret);
        if (x - s.scroll > width) {
            s.scroll = x - width + width / 4;
        } else if (x < s.scroll) {
            s.scroll = std::max(0, x - width / 4);
        }
        s.scroll = std::clamp(s.scroll, 0, std::max(0, X(hwnd, s, s.text.size()) - width + width / 4));
    } else {
        s.scroll = 0;
    }
    Repaint(hwnd);
    if (HasFocus(hwnd)) {
        SetCaretPos(CaretX(hwnd, s), TextBox(hwnd).top);
    }
}

void Changed(HWND hwnd, EditState& s) {
    Moved(hwnd, s);
    NotifyParent(hwnd, EN_CHANGE);
}

void Paint(HWND hwnd, EditState& s) {
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(hwnd, &ps);
    if (hdc != 0) {
        RECT r = ClientRect(hwnd);
        FillRect(hdc, &r, look::Brush(look::SysColor::Window));
        if (FindWindow(hwnd)->style & WS_BORDER) {
            look::BlackFrame(hdc, r);
        }
        RECT box = TextBox(hwnd);
        const char* shown = Shown(hwnd, s);
        int first = BoundaryFrom(hwnd, s, s.scroll);  // what lies left of it is scrolled away
        bool masked = (ClassStyle(hwnd) & ES_PASSWORD) != 0;
        auto run = [&](int from, int to, look::SysColor color) {
            RECT at = box;
            at.left = static_cast<std::int16_t>(box.left + X(hwnd, s, from) - s.scroll);
            if (masked) {
                look::PasswordEcho(hdc, box, at.left, to - from, look::Color(color));
                return;
            }
            SetTextColor(hdc, look::Color(color));
            DrawText(hdc, shown + from, to - from, &at, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
        };
        SetBkMode(hdc, TRANSPARENT);
        bool enabled = LooksEnabled(hwnd);
        run(first, s.text.size(), enabled ? look::SysColor::WindowText : look::SysColor::GrayText);
        int from = std::max(first, s.selStart());
        if (HasFocus(hwnd) && from < s.selEnd()) {
            RECT mark = box;
            mark.left = static_cast<std::int16_t>(box.left + X(hwnd, s, from) - s.scroll);
            mark.right = static_cast<std::int16_t>(std::min<int>(box.right, box.left + X(hwnd, s, s.selEnd()) - s.scroll));
            FillRect(hdc, &mark, look::Brush(look::SysColor::Highlight));
            run(from, s.selEnd(), look::SysColor::HighlightText);
        }
        if (HasFocus(hwnd)) {
            int x = CaretX(hwnd, s);
            RECT caret{static_cast<std::int16_t>(x), box.top, static_cast<std::int16_t>(x + metrics::Scale()), box.bottom};
            FillRect(hdc, &caret, look::Brush(look::SysColor::WindowText));
        }
    }
    EndPaint(hwnd, &ps);
}

void Erase(HWND hwnd, EditState& s, int from, int to) {
    s.text.replace(from, to - from, "", 0);
    s.caret = s.anchor = from;
    Changed(hwnd, s);
}

void KeyDown(HWND hwnd, EditState& s, WPARAM vk) {
    bool shift = KeyIsDown(VK_SHIFT);
    bool selection = s.selStart() != s.selEnd();
    int to = s.caret;
    switch (vk) {
        case VK_BACK:
            if (selection || s.caret > 0) {
                Erase(hwnd, s, selection ? s.selStart() : s.caret - 1, selection ? s.selEnd() : s.caret);
            }
            return;
        case VK_DELETE:
            if (selection || s.caret < s.text.size()) {
                Erase(hwnd, s, selection ? s.selStart() : s.caret, selection ? s.selEnd() : s.caret + 1);
            }
            return;
        case VK_LEFT: to = !shift && selection ? s.selStart() : std::max(0, s.caret - 1); break;
        case VK_RIGHT: to = !shift && selection ? s.selEnd() : std::min(s.text.size(), s.caret + 1); break;
        case VK_HOME: to = 0; break;
        case VK_END: to = s.text.size(); break;
        default: return;
    }
    s.caret = to;
    if (!shift) {
        s.anchor = to;
    }
    Moved(hwnd, s);
}

void Char(HWND hwnd, EditState& s, WPARAM code) {
    if (code < 0x20 || code == 0x7F || code > 0xFF) {
        return;  // control keys: Backspace comes as a key, Tab, Enter and Escape belong to the dialog
    }
    char ch = static_cast<char>(code);
    int start = s.selStart();
    int end = s.selEnd();
    bool tooLong = s.text.size() - (end - start) + 1 > s.limit;
    if (!tooLong && (ClassStyle(hwnd) & ES_AUTOHSCROLL) == 0) {
        RECT box = TextBox(hwnd);
        const char* shown = Shown(hwnd, s);
        int width = gdi::TextWidth(shown, start) + gdi::TextWidth((ClassStyle(hwnd) & ES_PASSWORD) ? "*" : &ch, 1) +
                    gdi::TextWidth(shown + end, s.text.size() - end);
        tooLong = width > box.right - box.left;
    }
    if (tooLong) {
        Backend().beep();
        return;
    }
    s.text.replace(start, end - start, &ch, 1);
    s.caret = s.anchor = start + 1;
    Changed(hwnd, s);
}

void MouseDown(HWND hwnd, EditState& s, LPARAM lParam) {
    if (!HasFocus(hwnd)) {
        SetFocusInternal(hwnd);
    }
    s.caret = IndexAt(hwnd, s, PointOf(lParam).x);
    if (!KeyIsDown(VK_SHIFT)) {
        s.anchor = s.caret;
    }
    s.selecting = true;
    SetCaptureInternal(hwnd);
    Moved(hwnd, s);
}

void MouseMove(HWND hwnd, EditState& s, LPARAM lParam) {
    int at = IndexAt(hwnd, s, PointOf(lParam).x);
    if (s.selecting && at != s.caret) {
        s.caret = at;
        Moved(hwnd, s);
    }
}

void EndSelecting(HWND hwnd, EditState& s) {
    if (s.selecting && CaptureWindow() == hwnd) {
        SetCaptureInternal(0);
    }
    s.selecting = false;
}

LRESULT SetSel(HWND hwnd, EditState& s, LPARAM lParam) {
    WORD start = LOWORD(static_cast<DWORD>(lParam));
    WORD end = HIWORD(static_cast<DWORD>(lParam));
    if (start == 0xFFFF) {
        s.anchor = s.caret;  // no selection
    } else {
        s.anchor = std::min<int>(start, s.text.size());
        s.caret = std::min<int>(end, s.text.size());
    }
    Moved(hwnd, s);
    return 1;
}

LRESULT SetText(HWND hwnd, EditState& s, LPARAM lParam) {
    const char* text = static_cast<const char*>(ParamPointer(lParam));
    s.text.replace(0, s.text.size(), text != nullptr ? text : "", text != nullptr ? static_cast<int>(std::strlen(text)) : 0);
    s.caret = s.anchor = 0;
    Changed(hwnd, s);
    return TRUE;
}

LRESULT GetText(const EditState& s, WPARAM size, LPARAM lParam) {
    char* out = static_cast<char*>(ParamPointer(lParam));
    if (out == nullptr || size == 0) {
        return 0;
    }
    int n = std::min<int>(s.text.size(), size - 1);
    std::memcpy(out, s.text.data(), static_cast<std::size_t>(n));
    out[n] = '\0';
    return n;
}

LRESULT Create(HWND hwnd) {
    Window* w = FindWindow(hwnd);
    auto state = std::make_unique<EditState>();
    // The text given at creation moves into the buffer; the title keeps none of it.
    state->text.replace(0, 0, w->title.data(), static_cast<int>(w->title.size()));
    explicit_bzero(w->title.data(), w->title.size());
    w->title.clear();
    w->data = std::move(state);
    return 0;
}

void Focus(HWND hwnd, EditState& s, bool gained) {
    if (!gained) {
        EndSelecting(hwnd, s);
    }
    Moved(hwnd, s);
}

}  // namespace

LRESULT EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    EditState* s = StateOf(hwnd);
    if (s == nullptr && msg != WM_CREATE) {
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
    switch (msg) {
        case WM_CREATE: return Create(hwnd);
        case WM_PAINT: Paint(hwnd, *s); return 0;
        case WM_KEYDOWN: KeyDown(hwnd, *s, wParam); return 0;
        case WM_CHAR: Char(hwnd, *s, wParam); return 0;
        case WM_LBUTTONDOWN: MouseDown(hwnd, *s, lParam); return 0;
        case WM_MOUSEMOVE: MouseMove(hwnd, *s, lParam); return 0;
        case WM_LBUTTONUP: EndSelecting(hwnd, *s); return 0;
        case WM_CANCELMODE: EndSelecting(hwnd, *s); return 0;
        case WM_SETFOCUS: Focus(hwnd, *s, true); return 0;
        case WM_KILLFOCUS: Focus(hwnd, *s, false); return 0;
        case WM_ENABLE: Repaint(hwnd); return 0;
        case WM_SETTEXT: return SetText(hwnd, *s, lParam);
        case WM_GETTEXT: return GetText(*s, wParam, lParam);
        case WM_GETTEXTLENGTH: return s->text.size();
        case EM_GETSEL: return MAKELONG(static_cast<WORD>(s->selStart()), static_cast<WORD>(s->selEnd()));
        case EM_SETSEL: return SetSel(hwnd, *s, lParam);
        case EM_LIMITTEXT: s->limit = wParam != 0 ? wParam : DEFAULT_LIMIT; return 0;
        case WM_GETDLGCODE: return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
        default: return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

}  // namespace win16::controls
