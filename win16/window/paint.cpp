// Update regions and paint contexts: what needs painting, the device context
// of a window's client area on its top-level surface, and presenting what
// was painted.
#include "win16/window/paint.h"

#include <algorithm>

#include "win16/gdi/gdi_internal.h"
#include "win16/system.h"
#include "win16/trace.h"
#include "win16/window/message.h"
#include "win16/window/nonclient.h"
#include "win16/window/window.h"
#include "win16/windows.h"

namespace win16 {

// Tracks what each window still has to paint as one bounding rectangle, and hands out device
// contexts clipped to the client area. Invalidating grows the rectangle, UpdateWindow sends
// WM_PAINT while one is pending, BeginPaint takes it as its clip, and EndPaint deletes the context
// and presents the surface. GetDC and ReleaseDC take the same route over the whole client area
// without touching the update region. Child windows draw into the surface of their top-level
// window, so contexts carry an offset into it.
void InvalidateInternal(HWND hwnd, const RECT* rect, bool erase) {
    Window* w = FindWindow(hwnd);
    if (w == nullptr || w->remote) {
        return;
    }
    RECT full{0, 0, static_cast<std::int16_t>(ClientWidth(*w)), static_cast<std::int16_t>(ClientHeight(*w))};
    RECT r = rect != nullptr ? *rect : full;
    if (!w->updatePending) {
        // BeginPaint clears only the flag, so an old rectangle may still be here; it is
        // overwritten, not merged.
        w->update = r;
    } else {
        // The union may cover untouched pixels: (0,0,10,10) and (50,50,60,60) become (0,0,60,60).
        w->update.left = std::min(w->update.left, r.left);
        w->update.top = std::min(w->update.top, r.top);
        w->update.right = std::max(w->update.right, r.right);
        w->update.bottom = std::max(w->update.bottom, r.bottom);
    }
    w->updatePending = true;
    // An erase request sticks until BeginPaint: a later call without erase does not cancel it.
    w->eraseNeeded = w->eraseNeeded || erase;
    if (!w->isChild()) {
        // Children repaint with their parent.
        for (HWND child : w->children) {
            // A visible child is invalidated whole, however small `rect` was; its own call stops
            // at the isChild test above.
            if (Window* c = FindWindow(child); c != nullptr && c->visible) {
                InvalidateInternal(child, nullptr, erase);
            }
        }
    }
}

}  // namespace win16

using namespace win16;

void InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
    trace::Call c("InvalidateRect");
    c.args(hwnd, trace::Rect(rect), erase);
    InvalidateInternal(hwnd, rect, erase != 0);
}

void UpdateWindow(HWND hwnd) {
    trace::Call c("UpdateWindow");
    c.args(hwnd);
    Window* w = FindWindow(hwnd);
    // The flag stays set here; it is BeginPaint, called by the window procedure, that clears it.
    if (w != nullptr && w->updatePending && w->visible) {
        SendInternal(hwnd, WM_PAINT, 0, 0);
    }
}

namespace {

// The device context of a window's client area, clipped to `clip` (client coordinates).
HDC WindowDC(Window& w, const RECT& clip) {
    Window* top = TopLevelOf(&w);
    // Hiding a top-level window drops its surface, so there may be nothing to draw on; callers get
    // 0.
    if (top == nullptr || !top->surface) {
        return 0;
    }
    int ox = 0;
    int oy = 0;
    ClientOriginOnScreen(w, ox, oy);
    int tx = top->x;
    int ty = top->y;
    // Screen to surface coordinates: a client origin at 104 in a top-level window at 100 gives 4.
    int originX = ox - tx;
    int originY = oy - ty;
    int cw = ClientWidth(w);
    int ch = ClientHeight(w);
    int left = std::max(0, static_cast<int>(clip.left));
    int topY = std::max(0, static_cast<int>(clip.top));
    int right = std::min(cw, static_cast<int>(clip.right));
    int bottom = std::min(ch, static_cast<int>(clip.bottom));
    // A clip outside the client area ends up empty, not negative: left 150 with a client width of
    // 120 gives -30, raised to 0.
    PixelRect r{originX + left, originY + topY, std::max(0, right - left), std::max(0, bottom - topY)};
    return gdi::CreateDeviceContext(top->surface.get(), originX, originY, r, w.handle);
}

// Shows what was drawn in `hwnd` on the screen, through its top-level window.
void Present(HWND hwnd) {
    if (Window* top = TopLevelOf(FindWindow(hwnd)); top != nullptr && top->surface && top->visible) {
        Backend().present(top->handle, *top->surface);
    }
}

}  // namespace

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
    trace::Call c("BeginPaint");
    Window* w = FindWindow(hwnd);
    HDC hdc = 0;
    if (w != nullptr && ps != nullptr) {
        RECT update = w->updatePending ? w->update
                                       : RECT{0, 0, 0, 0};
        bool erase = w->eraseNeeded;
        // Both flags are cleared before WM_ERASEBKGND goes out, so an invalidation made while
        // erasing starts a new region for the next paint.
        w->updatePending = false;
        w->eraseNeeded = false;
        hdc = WindowDC(*w, update);
        ps->hdc = hdc;
        ps->rcPaint = update;
        ps->fErase = FALSE;
        if (erase && hdc != 0) {
            // A zero answer means the background was not erased, and fErase leaves that to the
            // program.
            ps->fErase = SendInternal(hwnd, WM_ERASEBKGND, hdc, 0) == 0 ? TRUE : FALSE;
        }
    }
    c.args(hwnd, std::string("ps"));
    return c.result(hdc, trace::Dc(hdc));
}

void EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
    trace::Call c("EndPaint");
    c.args(hwnd, std::string("ps"));
    if (ps != nullptr && ps->hdc != 0) {
        gdi::DeleteDeviceContext(ps->hdc);
    }
    Present(hwnd);
}

HDC GetDC(HWND hwnd) {
    trace::Call c("GetDC");
    c.args(hwnd);
    Window* w = FindWindow(hwnd);
    HDC hdc = w != nullptr ? WindowDC(*w, RECT{0, 0, static_cast<std::int16_t>(ClientWidth(*w)),
                                               static_cast<std::int16_t>(ClientHeight(*w))})
                           : HDC{0};
    return c.result(hdc, trace::Dc(hdc));
}

int ReleaseDC(HWND hwnd, HDC hdc) {
    trace::Call c("ReleaseDC");
    c.args(hwnd, trace::Dc(hdc));
    if (gdi::DeviceContextWindow(hdc) == 0 && hdc == 0) {
        return c.result(0);
    }
    gdi::DeleteDeviceContext(hdc);
    Present(hwnd);
    return c.result(1);
}
