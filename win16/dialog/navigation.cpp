// The dialog's keyboard interface: Tab and Shift+Tab over the tab stops,
// the arrow keys within a group of controls, Enter for the default button,
// Escape for Cancel, and the underlined letters that press buttons and check
// boxes. A control keeps the keys it
// asks for through WM_GETDLGCODE. Modifier state comes from the layer's own
// key state: the program's idle watch owns GetAsyncKeyState's "pressed
// since" bit, and the dialogs must not change what it sees.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "win16/controls/control.h"
#include "win16/dialog/dialog_internal.h"
#include "win16/input.h"
#include "win16/menu/menu.h"
#include "win16/window/focus.h"
#include "win16/window/message.h"
#include "win16/windows.h"

namespace win16::dialog {
namespace {

bool Usable(const Window* c) {
    return c != nullptr && c->visible && c->enabled;
}

bool IsPushButton(HWND hwnd) {
    Window* w = FindWindow(hwnd);
    if (w == nullptr || w->cls == nullptr || w->cls->name != "button") {
        return false;
    }
    DWORD kind = w->style & 0x0F;
    return kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON;
}

// The control of the dialog that `hwnd` is or lies in.
HWND ControlOf(HWND dlg, HWND hwnd) {
    for (Window* w = FindWindow(hwnd); w != nullptr; w = FindWindow(w->parent)) {
        if (w->parent == dlg) {
            return w->handle;
        }
        // The climb ends at a window that is not a child. A top-level dialog's own handle
        // therefore gives 0, which NextTabStop takes as no starting point.
        if (!w->isChild()) {
            break;
        }
    }
    return 0;
}

// The letter after the single '&' of a control's text, lower case; 0 for none.
char Mnemonic(const std::string& text) {
    // The bound is written i + 1 < size so that an '&' at the very end is ignored and an empty
    // text cannot wrap the unsigned size. "Save && E&xit" gives 'x': the pair is stepped over,
    // then the single '&' counts.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '&') {
            if (text[i + 1] == '&') {
                ++i;
                continue;
            }
            return static_cast<char>(std::tolower(static_cast<unsigned char>(text[i + 1])));
        }
    }
    return 0;
}

// The button whose text has `letter` underlined; for a label with it, the
// next control that takes the focus. 0 when none.
HWND ControlWithMnemonic(HWND dlg, char letter) {
    Window* d = FindWindow(dlg);
    // Mnemonic returns 0 for a text without an underlined letter, so a letter of 0 would match the
    // first such control.
    if (d == nullptr || letter == 0) {
        return 0;
    }
    letter = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
    for (std::size_t i = 0; i < d->children.size(); ++i) {
        Window* c = FindWindow(d->children[i]);
        // An edit's title is its contents and not a label, so an '&' in it marks no letter. When
        // two controls share a letter, the first in child order wins.
        if (!Usable(c) || c->cls == nullptr || c->cls->name == "edit" || Mnemonic(c->title) != letter) {
            continue;
        }
        if (c->cls->name == "static") {
            return NextTabStop(dlg, c->handle, false);
        }
        return c->handle;
    }
    return 0;
}

// Tells the dialog what a click on the control would. The dialog procedure may end the dialog in
// answer, so callers return straight after it.
void Command(HWND dlg, int id, HWND control) {
    SendInternal(dlg, WM_COMMAND, static_cast<WPARAM>(id), MAKELONG(control, BN_CLICKED));
}

// Enter: the focused push button, else the default button, else IDOK.
void PressDefault(HWND dlg) {
    HWND focus = FocusWindow();
    if (IsPushButton(focus) && IsDescendantOrSelf(focus, dlg)) {
        SendInternal(focus, controls::BM_CLICK_LAYER, 0, 0);
        return;
    }
    DialogData* d = Find(dlg);
    int id = d != nullptr && d->defaultId != 0 ? d->defaultId : IDOK;
    HWND button = GetDlgItem(dlg, id);
    // A button that exists but is hidden or disabled refuses Enter with a beep. With no such
    // button the command still goes out, with a control of 0, so a dialog without an OK button can
    // act on IDOK.
    if (Window* b = FindWindow(button); b != nullptr && !Usable(b)) {
        MessageBeep(0);
        return;
    }
    Command(dlg, id, button);
}

