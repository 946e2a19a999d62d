// Inside the dialog manager: the state of a dialog window, building one from
// a template, and the keyboard interface that IsDialogMessage gives it.
#pragma once
#include "win16/resource_registry.h"
#include "win16/window/window.h"

namespace win16::dialog {

constexpr const char* DIALOG_CLASS = "#32770";

struct DialogData : WindowData {
    DLGPROC proc = nullptr;
    bool programProc = true;  // the program's procedure (traced), or the layer's own (message boxes)
    bool modal = false;
    bool ended = false;
    int result = 0;
    int defaultId = 0;        // the template's default push button, 0 when none
    HWND savedFocus = 0;      // the control that had the focus when the dialog last lost it
};

// Registers the dialog class (with every start of the layer).
void RegisterDialogClass();

DialogData* Find(HWND dlg);

// Builds a dialog from `tmpl` hidden, with its controls, and sends
// WM_INITDIALOG; the focus is chosen but the dialog is not shown yet.
// 0 when the dialog window cannot be made.
HWND Create(const DialogTemplate& tmpl, HINSTANCE instance, HWND owner, DLGPROC proc, bool programProc,
            bool modal, LPARAM initParam = 0);
// Shows a dialog built by Create and gives its chosen control the focus.
void Show(HWND dlg);
// Runs a modal dialog built by Create: disables the owner, shows it, runs the
// loop until EndDialog, enables and activates the owner again, destroys the
// dialog and returns the EndDialog value.
int RunModal(HWND dlg, HWND owner);

// The keyboard interface (navigation.cpp). true when the message was for the
// dialog or one of its controls and has been handled (dispatched).
bool HandleDialogMessage(HWND dlg, MSG& msg);
// The first or next visible, enabled WS_TABSTOP control after `from`
// (before it when `previous`), wrapping; 0 when there is none.
HWND NextTabStop(HWND dlg, HWND from, bool previous);
// The next visible, enabled control of `from`'s group that takes the focus
// (no static control), before it when `previous`, going round within the
// group; `from` itself when it is alone there, 0 when `from` is no control.
// A group runs from a WS_GROUP control (or the first) to the next one.
HWND NextGroupItem(HWND dlg, HWND from, bool previous);
// Moves the focus to a control as Tab does (an edit field gets its whole text selected).
void FocusControl(HWND dlg, HWND control);

}  // namespace win16::dialog
