// The default window procedure: what a window that does not handle a message
// itself gets, from erasing its background to the system keys and the
// non-client mouse.
#include <algorithm>
#include <cstring>

#include "win16/gdi/gdi_internal.h"
#include "win16/trace.h"
#include "win16/window/window.h"
#include "win16/windows.h"

using namespace win16;

LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    trace::Call c("DefWindowProc");
    c.args(hwnd, msg, wParam, lParam);
    LRESULT r = 0;
    Window* w = FindWindow(hwnd);
    switch (msg) {
        case WM_ERASEBKGND:
            if (w != nullptr && w->cls != nullptr && w->cls->background != 0) {
                Window* top = TopLevelOf(w);
                int ox = 0;
                int oy = 0;
                ClientOriginOnScreen(*w, ox, oy);
                if (top != nullptr && top->surface) {
                    gdi::FillWithBrush(*top->surface,
                                       PixelRect{ox - top->x, oy - top->y, ClientWidth(*w), ClientHeight(*w)},
                                       w->cls->background);
                }
                r = 1;
            }
            break;
        case WM_SETCURSOR:
            // The class cursor: this desktop has one shape, the arrow.
            r = 0;
            break;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            BeginPaint(hwnd, &ps);
            EndPaint(hwnd, &ps);
            break;
        }
        case WM_CLOSE:
            DestroyWindowInternal(hwnd);
            break;
        case WM_SETTEXT:
            if (w != nullptr) {
                const char* text = static_cast<const char*>(ParamPointer(lParam));
                w->title = text != nullptr ? text : "";
                r = 1;
            }
            break;
        case WM_GETTEXT:
            if (w != nullptr && wParam > 0) {
                if (char* out = static_cast<char*>(ParamPointer(lParam))) {
                    std::size_t n = std::min<std::size_t>(w->title.size(), wParam - 1u);
                    std::memcpy(out, w->title.data(), n);
                    out[n] = '\0';
                    r = static_cast<LRESULT>(n);
                }
            }
            break;
        case WM_GETTEXTLENGTH:
            r = w != nullptr ? static_cast<LRESULT>(w->title.size()) : 0;
            break;
        default:
            break;
    }
    c.result(r);
    return r;
}
