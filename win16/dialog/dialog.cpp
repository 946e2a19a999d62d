// Dialogs: windows of the dialog class built from a template, with their
// controls as child windows. DialogBox runs one modally (a nested message
// loop until EndDialog); CreateDialog makes a modeless one that the
// program's own loop feeds through IsDialogMessage. The dialog class's
// procedure calls the dialog procedure first and does the default handling
// for what it leaves.
#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "win16/dialog/dialog_internal.h"
#include "win16/expect.h"
#include "win16/gdi/look.h"
#include "win16/metrics.h"
#include "win16/system.h"
#include "win16/trace.h"
#include "win16/window/monitors.h"
#include "win16/window/focus.h"
#include "win16/window/message.h"
#include "win16/window/nonclient.h"
#include "win16/windows.h"

namespace win16::dialog {
namespace {

LRESULT DefDlgProcInternal(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam);

LRESULT DialogWindowProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    DialogData* d = Find(dlg);
    if (d != nullptr && d->proc != nullptr) {
        BOOL handled = FALSE;
        if (d->programProc) {
            trace::Callback program;
            handled = d->proc(dlg, msg, wParam, lParam);
        } else {
            handled = d->proc(dlg, msg, wParam, lParam);
        }
        if (handled != FALSE || msg == WM_INITDIALOG) {
            return handled;
        }
    }
    return DefDlgProcInternal(dlg, msg, wParam, lParam);
}

void SaveFocus(HWND dlg) {
    DialogData* d = Find(dlg);
    HWND focus = FocusWindow();
    if (d != nullptr && focus != dlg && IsDescendantOrSelf(focus, dlg)) {
        d->savedFocus = focus;
    }
}

void RestoreFocus(HWND dlg) {
    DialogData* d = Find(dlg);
    Window* w = FindWindow(dlg);
    if (d == nullptr || w == nullptr || !w->enabled) {
        return;
    }
    HWND target = d->savedFocus;
    Window* t = FindWindow(target);
    if (t == nullptr || !t->visible || !t->enabled || !IsDescendantOrSelf(target, dlg)) {
        target = NextTabStop(dlg, 0, false);
    }
    if (target != 0) {
        SetFocusInternal(target);
    }
}

LRESULT DefDlgProcInternal(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_ERASEBKGND: {
            RECT r{0, 0, 0, 0};
            if (Window* w = FindWindow(dlg)) {
                r.right = static_cast<std::int16_t>(ClientWidth(*w));
                r.bottom = static_cast<std::int16_t>(ClientHeight(*w));
            }
            FillRect(static_cast<HDC>(wParam), &r, look::Brush(look::SysColor::Window));
            return 1;
        }
        case WM_SETFOCUS:
            // The dialog passes the focus on to its control.
            RestoreFocus(dlg);
            return 0;
        case WM_ACTIVATE:
            if (wParam == 0) {
                SaveFocus(dlg);
            }
            return 0;
        case WM_CLOSE:
            // Closing is the Cancel command; a dialog without one ignores it.
            PostInternal(dlg, WM_COMMAND, IDCANCEL, MAKELONG(GetDlgItem(dlg, IDCANCEL), BN_CLICKED));
            return 0;
        default:
            return DefWindowProc(dlg, msg, wParam, lParam);
    }
}

RECT TemplateRect(int x, int y, int cx, int cy) {
    int left = metrics::DialogUnitsToPixelsX(x);
    int top = metrics::DialogUnitsToPixelsY(y);
    return RECT{static_cast<std::int16_t>(left), static_cast<std::int16_t>(top),
                static_cast<std::int16_t>(left + metrics::DialogUnitsToPixelsX(cx)),
                static_cast<std::int16_t>(top + metrics::DialogUnitsToPixelsY(cy))};
}

}  // namespace

DialogData* Find(HWND dlg) {
    return DataOf<DialogData>(dlg);
}

