// The unlock dialog: a small system-modal box over a protected display that
// holds the cursor inside itself and asks for the password. Only the right
// password ends the display; a wrong one beeps, and nothing else closes it.
#include "idle/idle.h"
#include "password/password_dialogs.h"
#include "resources/ids.h"

namespace {

constexpr UINT BEEP = 1;

// The dialog's client area on the screen, where the cursor is held.
RECT confinement;

void OnInitDialog(HWND dialog) {
    saverState.unlockDialog = dialog;
    RECT client;
    GetClientRect(dialog, &client);
    POINT topLeft{client.left, client.top};
    POINT bottomRight{client.right, client.bottom};
    ClientToScreen(dialog, &topLeft);
    ClientToScreen(dialog, &bottomRight);
    confinement = RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
    ClipCursor(&confinement);
    SetCursorPos(topLeft.x, topLeft.y);
    // The display hid the cursor; one step up shows it over the box.
    ShowCursor(TRUE);
}

void OnEnter(HWND dialog) {
    GetDlgItemText(dialog, PASSWORD_FIELD, entryText, ENTRY_TEXT_SIZE);
    // No stored password is shorter than the shortest accepted one, and a
    // verification takes a noticeable moment.
    bool right = lstrlen(entryText) >= PASSWORD_MIN_LENGTH && VerifyPassword(entryText);
    WipePassword(entryText, ENTRY_TEXT_SIZE);
    if (!right) {
        // The typed text stays in the field for the next try.
        MessageBeep(BEEP);
        return;
    }
    ShowCursor(FALSE);
    ClipCursor(nullptr);
    DeactivateSaver();
    DestroyWindow(dialog);
    saverState.unlockDialog = 0;
}

}  // namespace

BOOL UNLOCK(HWND dialog, UINT msg, WPARAM wParam, LPARAM) {
    switch (msg) {
        case WM_INITDIALOG:
            OnInitDialog(dialog);
            return TRUE;
        case WM_COMMAND:
            // Enter gives 1; Escape (2) and everything else do nothing.
            if (wParam == IDOK) {
                OnEnter(dialog);
            }
            return TRUE;
        default:
            return FALSE;
    }
}
