// The default window procedure: what a window that does not handle a message
// itself gets, from erasing its background to the system keys and the
// non-client mouse.
#include "win16/window/defwindowproc.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "win16/gdi/gdi_internal.h"
#include "win16/menu/menu.h"
#include "win16/metrics.h"
#include "win16/system.h"
#include "win16/trace.h"
#include "win16/window/focus.h"
#include "win16/window/message.h"
#include "win16/window/nonclient.h"
#include "win16/window/paint.h"
#include "win16/window/window.h"
#include "win16/windows.h"

namespace win16 {
namespace {

// Alt pressed and let go with no other key between opens the menu bar.
bool altAlone = false;

}  // namespace

void ForgetAltAlone() { altAlone = false; }

namespace {

// How far the pointer must go with the button held before a press on a
// caption becomes a move (the drag threshold of the desktops): a click alone
// leaves the window where it is.
constexpr int DRAG_THRESHOLD = 4;

// Moves a window by its caption with the mouse. Once the pointer has gone
// past the threshold with the button held, a window manager takes the move
// over where there is one; else the window follows the pointer until the
// button comes up. Escape puts it back.
void DragByCaption(HWND hwnd, int startX, int startY) {
    Window* w = FindWindow(hwnd);
    if (w == nullptr) {
        return;
    }
    int originX = w->x;
    int originY = w->y;
    int threshold = DRAG_THRESHOLD * metrics::Scale();
    bool moving = false;
    HWND previous = SetCaptureInternal(hwnd);
    bool done = false;
    RunModalLoop([&] { return done || FindWindow(hwnd) == nullptr || CaptureWindow() != hwnd; },
                 [&](MSG& m) {
                     if (m.message == WM_MOUSEMOVE || m.message == WM_LBUTTONUP) {
                         int x = 0;
                         int y = 0;
                         Backend().cursorPos(x, y);
                         done = m.message == WM_LBUTTONUP;
                         if (!moving && !done &&
                             (std::abs(x - startX) >= threshold || std::abs(y - startY) >= threshold)) {
                             moving = true;
                             // From the press: the window manager moves the window by all the way the pointer went.
                             if (Backend().beginDrag(hwnd, startX, startY)) {
                                 done = true;
                                 return true;
                             }
                         }
                         Window* v = FindWindow(hwnd);
                         if (moving && v != nullptr) {
                             MoveWindowInternal(hwnd, originX + x - startX, originY + y - startY, v->width, v->height);
                         }
                         return true;
                     }
                     if (m.message == WM_KEYDOWN && m.wParam == VK_ESCAPE) {
                         if (Window* v = FindWindow(hwnd)) {
                             MoveWindowInternal(hwnd, originX, originY, v->width, v->height);
                         }
                         done = true;
                         return true;
                     }
                     return m.message >= WM_KEYDOWN && m.message <= WM_SYSCHAR;
                 });
    if (CaptureWindow() == hwnd) {
        SetCaptureInternal(previous);
    }
}

// The system menu's Move: the arrow keys move the window, Enter keeps the
// place and Escape goes back.
void MoveByKeyboard(HWND hwnd) {
    Window* w = FindWindow(hwnd);
    if (w == nullptr) {
        return;
    }
    int originX = w->x;
    int originY = w->y;
    int step = 8 * metrics::Scale();
    bool done = false;
    RunModalLoop([&] { return done || FindWindow(hwnd) == nullptr; },
                 [&](MSG& m) {
                     if (m.message != WM_KEYDOWN && m.message != WM_SYSKEYDOWN) {
                         return m.message == WM_CHAR || m.message == WM_SYSCHAR || m.message == WM_KEYUP ||
                                m.message == WM_SYSKEYUP;
                     }
                     Window* v = FindWindow(hwnd);
                     int dx = m.wParam == VK_LEFT ? -step : m.wParam == VK_RIGHT ? step : 0;
                     int dy = m.wParam == VK_UP ? -step : m.wParam == VK_DOWN ? step : 0;
                     if (v != nullptr && (dx != 0 || dy != 0)) {
                         MoveWindowInternal(hwnd, v->x + dx, v->y + dy, v->width, v->height);
                     } else if (m.wParam == VK_RETURN) {
                         done = true;
                     } else if (m.wParam == VK_ESCAPE) {
                         if (v != nullptr) {
                             MoveWindowInternal(hwnd, originX, originY, v->width, v->height);
                         }
                         done = true;
                     }
                     return true;
                 });
}

// The system keys of a top-level window: Alt+F4, Alt+Space, F10 and Alt
// alone, Alt+letter for the menu bar.
LRESULT SystemKey(Window& w, UINT msg, WPARAM wParam, LPARAM lParam) {
    bool alt = UnpackKeyParam(lParam).alt;
    switch (msg) {
        case WM_SYSKEYDOWN:
            altAlone = wParam == VK_MENU;
            if (wParam == VK_F4 && alt) {
                PostInternal(w.handle, WM_SYSCOMMAND, SC_CLOSE, 0);
            } else if (wParam == VK_F10 && w.menu != 0) {
                menu::TrackBarByKey(w.handle, 0);
            }
            return 0;
        case WM_SYSKEYUP:
            if (wParam == VK_MENU && altAlone && w.menu != 0) {
                altAlone = false;
                menu::TrackBarByKey(w.handle, 0);
            }
            altAlone = false;
            return 0;
        case WM_SYSCHAR:
            altAlone = false;
            if (wParam == ' ') {
                if (w.style & WS_SYSMENU) {
                    menu::TrackSystemMenu(w.handle, true);
                }
            } else if (w.menu == 0 || !menu::TrackBarByKey(w.handle, static_cast<char>(wParam & 0xFF))) {
                Backend().beep();
            }
            return 0;
        default:
            return 0;
    }
}

LRESULT NonClientButton(Window& w, WPARAM hit, LPARAM lParam) {
    auto x = static_cast<std::int16_t>(LOWORD(static_cast<DWORD>(lParam)));
    auto y = static_cast<std::int16_t>(HIWORD(static_cast<DWORD>(lParam)));
    switch (hit) {
        case HTCAPTION:
            DragByCaption(w.handle, x, y);
            break;
        case HTSYSMENU:
            menu::TrackSystemMenu(w.handle, false);
            break;
        case HTMENU:
            menu::TrackBarByMouse(w.handle, x, y);
            break;
        default:
            break;
    }
    return 0;
}

}  // namespace

}  // namespace win16