HWND Create(const DialogTemplate& tmpl, HINSTANCE instance, HWND owner, DLGPROC proc, bool programProc,
            bool modal, LPARAM initParam) {
    // The template gives the client area; the frame and caption come around it.
    DWORD style = tmpl.style & ~WS_VISIBLE;
    Window probe;
    probe.style = style;
    Insets in = NonClientInsets(probe);
    RECT client = TemplateRect(tmpl.x, tmpl.y, tmpl.cx, tmpl.cy);
    // Positions are relative to the owner's client area, as on Windows; a
    // full-screen owner shows on every monitor, and its box opens on the
    // monitor that has the pointer.
    int ox = 0;
    int oy = 0;
    if (Window* o = FindWindow(owner); o != nullptr && !o->remote) {
        BoxOrigin(*o, ox, oy);
    }
    int x = ox + client.left - in.left;
    int y = oy + client.top - in.top;
    int width = client.right - client.left + in.left + in.right;
    int height = client.bottom - client.top + in.top + in.bottom;
    if (Window* o = FindWindow(owner); o != nullptr && !o->remote && o->maximized && o->visible) {
        // Any program may declare a monitor (RandR), one too small for the box
        // at the screen's edge among them: a box of the full-screen window
        // stays on the screen, where it can be seen.
        backend::Size screen = Backend().screenSize();
        x = std::clamp(x, 0, std::max(0, screen.width - width));
        y = std::clamp(y, 0, std::max(0, screen.height - height));
    }
    HWND dlg = CreateWindowInternal(DIALOG_CLASS, tmpl.caption != nullptr ? tmpl.caption : "", style, x, y, width,
                                    height, owner, 0, instance);
    if (dlg == 0) {
        return 0;
    }
    auto data = std::make_unique<DialogData>();
    data->proc = proc;
    data->programProc = programProc;
    data->modal = modal;
    FindWindow(dlg)->data = std::move(data);

    std::set<int> ids;
    for (int i = 0; i < tmpl.itemCount; ++i) {
        const DialogItemTemplate& item = tmpl.items[i];
        auto id = static_cast<std::int16_t>(item.id);
        // -1 is the id of controls that nothing asks for by id: it may repeat.
        Expect(id == -1 || ids.insert(id).second, "a dialog template repeats a control id");
        RECT r = TemplateRect(item.x, item.y, item.cx, item.cy);
        HWND control = CreateWindowInternal(item.className, item.text, WS_CHILD | WS_VISIBLE | item.style, r.left,
                                            r.top, r.right - r.left, r.bottom - r.top, dlg,
                                            static_cast<HMENU>(static_cast<WORD>(id)), instance);
        Expect(control != 0, "a dialog template names a control class that does not exist");
        DWORD kind = item.style & 0x0F;
        if (Find(dlg)->defaultId == 0 && std::strcmp(item.className, "button") == 0 && kind == BS_DEFPUSHBUTTON) {
            Find(dlg)->defaultId = id;
        }
    }

    HWND first = NextTabStop(dlg, 0, false);
    LRESULT wantFocus = SendInternal(dlg, WM_INITDIALOG, first, initParam);
    if (DialogData* d = Find(dlg); d != nullptr && wantFocus != 0) {
        // The procedure may have disabled controls: the first tab stop that is left.
        d->savedFocus = NextTabStop(dlg, 0, false);
    }
    return dlg;
}

void Show(HWND dlg) {
    DialogData* d = Find(dlg);
    if (d == nullptr) {
        return;
    }
    HWND focus = d->savedFocus;
    ShowWindowInternal(dlg, SW_SHOWNORMAL);
    if (FindWindow(focus) != nullptr && IsDescendantOrSelf(focus, dlg)) {
        FocusControl(dlg, focus);
    }
}

