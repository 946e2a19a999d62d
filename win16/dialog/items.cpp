// The dialog item services: finding a control by its id and reading or
// setting its text, number or check state.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "win16/dialog/dialog_internal.h"
#include "win16/trace.h"
#include "win16/window/message.h"
#include "win16/window/window.h"
#include "win16/windows.h"

namespace win16 {

namespace {

// Looks at the dialog's direct children only, in list order, so with repeated ids the first match
// wins. Both ids are cut to signed 16 bits before comparing: a control stored with id 0xFFFF is
// found by -1 as well as by 65535. Returns 0 when the dialog or the control does not exist.
HWND FindItem(HWND dlg, int id) {
    Window* w = FindWindow(dlg);
    if (w == nullptr) {
        return 0;
    }
    for (HWND child : w->children) {
        if (Window* c = FindWindow(child); c != nullptr && static_cast<std::int16_t>(c->id) == static_cast<std::int16_t>(id)) {
            return child;
        }
    }
    return 0;
}

}  // namespace
}  // namespace win16

using namespace win16;

HWND GetDlgItem(HWND dlg, int id) {
    trace::Call c("GetDlgItem");
    c.args(dlg, id);
    return c.result(FindItem(dlg, id));
}

int GetDlgItemText(HWND dlg, int id, LPSTR buffer, int size) {
    // The text may be a password: the trace shows its length only.
    trace::Call c("GetDlgItemText");
    c.args(dlg, id, std::string("buffer"), size);
    if (buffer == nullptr || size <= 0) {
        return c.result(0);
    }
    // Emptied before the send, so the caller reads an empty string if nothing answers WM_GETTEXT.
    // The size check above guarantees room for this byte.
    buffer[0] = '\0';
    return c.result(
        static_cast<int>(SendInternal(FindItem(dlg, id), WM_GETTEXT, static_cast<WPARAM>(size), PointerParam(buffer))));
}

UINT GetDlgItemInt(HWND dlg, int id, BOOL* translated, BOOL isSigned) {
    trace::Call c("GetDlgItemInt");
    c.args(dlg, id, std::string(translated != nullptr ? "ok" : "0"), isSigned);
    // Zeroed so that a control that writes nothing leaves an empty string, which fails the `end !=
    // text` test below.
    char text[32] = {};
    SendInternal(FindItem(dlg, id), WM_GETTEXT, sizeof text,
                 PointerParam(text));
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    // Parsing stops at the first non-digit, so "12ab" gives 12 and counts as translated. The range
    // is that of a 16-bit number: "40000" passes as unsigned but fails as signed.
    bool ok = end != text && value >= (isSigned ? -32768 : 0) && value <= (isSigned ? 32767 : 65535);
    if (translated != nullptr) {
        *translated = ok ? TRUE : FALSE;
    }
    // 0 stands for failure as well as for a real zero; only `translated` tells them apart.
    UINT r = ok ? static_cast<UINT>(value) : 0;
    return c.result(r);
}

void SetDlgItemInt(HWND dlg, int id, UINT value, BOOL isSigned) {
    trace::Call c("SetDlgItemInt");
    c.args(dlg, id, value, isSigned);
    char text[16];
    // A signed value is narrowed to 16 bits first, so 65535 is written as "-1"; unsigned it stays
    // "65535".
    std::snprintf(text, sizeof text, "%d", isSigned ? static_cast<int>(static_cast<std::int16_t>(value)) : value);
    SendInternal(FindItem(dlg, id), WM_SETTEXT, 0, PointerParam(text));
}

void SetDlgItemText(HWND dlg, int id, LPCSTR text) {
    trace::Call c("SetDlgItemText");
    // Looked up before the trace arguments, because the trace formats the text by its target
    // control and message.
    HWND item = FindItem(dlg, id);
    c.args(dlg, id, trace::Param(item, WM_SETTEXT, PointerParam(text)));
    SendInternal(item, WM_SETTEXT, 0, PointerParam(text));
}

UINT IsDlgButtonChecked(HWND dlg, int id) {
    trace::Call c("IsDlgButtonChecked");
    c.args(dlg, id);
    return c.result(static_cast<UINT>(SendInternal(FindItem(dlg, id), BM_GETCHECK, 0, 0)));
}

int GetDlgCtrlID(HWND hwnd) {
    trace::Call c("GetDlgCtrlID");
    c.args(hwnd);
    Window* w = FindWindow(hwnd);
    // Sign-extended like the ids in FindItem, so 0xFFFF comes back as -1. A window that is not a
    // child gives 0.
    return c.result((w != nullptr && w->isChild()) ? static_cast<std::int16_t>(w->id) : 0);
}

HWND GetNextDlgTabItem(HWND dlg, HWND control, BOOL previous) {
    trace::Call c("GetNextDlgTabItem");
    c.args(dlg, control, previous);
    return c.result(dialog::NextTabStop(dlg, control, previous != 0));
}

HWND GetNextDlgGroupItem(HWND dlg, HWND control, BOOL previous) {
    trace::Call c("GetNextDlgGroupItem");
    c.args(dlg, control, previous);
    return c.result(dialog::NextGroupItem(dlg, control, previous != 0));
}

void CheckDlgButton(HWND dlg, int id, UINT check) {
    trace::Call c("CheckDlgButton");
    c.args(dlg, id, check);
    // Changes this one control only; no other button of its group is cleared here.
    SendInternal(FindItem(dlg, id), BM_SETCHECK, check, 0);
}

LONG SendDlgItemMessage(HWND dlg, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
    trace::Call c("SendDlgItemMessage");
    HWND item = FindItem(dlg, id);
    c.args(dlg, id, msg, trace::Params(item, msg, wParam, lParam));
    LONG r = SendInternal(item, msg, wParam, lParam);
    return c.result(r);
}
