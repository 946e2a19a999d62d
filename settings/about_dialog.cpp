// The procedure of the two information dialogs, the About box and the fee
// notice: they only inform, and close through their OK button (id 1, which
// the Enter key gives too). They have no system menu, and Escape (id 2)
// does nothing.
#include "settings/settings_dialog.h"

BOOL ABOUT(HWND dialog, UINT msg, WPARAM wParam, LPARAM) {
    switch (msg) {
        case WM_INITDIALOG:
            return TRUE;
        case WM_COMMAND:
            if (wParam == IDOK) {
                EndDialog(dialog, 1);
                return TRUE;
            }
            return FALSE;
        default:
            return FALSE;
    }
}