// The default button's look follows the focus: a focused push button is the
// one Enter presses.
void UpdateDefaultLook(HWND dlg) {
    DialogData* d = Find(dlg);
    Window* w = FindWindow(dlg);
    if (d == nullptr || w == nullptr) {
        return;
    }
    HWND focus = FocusWindow();
    bool focusOnButton = IsPushButton(focus) && IsDescendantOrSelf(focus, dlg);
    for (HWND child : w->children) {
        if (!IsPushButton(child)) {
            continue;
        }
        Window* c = FindWindow(child);
        // A focused push button takes the look; otherwise it returns to the button of defaultId,
        // which is left unchanged here. The id is compared as a signed 16-bit number, so 0xFFFF
        // equals a defaultId of -1.
        bool shouldBeDefault = focusOnButton ? child == focus : static_cast<std::int16_t>(c->id) == d->defaultId;
        bool isDefault = (c->style & 0x0F) == BS_DEFPUSHBUTTON;
        if (shouldBeDefault != isDefault) {
            SendInternal(child, BM_SETSTYLE, shouldBeDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
        }
    }
}

void Dispatch(MSG& msg) {
    TranslateInternal(msg);
    DispatchInternal(msg);
}

}  // namespace

HWND NextTabStop(HWND dlg, HWND from, bool previous) {
    Window* d = FindWindow(dlg);
    if (d == nullptr || d->children.empty()) {
        return 0;
    }
    const std::vector<HWND>& kids = d->children;
    auto n = static_cast<long>(kids.size());
    long start = -1;
    for (long i = 0; i < n; ++i) {
        if (kids[static_cast<std::size_t>(i)] == from) {
            start = i;
        }
    }
    // When from is not a child, the start is set so that the first step lands on an end of the
    // list: with 5 children, forward 4 + 1 wraps to 0 and backward 0 - 1 wraps to 4.
    if (start < 0) {
        start = previous ? 0 : n - 1;
    }
    // Counting up to n brings the last step back to from itself, so a lone tab stop is its own
    // successor.
    for (long step = 1; step <= n; ++step) {
        long i = ((start + (previous ? -step : step)) % n + n) % n;
        Window* c = FindWindow(kids[static_cast<std::size_t>(i)]);
        if (Usable(c) && (c->style & WS_TABSTOP)) {
            return c->handle;
        }
    }
    return 0;
}

// Returns 0 when from is not a child of the dialog, and from itself when its group has no other
// control to go to; HandleDialogMessage tests for both.
HWND NextGroupItem(HWND dlg, HWND from, bool previous) {
    Window* d = FindWindow(dlg);
    if (d == nullptr) {
        return 0;
    }
    const std::vector<HWND>& kids = d->children;
    auto at = std::find(kids.begin(), kids.end(), from);
    if (at == kids.end()) {
        return 0;
    }
    auto startsGroup = [](HWND h) {
        Window* c = FindWindow(h);
        return c != nullptr && (c->style & WS_GROUP) != 0;
    };
    auto first = at;
    while (first != kids.begin() && !startsGroup(*first)) {
        --first;
    }
    // The scan starts one past from, because a WS_GROUP on from itself opens its group and must
    // not close it. In a Yes/No message box the group is the two buttons, and Down on No wraps
    // from index 1 to 0.
    auto last = at + 1;
    while (last != kids.end() && !startsGroup(*last)) {
        ++last;
    }
    auto n = last - first;
    auto i = at - first;
    for (long step = 1; step < n; ++step) {
        HWND h = *(first + ((i + (previous ? -step : step)) % n + n) % n);
        Window* c = FindWindow(h);
        bool takesFocus = (SendInternal(h, WM_GETDLGCODE, 0, 0) & DLGC_STATIC) == 0;
        if (Usable(c) && takesFocus) {
            return h;
        }
    }
    return from;
}

