// The unlock dialog's procedure. Its template and the dialog manager come
// with the dialogs; until then CreateDialog gives 0 for the missing template
// and this procedure only takes its first message.
#include "shell/saver.h"

BOOL UNLOCK(HWND, UINT msg, WPARAM, LPARAM) {
    return msg == WM_INITDIALOG ? TRUE : FALSE;
}
