// Window classes and windows: creation and destruction, visibility and the
// z-order of top-level windows, enabled state, activation and focus, and the
// frame and caption that the layer paints around a top-level window.
#include "win16/window/window.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "win16/gdi/gdi_internal.h"
#include "win16/trace.h"
#include "win16/windows.h"

namespace win16 {
namespace {

constexpr int CAPTION_HEIGHT = 18;
constexpr int DIALOG_FRAME = 4;

std::map<std::string, std::unique_ptr<WindowClass>> classes;
std::vector<HWND> zorder;      // visible top-level windows, front first
std::vector<HWND> creation;    // every window, in creation order (paint order)
HWND focus = 0;
HWND active = 0;
HWND mainWindow = 0;
HWND sysModal = 0;

std::string Lower(std::string s) {
    for (char& c : s) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

backend::SurfaceRole RoleOf(const Window& w) {
    if (w.floating) {
        return backend::SurfaceRole::Menu;
    }
    if (w.maximized) {
        return backend::SurfaceRole::Screen;
    }
    for (const Window* o = FindWindow(w.owner); o != nullptr; o = FindWindow(o->owner)) {
        if (o->maximized && o->visible) {
            return backend::SurfaceRole::Popup;
        }
    }
    return backend::SurfaceRole::Normal;
}

// Owned windows stand above their owners: after a window comes to the front,
// the windows it owns (and theirs) are brought above it again.
void BringToFront(HWND hwnd) {
    zorder.erase(std::remove(zorder.begin(), zorder.end(), hwnd), zorder.end());
    zorder.insert(zorder.begin(), hwnd);
    std::vector<HWND> owned;
    for (HWND h : zorder) {
        for (Window* o = FindWindow(FindWindow(h)->owner); o != nullptr; o = FindWindow(o->owner)) {
            if (o->handle == hwnd) {
                owned.push_back(h);
                break;
            }
        }
    }
    for (auto it = owned.rbegin(); it != owned.rend(); ++it) {
        zorder.erase(std::remove(zorder.begin(), zorder.end(), *it), zorder.end());
        zorder.insert(zorder.begin(), *it);
    }
}

void EnsureSurface(Window& w) {
    if (w.isChild()) {
        return;
    }
    int width = std::max(1, w.width);
    int height = std::max(1, w.height);
    if (!w.surface || w.surface->width() != width || w.surface->height() != height) {
        w.surface = std::make_unique<Surface>(width, height);
        w.surface->markAll();
    }
}

void Maximize(Window& w) {
    Insets in = NonClientInsets(w);
    backend::Size screen = Backend().screenSize();
    int oldW = ClientWidth(w);
    int oldH = ClientHeight(w);
    // A maximised window puts its frame just off the screen, so that its
    // client area is the whole screen.
    w.x = -in.left;
    w.y = -in.top;
    w.width = screen.width + in.left + in.right;
    w.height = screen.height + in.top + in.bottom;
    w.maximized = true;
    EnsureSurface(w);
    if (oldW != ClientWidth(w) || oldH != ClientHeight(w)) {
        SendInternal(w.handle, WM_SIZE, 2, MAKELONG(static_cast<WORD>(ClientWidth(w)), static_cast<WORD>(ClientHeight(w))));
    }
}

HWND TopEnabledWindow() {
    for (HWND h : zorder) {
        Window* w = FindWindow(h);
        if (w != nullptr && w->visible && w->enabled) {
            return h;
        }
    }
    return 0;
}

bool IsDescendantOrSelf(HWND hwnd, HWND ancestor) {
    for (Window* w = FindWindow(hwnd); w != nullptr; w = FindWindow(w->parent)) {
        if (w->handle == ancestor) {
            return true;
        }
    }
    return false;
}

}  // namespace

Window* FindWindow(HWND hwnd) {
    return LookupAs<Window>(hwnd, HandleKind::Window);
}

Insets NonClientInsets(const Window& w) {
    DWORD style = w.style;
    Insets in;
    if (style & WS_CHILD) {
        if (style & WS_BORDER) {
            in = {1, 1, 1, 1};
        }
        return in;
    }
    if ((style & WS_CAPTION) == WS_CAPTION) {
        in = {1, 1 + CAPTION_HEIGHT, 1, 1};
    } else if (style & WS_DLGFRAME) {
        in = {DIALOG_FRAME, DIALOG_FRAME, DIALOG_FRAME, DIALOG_FRAME};
    } else if (style & WS_BORDER) {
        in = {1, 1, 1, 1};
    }
    return in;
}

int ClientWidth(const Window& w) {
    Insets in = NonClientInsets(w);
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

Window* TopLevelOf(Window* w) {
    while (w != nullptr && w->isChild()) {
        w = FindWindow(w->parent);
    }
    return w;
}

HWND FocusWindow() {
    return focus;
}

HWND ActiveWindow() {
    return active;
}

HWND MainWindow() {
    return mainWindow;
}

void SetActiveWindow(HWND hwnd) {
    if (active == hwnd) {
        return;
    }
    HWND old = active;
    active = hwnd;
    if (Window* o = FindWindow(old)) {
        SendInternal(old, WM_ACTIVATE, 0, 0);
        PaintNonClient(*o);
    }
    if (Window* n = FindWindow(hwnd)) {
        SendInternal(hwnd, WM_ACTIVATE, 1, 0);
        PaintNonClient(*n);
    }
}

void ResetWindows() {
    // The handle table is reset right after; surfaces leave the backend here.
    for (HWND h : creation) {
        if (Window* w = FindWindow(h); w != nullptr && !w->isChild()) {
            Backend().destroySurface(h);
        }
    }
    classes.clear();
    zorder.clear();
    creation.clear();
    focus = active = mainWindow = sysModal = 0;
}

const WindowClass* RegisterClassInternal(const WNDCLASS& wc, bool internal) {
    if (wc.lpszClassName == nullptr || wc.lpfnWndProc == nullptr) {
        return nullptr;
    }
    std::string key = Lower(wc.lpszClassName);
    if (classes.count(key) != 0) {
        return nullptr;
    }
    auto cls = std::make_unique<WindowClass>();
    cls->name = wc.lpszClassName;
    cls->style = wc.style;
    cls->proc = wc.lpfnWndProc;
    cls->instance = wc.hInstance;
    cls->icon = wc.hIcon;
    cls->cursor = wc.hCursor;
    cls->background = wc.hbrBackground;
    cls->internal = internal;
    const WindowClass* result = cls.get();
    classes[key] = std::move(cls);
    return result;
}

HWND CreateWindowInternal(LPCSTR className, LPCSTR title, DWORD style, int x, int y, int width, int height,
                          HWND parent, HMENU menu, HINSTANCE instance) {
    if (className == nullptr) {
        return 0;
    }
    auto it = classes.find(Lower(className));
    if (it == classes.end()) {
        return 0;
    }
    if ((style & WS_CHILD) && FindWindow(parent) == nullptr) {
        return 0;
    }
    auto owned = std::make_unique<Window>();
    Window* w = owned.get();
    w->cls = it->second.get();
    w->proc = w->cls->proc;
    w->instance = instance;
    w->title = title != nullptr ? title : "";
    w->style = style & ~WS_VISIBLE;
    w->x = x;
    w->y = y;
    w->width = width;
    w->height = height;
    w->enabled = (style & WS_DISABLED) == 0;
    if (style & WS_CHILD) {
        w->parent = parent;
        w->id = menu;
    } else {
        w->owner = parent;
    }
    HWND h = AllocHandle(HandleKind::Window, std::move(owned));
    if (h == 0) {
        return 0;
    }
    w->handle = h;
    creation.push_back(h);
    if (Window* p = FindWindow(w->parent)) {
        p->children.push_back(h);
    }
    if (mainWindow == 0 && !w->isChild() && instance == CurrentInstance()) {
        mainWindow = h;
    }
    if (CallWindowProcedure(*w, WM_CREATE, 0, 0) == -1) {
        DestroyWindowInternal(h);
        return 0;
    }
    if (style & WS_VISIBLE) {
        ShowWindowInternal(h, SW_SHOW);
    }
    return h;
}

BOOL DestroyWindowInternal(HWND hwnd) {
    Window* w = FindWindow(hwnd);
    if (w == nullptr || w->remote) {
        return FALSE;
    }
    bool wasVisible = w->visible;
    if (w->visible && !w->isChild()) {
        w->visible = false;
        zorder.erase(std::remove(zorder.begin(), zorder.end(), hwnd), zorder.end());
    }
    CallWindowProcedure(*w, WM_DESTROY, 0, 0);
    // Children go after their parent has heard of it, as Windows does it.
    std::vector<HWND> kids = w->children;
    for (HWND child : kids) {
        DestroyWindowInternal(child);
    }
    w = FindWindow(hwnd);
    if (w == nullptr) {
        return TRUE;
    }
    if (Window* p = FindWindow(w->parent)) {
        p->children.erase(std::remove(p->children.begin(), p->children.end(), hwnd), p->children.end());
    }
    if (!w->isChild()) {
        Backend().destroySurface(hwnd);
    }
    creation.erase(std::remove(creation.begin(), creation.end(), hwnd), creation.end());
    if (IsDescendantOrSelf(focus, hwnd)) {
        focus = 0;
    }
    if (sysModal == hwnd) {
        sysModal = 0;
        Backend().holdInput(false);
    }
    if (mainWindow == hwnd) {
        mainWindow = 0;
    }
    bool wasActive = active == hwnd;
    FreeHandle(hwnd);
    if (wasActive) {
        active = 0;
        HWND next = TopEnabledWindow();
        SetActiveWindow(next);
        if (focus == 0 && next != 0) {
            SetFocusInternal(next);
        }
    }
    if (wasVisible) {
        Restack();
        QueueCursorRecheck();
    }
    return TRUE;
}

BOOL ShowWindowInternal(HWND hwnd, int cmd) {
    Window* w = FindWindow(hwnd);
    if (w == nullptr || w->remote) {
        return FALSE;
    }
    BOOL wasVisible = w->visible ? TRUE : FALSE;
    if (cmd == SW_HIDE) {
        if (!w->visible) {
            return wasVisible;
        }
        w->visible = false;
        if (w->isChild()) {
            if (Window* top = TopLevelOf(w)) {
                InvalidateInternal(top->handle, nullptr, true);
            }
            return wasVisible;
        }
        zorder.erase(std::remove(zorder.begin(), zorder.end(), hwnd), zorder.end());
        Backend().hideSurface(hwnd);
        // A hidden window keeps no pixels: showing it erases and paints it
        // anew, and a full-screen surface is megabytes the idle program need not hold.
        w->surface.reset();
        if (sysModal == hwnd) {
            sysModal = 0;
            Backend().holdInput(false);
        }
        if (IsDescendantOrSelf(focus, hwnd)) {
            SetFocusInternal(0);
        }
        if (active == hwnd) {
            HWND next = TopEnabledWindow();
            SetActiveWindow(next);
            if (next != 0) {
                SetFocusInternal(next);
            }
        }
        Restack();
        QueueCursorRecheck();
        return wasVisible;
    }
    if (cmd == SW_SHOWMAXIMIZED && !w->isChild()) {
        Maximize(*w);
    } else if (w->maximized && cmd == SW_SHOWNORMAL) {
        w->maximized = false;
    }
    w->visible = true;
    if (w->isChild()) {
        InvalidateInternal(hwnd, nullptr, true);
        return wasVisible;
    }
    EnsureSurface(*w);
    BringToFront(hwnd);
    // Showing erases the window with its class background.
    InvalidateInternal(hwnd, nullptr, true);
    PaintNonClient(*w);
    Restack();
    if (cmd == SW_SHOWMAXIMIZED || cmd == SW_SHOWNORMAL || cmd == SW_SHOW) {
        // Activation comes even to a disabled window; the focus only to an enabled one.
        SetActiveWindow(hwnd);
        if (w->enabled) {
            SetFocusInternal(hwnd);
        }
    }
    QueueCursorRecheck();
    return wasVisible;
}

void MoveWindowInternal(HWND hwnd, int x, int y, int width, int height, bool fromDesktop) {
    Window* w = FindWindow(hwnd);
    if (w == nullptr || w->remote) {
        return;
    }
    bool moved = w->x != x || w->y != y;
    bool resized = w->width != width || w->height != height;
    if (!moved && !resized) {
        return;
    }
    w->x = x;
    w->y = y;
    w->width = width;
    w->height = height;
    if (resized) {
        SendInternal(hwnd, WM_SIZE, 0, MAKELONG(static_cast<WORD>(ClientWidth(*w)), static_cast<WORD>(ClientHeight(*w))));
    }
    if (moved) {
        int cx = 0;
        int cy = 0;
        ClientOriginOnScreen(*w, cx, cy);
        SendInternal(hwnd, WM_MOVE, 0, MAKELONG(static_cast<WORD>(cx), static_cast<WORD>(cy)));
    }
    if (w->isChild()) {
        if (Window* top = TopLevelOf(w)) {
            InvalidateInternal(top->handle, nullptr, true);
        }
        return;
    }
    if (resized && w->visible) {
        EnsureSurface(*w);
        InvalidateInternal(hwnd, nullptr, true);
        PaintNonClient(*w);
    }
    if (w->visible && !fromDesktop) {
        Backend().moveSurface(hwnd, backend::ScreenRect{w->x, w->y, w->width, w->height});
    }
}

BOOL EnableWindowInternal(HWND hwnd, BOOL enable) {
    Window* w = FindWindow(hwnd);
    if (w == nullptr || w->remote) {
        return FALSE;
    }
    BOOL wasDisabled = w->enabled ? FALSE : TRUE;
    bool want = enable != 0;
    if (w->enabled != want) {
        w->enabled = want;
        if (!want && IsDescendantOrSelf(focus, hwnd)) {
            // A disabled window cannot keep the keyboard.
            SetFocusInternal(0);
        }
        SendInternal(hwnd, WM_ENABLE, want ? 1 : 0, 0);
        if (w->isChild()) {
            InvalidateInternal(hwnd, nullptr, true);
        }
    }
    return wasDisabled;
}

HWND SetFocusInternal(HWND hwnd) {
    HWND old = focus;
    if (hwnd != 0 && FindWindow(hwnd) == nullptr) {
        return 0;
    }
    if (hwnd == old) {
        return old;
    }
    focus = hwnd;
    if (FindWindow(old) != nullptr) {
        SendInternal(old, WM_KILLFOCUS, hwnd, 0);
    }
    if (Window* w = FindWindow(hwnd)) {
        if (Window* top = TopLevelOf(w); top != nullptr && active != top->handle) {
            SetActiveWindow(top->handle);
        }
        SendInternal(hwnd, WM_SETFOCUS, old, 0);
    }
    return old;
}

void InvalidateInternal(HWND hwnd, const RECT* rect, bool erase) {
    Window* w = FindWindow(hwnd);
    if (w == nullptr || w->remote) {
        return;
    }
    RECT full{0, 0, static_cast<std::int16_t>(ClientWidth(*w)), static_cast<std::int16_t>(ClientHeight(*w))};
    RECT r = rect != nullptr ? *rect : full;
    if (!w->updatePending) {
        w->update = r;
    } else {
        w->update.left = std::min(w->update.left, r.left);
        w->update.top = std::min(w->update.top, r.top);
        w->update.right = std::max(w->update.right, r.right);
        w->update.bottom = std::max(w->update.bottom, r.bottom);
    }
    w->updatePending = true;
    w->eraseNeeded = w->eraseNeeded || erase;
    if (!w->isChild()) {
        // Children repaint with their parent.
        for (HWND child : w->children) {
            if (Window* c = FindWindow(child); c != nullptr && c->visible) {
                InvalidateInternal(child, nullptr, erase);
            }
        }
    }
}

void Restack() {
    for (auto it = zorder.rbegin(); it != zorder.rend(); ++it) {
        Window* w = FindWindow(*it);
        if (w == nullptr || !w->surface) {
            continue;
        }
        backend::ScreenRect where{w->x, w->y, w->width, w->height};
        Backend().showSurface(w->handle, where, *w->surface, RoleOf(*w), w->title.c_str());
    }
}

const std::vector<HWND>& TopLevelZOrder() {
    return zorder;
}

void PaintNonClient(Window& w) {
    if (w.isChild() || !w.surface) {
        return;
    }
    Insets in = NonClientInsets(w);
    if (in.left == 0 && in.top == 0) {
        return;
    }
    cairo_t* cr = w.surface->cr();
    cairo_save(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    // Frame: black, the width of the insets at the sides.
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_rectangle(cr, 0, 0, w.width, w.height);
    cairo_rectangle(cr, in.left, in.top, ClientWidth(w), ClientHeight(w));
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_fill(cr);
    if ((w.style & WS_CAPTION) == WS_CAPTION) {
        bool isActive = active == w.handle;
        if (isActive) {
            cairo_set_source_rgb(cr, 0, 0, 0.5);
        } else {
            cairo_set_source_rgb(cr, 1, 1, 1);
        }
        cairo_rectangle(cr, 1, 1, w.width - 2, CAPTION_HEIGHT - 1);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_rectangle(cr, 0, CAPTION_HEIGHT, w.width, 1);
        cairo_fill(cr);
        cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
        cairo_set_font_size(cr, 12);
        cairo_text_extents_t ext;
        cairo_text_extents(cr, w.title.c_str(), &ext);
        if (isActive) {
            cairo_set_source_rgb(cr, 1, 1, 1);
        } else {
            cairo_set_source_rgb(cr, 0, 0, 0);
        }
        cairo_move_to(cr, (w.width - ext.width) / 2 - ext.x_bearing, 1 + (CAPTION_HEIGHT - ext.height) / 2 - ext.y_bearing);
        cairo_show_text(cr, w.title.c_str());
    }
    cairo_restore(cr);
    w.surface->markAll();
}

HWND SetSysModalInternal(HWND hwnd) {
    HWND old = sysModal;
    if (hwnd == sysModal) {
        return old;
    }
    if (sysModal != 0) {
        Backend().holdInput(false);
        sysModal = 0;
    }
    if (hwnd != 0 && FindWindow(hwnd) != nullptr) {
        if (Backend().holdInput(true)) {
            sysModal = hwnd;
        }
    }
    return old;
}

HWND SysModalWindow() {
    return sysModal;
}

}  // namespace win16

using namespace win16;

BOOL RegisterClass(const WNDCLASS* wc) {
    trace::Call c("RegisterClass");
    if (c.recording() && wc != nullptr) {
        c.args("{" + trace::Int(wc->style) + ", " + trace::Proc(reinterpret_cast<const void*>(wc->lpfnWndProc)) +
               ", " + trace::Int(wc->cbClsExtra) + ", " + trace::Int(wc->cbWndExtra) + ", " +
               trace::Int(wc->hInstance) + ", " + trace::Int(wc->hIcon) + ", " + trace::Int(wc->hCursor) + ", " +
               trace::Int(wc->hbrBackground) + ", " + trace::Name(wc->lpszMenuName) + ", " +
               trace::Str(wc->lpszClassName) + "}");
    }
    BOOL ok = (wc != nullptr && RegisterClassInternal(*wc, false) != nullptr) ? TRUE : FALSE;
    c.result(ok);
    return ok;
}

HWND CreateWindow(LPCSTR className, LPCSTR title, DWORD style, int x, int y, int width, int height, HWND parent,
                  HMENU menu, HINSTANCE instance, void* param) {
    trace::Call c("CreateWindow");
    c.args(trace::Str(className), trace::Str(title), trace::Int(static_cast<long>(style)), x, y, width, height,
           parent, menu, instance, std::string(param != nullptr ? "param" : "0"));
    HWND h = CreateWindowInternal(className, title, style, x, y, width, height, parent, menu, instance);
    c.result(h);
    return h;
}

BOOL DestroyWindow(HWND hwnd) {
    trace::Call c("DestroyWindow");
    c.args(hwnd);
    BOOL r = DestroyWindowInternal(hwnd);
    c.result(r);
    return r;
}

BOOL ShowWindow(HWND hwnd, int cmd) {
    trace::Call c("ShowWindow");
    c.args(hwnd, cmd);
    BOOL r = ShowWindowInternal(hwnd, cmd);
    c.result(r);
    return r;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
    trace::Call c("EnableWindow");
    c.args(hwnd, enable);
    BOOL r = EnableWindowInternal(hwnd, enable);
    c.result(r);
    return r;
}

BOOL IsWindow(HWND hwnd) {
    trace::Call c("IsWindow");
    c.args(hwnd);
    BOOL r = FindWindow(hwnd) != nullptr ? TRUE : FALSE;
    c.result(r);
    return r;
}

BOOL IsWindowVisible(HWND hwnd) {
    trace::Call c("IsWindowVisible");
    c.args(hwnd);
    Window* w = FindWindow(hwnd);
    BOOL r = (w != nullptr && w->visible) ? TRUE : FALSE;
    c.result(r);
    return r;
}

BOOL IsWindowEnabled(HWND hwnd) {
    trace::Call c("IsWindowEnabled");
    c.args(hwnd);
    Window* w = FindWindow(hwnd);
    BOOL r = (w != nullptr && w->enabled) ? TRUE : FALSE;
    c.result(r);
    return r;
}

HWND SetFocus(HWND hwnd) {
    trace::Call c("SetFocus");
    c.args(hwnd);
    HWND r = SetFocusInternal(hwnd);
    c.result(r);
    return r;
}

HWND GetFocus() {
    trace::Call c("GetFocus");
    c.result(focus);
    return focus;
}

HWND GetActiveWindow() {
    trace::Call c("GetActiveWindow");
    c.result(active);
    return active;
}

HWND SetSysModalWindow(HWND hwnd) {
    trace::Call c("SetSysModalWindow");
    c.args(hwnd);
    HWND r = SetSysModalInternal(hwnd);
    c.result(r);
    return r;
}

HWND GetSysModalWindow() {
    trace::Call c("GetSysModalWindow");
    HWND r = SysModalWindow();
    c.result(r);
    return r;
}

void GetClientRect(HWND hwnd, RECT* rect) {
    trace::Call c("GetClientRect");
    Window* w = FindWindow(hwnd);
    if (rect != nullptr) {
        *rect = RECT{0, 0, 0, 0};
        if (w != nullptr) {
            rect->right = static_cast<std::int16_t>(ClientWidth(*w));
            rect->bottom = static_cast<std::int16_t>(ClientHeight(*w));
        }
    }
    if (c.recording()) {
        c.args(hwnd, trace::Rect(rect));
    }
}

void ClientToScreen(HWND hwnd, POINT* point) {
    trace::Call c("ClientToScreen");
    Window* w = FindWindow(hwnd);
    if (w != nullptr && point != nullptr) {
        int ox = 0;
        int oy = 0;
        ClientOriginOnScreen(*w, ox, oy);
        point->x = static_cast<std::int16_t>(point->x + ox);
        point->y = static_cast<std::int16_t>(point->y + oy);
    }
    c.args(hwnd, trace::Point(point));
}

void InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
    trace::Call c("InvalidateRect");
    if (c.recording()) {
        c.args(hwnd, trace::Rect(rect), erase);
    }
    InvalidateInternal(hwnd, rect, erase != 0);
}

void UpdateWindow(HWND hwnd) {
    trace::Call c("UpdateWindow");
    c.args(hwnd);
    Window* w = FindWindow(hwnd);
    if (w != nullptr && w->updatePending && w->visible) {
        SendInternal(hwnd, WM_PAINT, 0, 0);
    }
}

namespace {

// The device context of a window's client area, clipped to `clip` (client coordinates).
HDC WindowDC(Window& w, const RECT& clip) {
    Window* top = TopLevelOf(&w);
    if (top == nullptr || !top->surface) {
        return 0;
    }
    int ox = 0;
    int oy = 0;
    ClientOriginOnScreen(w, ox, oy);
    int tx = top->x;
    int ty = top->y;
    int originX = ox - tx;
    int originY = oy - ty;
    int cw = ClientWidth(w);
    int ch = ClientHeight(w);
    int left = std::max(0, static_cast<int>(clip.left));
    int topY = std::max(0, static_cast<int>(clip.top));
    int right = std::min(cw, static_cast<int>(clip.right));
    int bottom = std::min(ch, static_cast<int>(clip.bottom));
    PixelRect r{originX + left, originY + topY, std::max(0, right - left), std::max(0, bottom - topY)};
    return gdi::CreateDeviceContext(top->surface.get(), originX, originY, r, w.handle);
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
        w->updatePending = false;
        w->eraseNeeded = false;
        hdc = WindowDC(*w, update);
        ps->hdc = hdc;
        ps->rcPaint = update;
        ps->fErase = FALSE;
        if (erase && hdc != 0) {
            ps->fErase = SendInternal(hwnd, WM_ERASEBKGND, hdc, 0) == 0 ? TRUE : FALSE;
        }
    }
    if (c.recording()) {
        c.args(hwnd, std::string("ps"));
        c.result(trace::Dc(hdc));
    }
    return hdc;
}

void EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
    trace::Call c("EndPaint");
    if (c.recording()) {
        c.args(hwnd, std::string("ps"));
    }
    if (ps != nullptr && ps->hdc != 0) {
        gdi::DeleteDeviceContext(ps->hdc);
    }
    Window* w = FindWindow(hwnd);
    if (Window* top = TopLevelOf(w); top != nullptr && top->surface && top->visible) {
        Backend().present(top->handle, *top->surface);
    }
}

HDC GetDC(HWND hwnd) {
    trace::Call c("GetDC");
    c.args(hwnd);
    Window* w = FindWindow(hwnd);
    HDC hdc = 0;
    if (w != nullptr) {
        hdc = WindowDC(*w, RECT{0, 0, static_cast<std::int16_t>(ClientWidth(*w)),
                                static_cast<std::int16_t>(ClientHeight(*w))});
    }
    c.result(trace::Dc(hdc));
    return hdc;
}

int ReleaseDC(HWND hwnd, HDC hdc) {
    trace::Call c("ReleaseDC");
    c.args(hwnd, trace::Dc(hdc));
    if (gdi::DeviceContextWindow(hdc) == 0 && hdc == 0) {
        c.result(0);
        return 0;
    }
    gdi::DeleteDeviceContext(hdc);
    Window* w = FindWindow(hwnd);
    if (Window* top = TopLevelOf(w); top != nullptr && top->surface && top->visible) {
        Backend().present(top->handle, *top->surface);
    }
    c.result(1);
    return 1;
}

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