void FocusControl(HWND dlg, HWND control) {
    if (control == 0) {
        return;
    }
    // The focus moves first, since UpdateDefaultLook reads it to choose the button.
    SetFocusInternal(control);
    UINT code = static_cast<UINT>(SendInternal(control, WM_GETDLGCODE, 0, 0));
    if (code & DLGC_HASSETSEL) {
        SendInternal(control, EM_SETSEL, 0, MAKELONG(0, 0xFFFF));
    }
    UpdateDefaultLook(dlg);
}

// True means the message has been dealt with, by dispatch or by a keyboard action, and must not be
// dispatched again; false leaves it to the caller.
bool HandleDialogMessage(HWND dlg, MSG& msg) {
    Window* d = FindWindow(dlg);
    if (d == nullptr || msg.hwnd == 0 || !IsDescendantOrSelf(msg.hwnd, dlg)) {
        return false;
    }
    // While a menu is tracking, Enter, Escape and the arrows belong to it, so nothing is
    // interpreted here.
    if (menu::Tracking()) {
        Dispatch(msg);
        return true;
    }
    HWND focusBefore = FocusWindow();
    bool keyDown = msg.message == WM_KEYDOWN;
    bool character = msg.message == WM_CHAR || msg.message == WM_SYSCHAR;
    UINT code = 0;
    if (keyDown || character) {
        code = static_cast<UINT>(SendInternal(msg.hwnd, WM_GETDLGCODE, msg.wParam, 0));
    }
    bool wantsAll = (code & DLGC_WANTALLKEYS) != 0;
    if (keyDown && !wantsAll) {
        switch (msg.wParam) {
            case VK_TAB:
                if (!(code & DLGC_WANTTAB)) {
                    HWND from = ControlOf(dlg, msg.hwnd);
                    FocusControl(dlg, NextTabStop(dlg, from, KeyIsDown(VK_SHIFT)));
                    return true;
                }
                break;
            case VK_RETURN:
                PressDefault(dlg);
                return true;
            case VK_ESCAPE:
                // Sent even without a Cancel button, with a control of 0; the message box's
                // BoxProc relies on that to turn it into IDOK.
                Command(dlg, IDCANCEL, GetDlgItem(dlg, IDCANCEL));
                return true;
            case VK_LEFT:
            case VK_UP:
            case VK_RIGHT:
            case VK_DOWN:
                if (!(code & DLGC_WANTARROWS)) {
                    bool back = msg.wParam == VK_LEFT || msg.wParam == VK_UP;
                    HWND from = ControlOf(dlg, msg.hwnd);
                    if (HWND to = NextGroupItem(dlg, from, back); to != 0 && to != from) {
                        FocusControl(dlg, to);
                    }
                    return true;
                }
                break;
            default:
                break;
        }
    }
    // Mnemonics: with Alt always; without it where the focus takes no characters.
    bool mnemonicChar = msg.message == WM_SYSCHAR || (msg.message == WM_CHAR && !(code & DLGC_WANTCHARS));
    if (mnemonicChar && !wantsAll) {
        if (HWND target = ControlWithMnemonic(dlg, static_cast<char>(msg.wParam & 0xFF))) {
            // A push button is clicked without being given the focus here. A check box gets the
            // focus and the click, and an edit reached through its label gets the focus alone.
            if (IsPushButton(target)) {
                SendInternal(target, controls::BM_CLICK_LAYER, 0, 0);
            } else {
                UINT targetCode = static_cast<UINT>(SendInternal(target, WM_GETDLGCODE, 0, 0));
                FocusControl(dlg, target);
                if (targetCode & DLGC_BUTTON) {
                    SendInternal(target, controls::BM_CLICK_LAYER, 0, 0);
                }
            }
            return true;
        }
    }
    Dispatch(msg);
    // The dispatched message may have destroyed the dialog, so it is looked up again. A mouse
    // click that moved the focus is caught here.
    if (FindWindow(dlg) != nullptr && FocusWindow() != focusBefore) {
        UpdateDefaultLook(dlg);
    }
    return true;
}

}  // namespace win16::dialog