int RunModal(HWND dlg, HWND owner) {
    Window* o = FindWindow(owner);
    bool ownerWasEnabled = o != nullptr && !o->remote && o->enabled;
    if (ownerWasEnabled) {
        EnableWindowInternal(owner, FALSE);
    }
    HWND previousActive = ActiveWindow();
    Show(dlg);
    RunModalLoop(
        [dlg] {
            DialogData* d = Find(dlg);
            return d == nullptr || d->ended;
        },
        [dlg](MSG& m) {
            // A system-modal dialog that came up meanwhile (the unlock box of
            // a lock over this one) takes its keys whichever loop runs.
            HWND held = SysModalWindow();
            if (held != dlg && Find(held) != nullptr && HandleDialogMessage(held, m)) {
                return true;
            }
            return HandleDialogMessage(dlg, m);
        });
    DialogData* d = Find(dlg);
    int result = d != nullptr ? d->result : 0;
    if (ownerWasEnabled && FindWindow(owner) != nullptr) {
        EnableWindowInternal(owner, TRUE);
    }
    if (FindWindow(dlg) != nullptr) {
        DestroyWindowInternal(dlg);
    }
    // The owner comes back to the front; a hidden one gives it to the window active before.
    Window* back = FindWindow(owner);
    if (back == nullptr || !back->visible) {
        back = FindWindow(previousActive);
    }
    if (back != nullptr && back->visible && ActiveWindow() != back->handle) {
        SetActiveWindow(back->handle);
        if (back->enabled) {
            SetFocusInternal(back->handle);
        }
    }
    return result;
}

}  // namespace win16::dialog

namespace win16::dialog {

void RegisterDialogClass() {
    WNDCLASS wc{};
    wc.lpfnWndProc = DialogWindowProc;
    wc.lpszClassName = DIALOG_CLASS;
    RegisterClassInternal(wc);
}

}  // namespace win16::dialog

using namespace win16;

int DialogBox(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc) {
    trace::Call c("DialogBox");
    c.args(instance, trace::Name(templateName), owner, trace::Proc(proc));
    c.writeNow();
    int result = -1;
    if (const DialogTemplate* tmpl = FindDialogResource(templateName)) {
        HWND dlg = dialog::Create(*tmpl, instance, owner, proc, true, true);
        if (dlg != 0) {
            result = dialog::RunModal(dlg, owner);
        }
    }
    return c.result(result);
}

HWND CreateDialog(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc) {
    trace::Call c("CreateDialog");
    c.args(instance, trace::Name(templateName), owner, trace::Proc(proc));
    HWND dlg = 0;
    if (const DialogTemplate* tmpl = FindDialogResource(templateName)) {
        dlg = dialog::Create(*tmpl, instance, owner, proc, true, false);
        if (dlg != 0 && (tmpl->style & DS_SYSMODAL)) {
            // No other window of the program takes input while it exists; on
            // a held desktop it takes the hold over from the window under it.
            SetSysModalInternal(dlg);
        }
        if (dlg != 0 && (tmpl->style & WS_VISIBLE)) {
            dialog::Show(dlg);
        }
    }
    return c.result(dlg);
}

void EndDialog(HWND dlg, int result) {
    trace::Call c("EndDialog");
    c.args(dlg, result);
    dialog::DialogData* d = dialog::Find(dlg);
    if (d == nullptr || d->ended) {
        return;
    }
    d->ended = true;
    d->result = result;
    // A modal dialog goes when its loop ends; a modeless one is only hidden.
    ShowWindowInternal(dlg, SW_HIDE);
}

BOOL IsDialogMessage(HWND dlg, MSG* msg) {
    trace::Call c("IsDialogMessage");
    c.args(dlg, trace::Msg(msg));
    BOOL r = (msg != nullptr && dialog::Find(dlg) != nullptr && dialog::HandleDialogMessage(dlg, *msg)) ? TRUE : FALSE;
    return c.result(r);
}

LRESULT DefDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    trace::Call c("DefDlgProc");
    c.args(dlg, msg, trace::Params(msg, wParam, lParam));
    LRESULT r = dialog::Find(dlg) != nullptr ? dialog::DefDlgProcInternal(dlg, msg, wParam, lParam) : 0;
    return c.result(r);
}

DWORD GetDialogBaseUnits() {
    trace::Call c("GetDialogBaseUnits");
    metrics::BaseUnits units = metrics::DialogBaseUnits();
    auto r = static_cast<DWORD>(MAKELONG(static_cast<WORD>(units.x), static_cast<WORD>(units.y)));
    return c.result(r);
}
