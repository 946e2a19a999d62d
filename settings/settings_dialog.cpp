// The settings dialog's procedure. Its template, controls and commands come
// with the dialog manager; until then the dialog cannot open (DialogBox gives
// -1 for the missing template) and this procedure only takes its first message.
#include "settings/settings_dialog.h"

BOOL LULLSETTINGS(HWND, UINT msg, WPARAM, LPARAM) {
    return msg == WM_INITDIALOG ? TRUE : FALSE;
}
