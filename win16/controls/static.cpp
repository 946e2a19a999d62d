// The static control: a label (SS_LEFT, SS_CENTER, SS_RIGHT) wrapped to its
// width with its '&' mnemonic shown, a black frame (SS_BLACKFRAME) that leaves
// its inside to the dialog's own painting, or an icon (SS_ICON) whose text
// names the icon resource. Statics take neither the focus nor the mouse.
#include "win16/controls/control.h"
#include "win16/gdi/look.h"
#include "win16/metrics.h"

namespace win16::controls {
namespace {

struct StaticState : WindowData {
    HICON icon = 0;
};

void LoadOwnIcon(HWND hwnd) {
    Window* w = FindWindow(hwnd);
    StaticState* s = DataOf<StaticState>(hwnd);
    if (w == nullptr || s == nullptr || (ClassStyle(hwnd) & 0x0F) != SS_ICON) {
        return;
    }
    s->icon = LoadIcon(w->instance, w->title.c_str());
    MoveWindowInternal(hwnd, w->x, w->y, metrics::IconSize(), metrics::IconHeight());
}

LRESULT Create(HWND hwnd) {
    FindWindow(hwnd)->data = std::make_unique<StaticState>();
    LoadOwnIcon(hwnd);
    return 0;
}

void Paint(HWND hwnd) {
    Window* w = FindWindow(hwnd);
    StaticState* s = DataOf<StaticState>(hwnd);
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(hwnd, &ps);
    if (hdc != 0 && w != nullptr && s != nullptr) {
        RECT r = ClientRect(hwnd);
        DWORD style = ClassStyle(hwnd) & 0x0F;
        if (style == SS_BLACKFRAME) {
            look::BlackFrame(hdc, r);
        } else if (style == SS_ICON) {
            FillRect(hdc, &r, look::Brush(look::SysColor::Window));
            if (s->icon != 0) {
                DrawIcon(hdc, 0, 0, s->icon);
            }
        } else {
            FillRect(hdc, &r, look::Brush(look::SysColor::Window));
            UINT align = style == SS_CENTER ? DT_CENTER : style == SS_RIGHT ? DT_RIGHT : DT_LEFT;
            look::Label(hdc, r, w->title.c_str(), align | DT_WORDBREAK, LooksEnabled(hwnd));
        }
    }
    EndPaint(hwnd, &ps);
}

LRESULT SetText(HWND hwnd, LPARAM lParam) {
    LRESULT r = DefWindowProc(hwnd, WM_SETTEXT, 0, lParam);
    LoadOwnIcon(hwnd);
    Repaint(hwnd);
    return r;
}

}  // namespace

LRESULT StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_CREATE: return Create(hwnd);
        case WM_PAINT: Paint(hwnd); return 0;
        case WM_SETTEXT: return SetText(hwnd, lParam);
        case WM_ENABLE: Repaint(hwnd); return 0;
        case WM_GETDLGCODE: return DLGC_STATIC;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP: return 0;  // clicks fall through to nothing, as on a transparent window
        default: return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

}  // namespace win16::controls
