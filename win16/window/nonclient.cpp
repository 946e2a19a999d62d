// The non-client area of a top-level window: the frame, the caption with its
// system-menu box and the menu bar around the client area, their sizes,
// painting and hit-testing, and the client area's place on the screen.
// Controls have no non-client area: they draw their own borders.
#include "win16/window/nonclient.h"

#include <algorithm>

#include "win16/gdi/gdi_internal.h"
#include "win16/gdi/look.h"
#include "win16/menu/menu.h"
#include "win16/metrics.h"
#include "win16/trace.h"
#include "win16/window/focus.h"
#include "win16/window/window.h"
#include "win16/windows.h"

namespace win16 {
namespace {

// WS_CAPTION is WS_BORDER and WS_DLGFRAME together, so both bits must be set; a plain nonzero test
// would take a merely framed window for one with a caption.
bool HasCaption(const Window& w) {
    return (w.style & WS_CAPTION) == WS_CAPTION;
}

// The caption bar and the menu bar, in window coordinates (empty when absent).
RECT CaptionRect(const Window& w) {
    if (w.isChild() || !HasCaption(w)) {
        return RECT{0, 0, 0, 0};
    }
    int b = metrics::Border();
    return RECT{static_cast<std::int16_t>(b), static_cast<std::int16_t>(b), static_cast<std::int16_t>(w.width - b),
                static_cast<std::int16_t>(b + metrics::CaptionHeight())};
}

// The menu bar is the last part that NonClientInsets adds at the top, so it ends where the client
// area begins. With a border of 1, a caption of 20 and a bar of 18, in.top is 39 and the bar runs
// from 21 to 39.
RECT MenuBarRect(const Window& w) {
    int height = w.isChild() ? 0 : menu::BarHeight(w);
    if (height == 0) {
        return RECT{0, 0, 0, 0};
    }
    Insets in = NonClientInsets(w);
    return RECT{static_cast<std::int16_t>(in.left), static_cast<std::int16_t>(in.top - height),
                static_cast<std::int16_t>(w.width - in.right), static_cast<std::int16_t>(in.top)};
}

// Right and bottom are exclusive, so the empty rectangle of an absent caption or menu bar contains
// no point.
bool InRect(const RECT& r, int x, int y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

}  // namespace

Insets NonClientInsets(const Window& w) {
    Insets in;
    if (w.isChild()) {
        return in;
    }
    int frame = 0;
    // The caption is tested along with WS_BORDER because its style bits include WS_DLGFRAME too: a
    // captioned window gets the thin border, and the dialog frame is left for WS_DLGFRAME alone.
    if (HasCaption(w) || (w.style & WS_BORDER)) {
        frame = metrics::Border();
    } else if (w.style & WS_DLGFRAME) {
        frame = metrics::DialogFrame();
    }
    in = {frame, frame, frame, frame};
    if (HasCaption(w)) {
        in.top += metrics::CaptionHeight();
    }
    // CaptionRect and MenuBarRect rely on this stacking from the top: frame, caption, menu bar. A
    // change here must be made there as well.
    in.top += menu::BarHeight(w);
    return in;
}

int ClientWidth(const Window& w) {
    Insets in = NonClientInsets(w);
    // A window smaller than its own frame has a client width of 0, not a negative one.
    return std::max(0, w.width - in.left - in.right);
}

int ClientHeight(const Window& w) {
    Insets in = NonClientInsets(w);
    return std::max(0, w.height - in.top - in.bottom);
}

void ClientOriginOnScreen(const Window& w, int& x, int& y) {
    Insets in = NonClientInsets(w);
    x = w.x + in.left;
    y = w.y + in.top;
    // A child's x and y count from its parent's client area, so the parent's origin is added, and
    // the recursion climbs until it reaches a top-level window. If the parent is not found, the
    // position stays relative.
    if (w.isChild()) {
        if (const Window* p = FindWindow(w.parent)) {
            int px = 0;
            int py = 0;
            ClientOriginOnScreen(*p, px, py);
            x += px;
            y += py;
        }
    }
}

// The context covers the whole top-level window, so 0,0 is the corner of its frame and not of the
// client area. It draws on the top-level window's surface even when `w` is a control; 0 means
// there is no surface. The caller deletes the context.
HDC WindowFrameDC(Window& w) {
    Window* top = TopLevelOf(&w);
    if (top == nullptr || !top->surface) {
        return 0;
    }
    return gdi::CreateDeviceContext(top->surface.get(), 0, 0, PixelRect{0, 0, top->width, top->height}, top->handle);
}

void PaintNonClient(Window& w) {
    if (w.isChild() || !w.surface) {
        return;
    }
    Insets in = NonClientInsets(w);
    // No inset at the left or top means no frame, caption or menu bar, so there is nothing to
    // draw.
    if (in.left == 0 && in.top == 0) {
        return;
    }
    HDC hdc = WindowFrameDC(w);
    if (hdc == 0) {
        return;
    }
    RECT whole{0, 0, static_cast<std::int16_t>(w.width), static_cast<std::int16_t>(w.height)};
    // This must pick the same case as the dialog frame in NonClientInsets, or the frame drawn
    // would not match the space kept for it.
    bool thick = !HasCaption(w) && !(w.style & WS_BORDER) && (w.style & WS_DLGFRAME);
    look::WindowFrame(hdc, whole, thick);
    if (HasCaption(w)) {
        // The active window's caption is drawn inactive while another program has the keyboard.
        bool active = ActiveWindow() == w.handle && HasDesktopFocus();
        look::Caption(hdc, CaptionRect(w), w.title.c_str(), active, (w.style & WS_SYSMENU) != 0,
                      menu::SystemMenuOpen(w));
    }
    RECT bar = MenuBarRect(w);
    if (bar.bottom > bar.top) {
        menu::PaintBar(w, hdc, bar, -1);
    }
    gdi::DeleteDeviceContext(hdc);
}

// The point is compared with w.x and w.y directly, which are screen coordinates only for a
// top-level window; RouteMouse therefore answers HTCLIENT for a child without asking here.
WORD HitTest(const Window& w, int screenX, int screenY) {
    int x = screenX - w.x;
    int y = screenY - w.y;
    if (x < 0 || y < 0 || x >= w.width || y >= w.height) {
        return HTNOWHERE;
    }
    if (w.isChild()) {
        return HTCLIENT;
    }
    // What is neither client, caption nor menu bar is border. In a window 200 by 100 with a border
    // of 1, a caption of 20 and no menu, the point (50, 21) is client, (50, 10) caption and (0,
    // 10) border.
    Insets in = NonClientInsets(w);
    if (x >= in.left && y >= in.top && x < w.width - in.right && y < w.height - in.bottom) {
        return HTCLIENT;
    }
    RECT caption = CaptionRect(w);
    if (InRect(caption, x, y)) {
        // The system-menu box lies within the caption, so it has to be tested before the caption
        // is answered.
        if ((w.style & WS_SYSMENU) && InRect(look::SystemMenuBox(caption), x, y)) {
            return HTSYSMENU;
        }
        return HTCAPTION;
    }
    if (InRect(MenuBarRect(w), x, y)) {
        return HTMENU;
    }
    return HTBORDER;
}

}  // namespace win16

using namespace win16;

void GetClientRect(HWND hwnd, RECT* rect) {
    trace::Call c("GetClientRect");
    Window* w = FindWindow(hwnd);
    // An unknown window gives an empty rectangle. Left and top stay 0 because client coordinates
    // start at the client area's own corner, leaving right and bottom as its size.
    if (rect != nullptr) {
        *rect = RECT{0, 0, 0, 0};
        if (w != nullptr) {
            rect->right = static_cast<std::int16_t>(ClientWidth(*w));
            rect->bottom = static_cast<std::int16_t>(ClientHeight(*w));
        }
    }
    // Recorded after the rectangle is filled, so that the trace gets the result.
    c.args(hwnd, trace::Rect(rect));
}

void GetWindowRect(HWND hwnd, RECT* rect) {
    trace::Call c("GetWindowRect");
    Window* w = FindWindow(hwnd);
    if (rect != nullptr) {
        *rect = RECT{0, 0, 0, 0};
        if (w != nullptr) {
            int x = w->x;
            int y = w->y;
            // Only the parent's client origin is added: the window's own insets must stay out,
            // since the rectangle includes its frame.
            if (w->isChild()) {
                if (Window* p = FindWindow(w->parent)) {
                    int px = 0;
                    int py = 0;
                    ClientOriginOnScreen(*p, px, py);
                    x += px;
                    y += py;
                }
            }
            *rect = RECT{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                         static_cast<std::int16_t>(x + w->width), static_cast<std::int16_t>(y + w->height)};
        }
    }
    c.args(hwnd, trace::Rect(rect));
}

namespace {

// ClientToScreen (`sign` 1) and ScreenToClient (-1), traced as `name`: the
// point moves by the window's client origin on the screen.
void MoveByClientOrigin(const char* name, HWND hwnd, POINT* point, int sign) {
    trace::Call c(name);
    Window* w = FindWindow(hwnd);
    // With an unknown window the point is left as it was.
    if (w != nullptr && point != nullptr) {
        int ox = 0;
        int oy = 0;
        ClientOriginOnScreen(*w, ox, oy);
        // For a client origin at (100, 80), the client point (5, 5) becomes (105, 85) with sign 1,
        // and sign -1 takes it back.
        point->x = static_cast<std::int16_t>(point->x + sign * ox);
        point->y = static_cast<std::int16_t>(point->y + sign * oy);
    }
    c.args(hwnd, trace::Point(point));
}

}  // namespace

void ClientToScreen(HWND hwnd, POINT* point) {
    MoveByClientOrigin("ClientToScreen", hwnd, point, 1);
}

void ScreenToClient(HWND hwnd, POINT* point) {
    MoveByClientOrigin("ScreenToClient", hwnd, point, -1);
}