using namespace win16;

LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    trace::Call c("DefWindowProc");
    c.args(hwnd, msg, trace::Params(msg, wParam, lParam));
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
        case WM_SYSKEYDOWN:
        case WM_SYSKEYUP:
        case WM_SYSCHAR:
            if (w != nullptr && w->isChild()) {
                // A control leaves the system keys to its top-level window.
                r = SendInternal(w->parent, msg, wParam, lParam);
            } else if (w != nullptr) {
                r = SystemKey(*w, msg, wParam, lParam);
            }
            break;
        case WM_KEYDOWN:
            altAlone = false;
            break;
        case WM_NCLBUTTONDOWN:
            if (w != nullptr) {
                r = NonClientButton(*w, wParam, lParam);
            }
            break;
        case WM_NCLBUTTONDBLCLK:
            // A double click on the system-menu box closes the window;
            // anywhere else on the frame it is one more press.
            if (w != nullptr && wParam == HTSYSMENU && (w->style & WS_SYSMENU)) {
                SendInternal(hwnd, WM_SYSCOMMAND, SC_CLOSE, lParam);
            } else if (w != nullptr) {
                r = NonClientButton(*w, wParam, lParam);
            }
            break;
        case WM_SYSCOMMAND:
            if (w != nullptr) {
                switch (wParam & 0xFFF0) {
                    case SC_CLOSE: SendInternal(hwnd, WM_CLOSE, 0, 0); break;
                    case SC_MOVE: MoveByKeyboard(hwnd); break;
                    case SC_KEYMENU: menu::TrackBarByKey(hwnd, static_cast<char>(lParam & 0xFF)); break;
                    default: break;
                }
            }
            break;
        case WM_SETTEXT:
            if (w != nullptr) {
                const char* text = static_cast<const char*>(ParamPointer(lParam));
                w->title = text != nullptr ? text : "";
                if (w->isChild()) {
                    InvalidateInternal(hwnd, nullptr, true);
                } else if (w->visible) {
                    PaintNonClient(*w);
                    Restack();
                }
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
    return c.result(r);
}
