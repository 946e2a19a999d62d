// The button class: push button, default push button and check box (with or
// without its own toggling). A click is a press released inside, the Space
// key pressed and released on the focused button, or the dialog manager's
// BM_CLICK_LAYER; an automatic check box toggles, then the parent hears
// BN_CLICKED.
#include "win16/controls/control.h"
#include "win16/gdi/look.h"

namespace win16::controls {
namespace {

// The low four bits of the style hold the kind of button. Mask before comparing with a BS_ value,
// since the bits above them carry other styles.
constexpr DWORD KIND_MASK = 0x0F;
// BM_GETSTATE: the check in the low bits, then the pressed look and the focus.
constexpr LRESULT STATE_PUSHED = 0x0004;
constexpr LRESULT STATE_FOCUS = 0x0008;

// A press shows from two sources kept apart: the mouse in press, and pushed for Space or
// BM_SETSTATE. Ending one must not wipe the other.
struct ButtonState : WindowData {
    UINT check = 0;
    bool pushed = false;    // BM_SETSTATE, or Space held down
    bool spaceDown = false;
    Press press;
};

ButtonState* StateOf(HWND hwnd) { return DataOf<ButtonState>(hwnd); }

// True for both check box kinds, which are drawn alike; only BS_AUTOCHECKBOX toggles itself in
// Click.
bool IsCheckBox(HWND hwnd) {
    DWORD kind = ClassStyle(hwnd) & KIND_MASK;
    return kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX;
}

// A mouse press dragged off the button looks released while its tracking goes on, and looks
// pressed again when the pointer returns.
bool LooksPressed(const ButtonState& s) { return s.pushed || (s.press.tracking && s.press.inside); }

void Paint(HWND hwnd) {
    Window* w = FindWindow(hwnd);
    ButtonState* s = StateOf(hwnd);
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(hwnd, &ps);
    if (hdc != 0 && w != nullptr && s != nullptr) {
        RECT r = ClientRect(hwnd);
        FillRect(hdc, &r, look::Brush(look::SysColor::Window));
        bool enabled = LooksEnabled(hwnd);
        if (IsCheckBox(hwnd)) {
            look::CheckBox(hdc, r, w->title.c_str(), s->check != 0, LooksPressed(*s), HasFocus(hwnd), enabled);
        } else {
            bool isDefault = (ClassStyle(hwnd) & KIND_MASK) == BS_DEFPUSHBUTTON;
            look::PushButton(hdc, r, w->title.c_str(), LooksPressed(*s), isDefault, HasFocus(hwnd), enabled);
        }
    }
    // Outside the test above, so that BeginPaint is matched even when nothing could be drawn.
    EndPaint(hwnd, &ps);
}

// The check changes before the parent is told, so a parent that asks BM_GETCHECK while handling
// BN_CLICKED gets the new value. The notice goes last because the parent may destroy the button in
// answer.
void Click(HWND hwnd) {
    if ((ClassStyle(hwnd) & KIND_MASK) == BS_AUTOCHECKBOX) {
        if (ButtonState* s = StateOf(hwnd)) {
            s->check = s->check != 0 ? 0 : 1;
            Repaint(hwnd);
        }
    }
    NotifyParent(hwnd, BN_CLICKED);
}

// Ends a press or a held Space without a click.
void Release(HWND hwnd, ButtonState& s) {
    s.press.cancel(hwnd);
    // pushed is cleared only if Space set it; a pressed look from BM_SETSTATE outlasts a lost
    // focus.
    if (s.spaceDown) {
        s.spaceDown = false;
        s.pushed = false;
    }
    Repaint(hwnd);
}

LRESULT Create(HWND hwnd) {
    FindWindow(hwnd)->data = std::make_unique<ButtonState>();
    return 0;
}

void MouseDown(HWND hwnd, ButtonState& s) {
    s.press.down(hwnd);
    Repaint(hwnd);
}

void MouseMove(HWND hwnd, ButtonState& s, LPARAM lParam) {
    if (s.press.move(hwnd, lParam)) {
        Repaint(hwnd);
    }
}

void MouseUp(HWND hwnd, ButtonState& s, LPARAM lParam) {
    // Read before up(), which clears tracking through cancel(). A release that ends no press here
    // then repaints nothing.
    bool tracking = s.press.tracking;
    bool clicked = s.press.up(hwnd, lParam);
    if (tracking) {
        Repaint(hwnd);
    }
    if (clicked) {
        Click(hwnd);
    }
}

void KeyDown(HWND hwnd, ButtonState& s, WPARAM vk) {
    // A held key repeats WM_KEYDOWN, and spaceDown lets only the first through. Space is also
    // ignored during a mouse press, so the two can't overlap into two clicks.
    if (vk == VK_SPACE && !s.spaceDown && !s.press.tracking) {
        s.spaceDown = true;
        s.pushed = true;
        Repaint(hwnd);
    }
}

void KeyUp(HWND hwnd, ButtonState& s, WPARAM vk) {
    // Only a Space that went down here clicks. If the focus left in between, Release has cleared
    // spaceDown and the key up does nothing.
    if (vk == VK_SPACE && s.spaceDown) {
        s.spaceDown = false;
        s.pushed = false;
        Repaint(hwnd);
        Click(hwnd);
    }
}

LRESULT SetCheck(HWND hwnd, ButtonState& s, WPARAM check) {
    // The value is kept as given, not cut to 0 or 1: a 2 is drawn as checked, is returned by
    // BM_GETCHECK, and becomes 0 at the next automatic toggle.
    if (s.check != check) {
        s.check = check;
        Repaint(hwnd);
    }
    return 0;
}

LRESULT SetState(HWND hwnd, ButtonState& s, WPARAM pushed) {
    // Compared as truth values, so 1 followed by 5 is no change and asks for no repaint.
    if (s.pushed != (pushed != 0)) {
        s.pushed = pushed != 0;
        Repaint(hwnd);
    }
    return 0;
}

LRESULT GetState(HWND hwnd, const ButtonState& s) {
    // A button with check 1, pressed and focused, gives 1 | 4 | 8 = 13.
    return static_cast<LRESULT>(s.check) | (LooksPressed(s) ? STATE_PUSHED : 0) | (HasFocus(hwnd) ? STATE_FOCUS : 0);
}

// The dialog manager moves the default look between push buttons.
LRESULT SetStyle(HWND hwnd, WPARAM style, LPARAM redraw) {
    if (Window* w = FindWindow(hwnd)) {
        // Only the kind is replaced, the other style bits stay. With redraw 0 the new look waits
        // for the next paint.
        w->style = (w->style & ~KIND_MASK) | (style & KIND_MASK);
        if (redraw != 0) {
            Repaint(hwnd);
        }
    }
    return 0;
}

// Push buttons also tell whether they have the default look now; the answer follows the live
// style, so it changes after BM_SETSTYLE. Check boxes answer as plain buttons.
LRESULT DialogCode(HWND hwnd) {
    switch (ClassStyle(hwnd) & KIND_MASK) {
        case BS_PUSHBUTTON: return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        case BS_DEFPUSHBUTTON: return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        default: return DLGC_BUTTON;
    }
}

LRESULT SetText(HWND hwnd, LPARAM lParam) {
    LRESULT r = DefWindowProc(hwnd, WM_SETTEXT, 0, lParam);
    // Paint draws the window's title, so a new text needs a repaint, asked for after the default
    // handling.
    Repaint(hwnd);
    return r;
}

}  // namespace

LRESULT ButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    ButtonState* s = StateOf(hwnd);
    // Messages can come before WM_CREATE has made the state. The cases below dereference s, so
    // they rely on this test.
    if (s == nullptr && msg != WM_CREATE) {
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
    switch (msg) {
        case WM_CREATE: return Create(hwnd);
        case WM_PAINT: Paint(hwnd); return 0;
        case WM_LBUTTONDOWN: MouseDown(hwnd, *s); return 0;
        case WM_MOUSEMOVE: MouseMove(hwnd, *s, lParam); return 0;
        case WM_LBUTTONUP: MouseUp(hwnd, *s, lParam); return 0;
        case WM_KEYDOWN: KeyDown(hwnd, *s, wParam); return 0;
        case WM_KEYUP: KeyUp(hwnd, *s, wParam); return 0;
        case WM_SETFOCUS: Repaint(hwnd); return 0;
        case WM_KILLFOCUS: Release(hwnd, *s); return 0;
        case WM_CANCELMODE: Release(hwnd, *s); return 0;
        // Enabling and disabling both end a press or a held Space, and the repaint in Release
        // shows the new enabled look.
        case WM_ENABLE: Release(hwnd, *s); return 0;
        case WM_SETTEXT: return SetText(hwnd, lParam);
        case WM_GETDLGCODE: return DialogCode(hwnd);
        case BM_GETCHECK: return static_cast<LRESULT>(s->check);
        case BM_SETCHECK: return SetCheck(hwnd, *s, wParam);
        case BM_GETSTATE: return GetState(hwnd, *s);
        case BM_SETSTATE: return SetState(hwnd, *s, wParam);
        case BM_SETSTYLE: return SetStyle(hwnd, wParam, lParam);
        case BM_CLICK_LAYER: Click(hwnd); return 0;
        default: return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

}  // namespace win16::controls
