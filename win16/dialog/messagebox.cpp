// MessageBox: a dialog built on the fly from a template of the box's icon,
// its wrapped text and its buttons, run modally like any other dialog. The
// owner is disabled while it runs, and its loop dispatches everything else
// meanwhile, timers included. Enter chooses the default button, Escape the
// Cancel button (or the only OK button), a button's underlined letter that
// button, and a click the button under it. Its caption has the system-menu
// box (Move, Close); Close answers as Escape does, so a Yes/No box, which
// waits for an answer, shows Close greyed.
#include <algorithm>
#include <cstring>
#include <vector>

#include "win16/dialog/dialog_internal.h"
#include "win16/gdi/gdi_internal.h"
#include "win16/gdi/look.h"
#include "win16/menu/menu.h"
#include "win16/metrics.h"
#include "win16/system.h"
#include "win16/trace.h"
#include "win16/window/monitors.h"
#include "win16/windows.h"

namespace win16 {
namespace {

constexpr const char* ICON_CLASS = "#MessageIcon";
constexpr int ICON_ID = 20;
constexpr int TEXT_ID = 21;

// Sizes in dialog units.
constexpr int MARGIN = 8;
constexpr int BUTTON_W = 40;
constexpr int BUTTON_H = 14;
constexpr int BUTTON_GAP = 8;
constexpr int MIN_TEXT_W = 60;

struct ButtonSpec {
    int id;
    const char* text;
};

std::vector<ButtonSpec> ButtonsOf(UINT type) {
    switch (type & MB_TYPEMASK) {
        case MB_OKCANCEL: return {{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
        case MB_YESNO: return {{IDYES, "&Yes"}, {IDNO, "&No"}};
        default: return {{IDOK, "OK"}};
    }
}

LRESULT IconProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC hdc = BeginPaint(hwnd, &ps);
        Window* w = FindWindow(hwnd);
        if (w != nullptr) {
            look::MessageIcon(hdc, 0, 0, static_cast<UINT>(w->id >> 8) << 4);
        }
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

// A command ends the box when the box has a button of that id. Escape
// (IDCANCEL) ends a box that has Cancel, or OK; a Yes/No box waits for an answer.
BOOL BoxProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
    if (msg == WM_INITDIALOG) {
        return TRUE;
    }
    if (msg != WM_COMMAND) {
        return FALSE;
    }
    int id = wParam;
    if (id == IDCANCEL && GetDlgItem(dlg, IDCANCEL) == 0) {
        id = IDOK;
    }
    if (GetDlgItem(dlg, id) != 0) {
        EndDialog(dlg, id);
    }
    return TRUE;
}

// Whether Escape, and so Close, answers the box: it has Cancel or OK.
bool ClosesAsEscape(HWND dlg) {
    return GetDlgItem(dlg, IDCANCEL) != 0 || GetDlgItem(dlg, IDOK) != 0;
}

void GreyClose(HWND dlg) {
    if (menu::Menu* system = menu::FindMenu(menu::SystemMenuOf(dlg))) {
        for (menu::Item& item : system->items) {
            if (item.id == static_cast<UINT>(SC_CLOSE)) {
                item.flags |= MF_GRAYED;
            }
        }
    }
}

int DialogUnitsX(int pixels) {
    int base = metrics::DialogBaseUnits().x;
    return (pixels * 4 + base - 1) / base;
}

int DialogUnitsY(int pixels) {
    int base = metrics::DialogBaseUnits().y;
    return (pixels * 8 + base - 1) / base;
}

}  // namespace

}  // namespace win16

using namespace win16;

int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    trace::Call c("MessageBox");
    c.args(owner, trace::Str(text), trace::Str(caption), type);
    c.writeNow();

    WNDCLASS wc{};
    wc.lpfnWndProc = IconProc;
    wc.lpszClassName = ICON_CLASS;
    RegisterClassInternal(wc);  // refused, harmlessly, after the first box of a run

    std::vector<ButtonSpec> buttons = ButtonsOf(type);
    UINT icon = type & MB_ICONMASK;
    const char* body = text != nullptr ? text : "";

    // The text wraps at most five eighths of the screen wide; the screen is
    // the primary monitor, as GetSystemMetrics tells it.
    backend::ScreenRect screen = PrimaryMonitor();
    int wrapWidth = std::max(metrics::DialogUnitsToPixelsX(MIN_TEXT_W), screen.width * 5 / 8);
    int textH = 0;
    int textW = 0;
    gdi::MeasureWrapped(body, wrapWidth, textH, textW);
    int textCx = std::max(DialogUnitsX(textW) + 1, icon != 0 ? 0 : MIN_TEXT_W);
    int textCy = DialogUnitsY(textH);
    int iconCx = icon != 0 ? DialogUnitsX(metrics::IconSize()) : 0;
    int iconCy = icon != 0 ? DialogUnitsY(metrics::IconHeight()) : 0;
    int textX = MARGIN + (icon != 0 ? iconCx + MARGIN : 0);
    int top = MARGIN;
    int bodyH = std::max(textCy, iconCy);
    int textY = top + (bodyH - textCy) / 2;
    auto count = static_cast<int>(buttons.size());
    int rowW = count * BUTTON_W + (count - 1) * BUTTON_GAP;
    int cx = std::max(textX + textCx + MARGIN, rowW + 2 * MARGIN);
    int buttonsY = top + bodyH + MARGIN;
    int cy = buttonsY + BUTTON_H + MARGIN;

    int defaultIndex = (type & MB_DEFBUTTON2) && count > 1 ? 1 : 0;
    std::vector<DialogItemTemplate> items;
    if (icon != 0) {
        // The icon's kind rides in the high byte of its id.
        items.push_back({ICON_CLASS, "", ICON_ID | static_cast<int>((icon >> 4) << 8), MARGIN, top, iconCx, iconCy, 0});
    }
    items.push_back({"static", body, TEXT_ID, textX, textY, textCx, textCy, SS_LEFT});
    int buttonX = (cx - rowW) / 2;
    for (int i = 0; i < count; ++i) {
        // The buttons are one group: the arrow keys go from one to the next.
        DWORD style = WS_TABSTOP | (i == 0 ? WS_GROUP : 0) | (i == defaultIndex ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
        items.push_back({"button", buttons[static_cast<std::size_t>(i)].text, buttons[static_cast<std::size_t>(i)].id,
                         buttonX + i * (BUTTON_W + BUTTON_GAP), buttonsY, BUTTON_W, BUTTON_H, style});
    }
    DialogTemplate tmpl{caption != nullptr ? caption : "", WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, cx, cy, items.data(),
                        static_cast<int>(items.size())};

    int result = 0;
    HWND dlg = dialog::Create(tmpl, CurrentInstance(), owner, BoxProc, false, true);
    if (dlg != 0) {
        if (dialog::DialogData* d = dialog::Find(dlg)) {
            // The default button takes the first focus.
            d->savedFocus = GetDlgItem(dlg, buttons[static_cast<std::size_t>(defaultIndex)].id);
        }
        if (!ClosesAsEscape(dlg)) {
            GreyClose(dlg);
        }
        // A message box stands in the middle of the screen: of the primary
        // monitor, never across the seam between two.
        Window* w = FindWindow(dlg);
        MoveWindowInternal(dlg, screen.x + (screen.width - w->width) / 2, screen.y + (screen.height - w->height) / 2,
                           w->width, w->height);
        result = dialog::RunModal(dlg, owner);
    }
    return c.result(result);
}
