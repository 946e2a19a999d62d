// Windows: creation and destruction, visibility, moving, and the z-order of
// top-level windows. Window classes live in window_class.cpp, focus and
// activation in focus.cpp, painting in paint.cpp, the frame and caption in
// nonclient.cpp.
#include "win16/window/window.h"

#include <algorithm>
#include <cstring>

#include "win16/gdi/gdi_internal.h"
#include "win16/menu/menu.h"
#include "win16/system.h"
#include "win16/text_codec.h"
#include "win16/trace.h"
#include "win16/window/monitors.h"
#include "win16/window/focus.h"
#include "win16/window/message.h"
#include "win16/window/nonclient.h"
#include "win16/window/paint.h"
#include "win16/window/window_class.h"
#include "win16/windows.h"

namespace win16 {
namespace {

std::vector<HWND> zorder;      // visible top-level windows, front first
std::vector<HWND> creation;    // every window, in creation order (paint order)
HWND mainWindow = 0;

backend::SurfaceRole RoleOf(const Window& w) {
    if (w.floating) {
        return backend::SurfaceRole::Menu;
    }
    if (w.maximized) {
        return backend::SurfaceRole::Screen;
    }
    if (SysModalWindow() != 0 && !HoldsInput(w.handle)) {
        // Under a hold only the windows that hold it stand above the cover.
        return backend::SurfaceRole::Normal;
    }
    for (const Window* o = FindWindow(w.owner); o != nullptr; o = FindWindow(o->owner)) {
        if (o->maximized && o->visible) {
            return backend::SurfaceRole::Popup;
        }
    }
    return backend::SurfaceRole::Normal;
}

// Owned windows stand above their owners: after a window comes to the front,
// the windows it owns (and theirs) are brought above it again; under a hold,
// only those that hold it.
void BringToFront(HWND hwnd) {
    zorder.erase(std::remove(zorder.begin(), zorder.end(), hwnd), zorder.end());
    zorder.insert(zorder.begin(), hwnd);
    std::vector<HWND> owned;
    for (HWND h : zorder) {
        if (SysModalWindow() != 0 && !HoldsInput(h)) {
            continue;
        }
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

// Tells the desktop which window a newly shown owned one stands above: its
// owner while that one shows, else the window that was active (a dialog
// whose owner is hidden opens over the one the user worked in, which the
// program disabled for it); modal when that window takes no input.
void TellOwner(const Window& w) {
    if (w.owner == 0) {
        return;
    }
    const Window* o = FindWindow(w.owner);
    if (o == nullptr || !o->visible) {
        o = FindWindow(ActiveWindow());
    }
    bool usable = o != nullptr && o != &w && o->visible && o->surface && !o->remote;
    Backend().setOwner(w.handle, usable ? o->handle : 0, usable && !o->enabled);
}

void EnsureSurface(Window& w) {
    if (w.isChild()) {
        return;
    }
    int width = std::max(1, w.width);
    int height = std::max(1, w.height);
    if (!w.surface || w.surface->width() != width || w.surface->height() != height) {
        auto fresh = std::make_unique<Surface>(width, height);
        fresh->markAll();
        if (w.surface) {
            // The backend may still hold the old one: it lets go of it first.
            Backend().replaceSurface(w.handle, *fresh);
        }
        w.surface = std::move(fresh);
    }
}

void Maximize(Window& w) {
    Insets in = NonClientInsets(w);
    backend::ScreenRect screen = PrimaryMonitor();
    int oldW = ClientWidth(w);
    int oldH = ClientHeight(w);
    // A maximised window puts its frame just off the primary monitor, so
    // that its client area is the whole of it (the backend shows it on the
    // other monitors as well).
    w.x = screen.x - in.left;
    w.y = screen.y - in.top;
    w.width = screen.width + in.left + in.right;
    w.height = screen.height + in.top + in.bottom;
    w.maximized = true;
    EnsureSurface(w);
    if (oldW != ClientWidth(w) || oldH != ClientHeight(w)) {
        SendInternal(w.handle, WM_SIZE, 2, MAKELONG(static_cast<WORD>(ClientWidth(w)), static_cast<WORD>(ClientHeight(w))));
    }
}

// Shown, with every window it lies in.
bool OnScreen(const Window& w) {
    for (const Window* p = &w; p != nullptr; p = p->isChild() ? FindWindow(p->parent) : nullptr) {
        if (!p->visible) {
            return false;
        }
    }
    return true;
}

}  // namespace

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

Window* FindWindow(HWND hwnd) {
    return LookupAs<Window>(hwnd, HandleKind::Window);
}

Window* TopLevelOf(Window* w) {
    while (w != nullptr && w->isChild()) {
        w = FindWindow(w->parent);
    }
    return w;
}

HWND MainWindow() {
    return mainWindow;
}

void ResetWindows() {
    // The handle table is reset right after; surfaces leave the backend here.
    for (HWND h : creation) {
        if (Window* w = FindWindow(h); w != nullptr && !w->isChild()) {
            Backend().destroySurface(h);
        }
    }
    ResetClasses();
    zorder.clear();
    creation.clear();
    mainWindow = 0;
    ResetFocus();
}

HWND CreateWindowInternal(LPCSTR className, LPCSTR title, DWORD style, int x, int y, int width, int height,
                          HWND parent, HMENU menu, HINSTANCE instance) {
    const WindowClass* cls = FindClass(className);
    if (cls == nullptr) {
        return 0;
    }
    if ((style & WS_CHILD) && FindWindow(parent) == nullptr) {
        return 0;
    }
    auto owned = std::make_unique<Window>();
    Window* w = owned.get();
    w->cls = cls;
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
    // Only a window that was on the screen leaves something else under the
    // cursor: the controls of a hidden dialog go unseen.
    bool wasVisible = OnScreen(*w);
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
    // The menu bar and the system menu go with their window.
    menu::Destroy(w->menu);
    menu::Destroy(w->systemMenu);
    w->menu = w->systemMenu = 0;
    if (Window* p = FindWindow(w->parent)) {
        p->children.erase(std::remove(p->children.begin(), p->children.end(), hwnd), p->children.end());
    }
    if (!w->isChild()) {
        Backend().destroySurface(hwnd);
    }
    creation.erase(std::remove(creation.begin(), creation.end(), hwnd), creation.end());
    bool wasActive = ForgetWindow(hwnd);
    if (mainWindow == hwnd) {
        mainWindow = 0;
    }
    FreeHandle(hwnd);
    if (wasActive) {
        HWND next = TopEnabledWindow();
        SetActiveWindow(next);
        if (FocusWindow() == 0 && next != 0) {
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
            // A control hears of it (a combo box closes its list).
            SendInternal(hwnd, WM_SHOWWINDOW, FALSE, 0);
            if (Window* top = TopLevelOf(FindWindow(hwnd))) {
                InvalidateInternal(top->handle, nullptr, true);
            }
            return wasVisible;
        }
        zorder.erase(std::remove(zorder.begin(), zorder.end(), hwnd), zorder.end());
        Backend().hideSurface(hwnd);
        // A hidden window keeps no pixels: showing it erases and paints it
        // anew, and a full-screen surface is megabytes the idle program need not hold.
        w->surface.reset();
        SysModalWindowGone(hwnd);
        if (IsDescendantOrSelf(FocusWindow(), hwnd)) {
            SetFocusInternal(0);
        }
        if (CaptureWindow() != 0 && IsDescendantOrSelf(CaptureWindow(), hwnd)) {
            SetCaptureInternal(0);
        }
        if (ActiveWindow() == hwnd) {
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
    if (!wasVisible) {
        TellOwner(*w);
    }
    BringToFront(hwnd);
    // Showing erases the window with its class background.
    InvalidateInternal(hwnd, nullptr, true);
    // The backend first, then the frame: it may hand a new surface the
    // memory the display reads before anything draws into it.
    Restack();
    PaintNonClient(*w);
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

void Restack() {
    for (auto it = zorder.rbegin(); it != zorder.rend(); ++it) {
        Window* w = FindWindow(*it);
        if (w == nullptr || !w->surface) {
            continue;
        }
        backend::ScreenRect where{w->x, w->y, w->width, w->height};
        Backend().showSurface(w->handle, where, *w->surface, RoleOf(*w), text::CodePageToUtf8(w->title.c_str()).c_str());
    }
}

const std::vector<HWND>& TopLevelZOrder() {
    return zorder;
}

}  // namespace win16

using namespace win16;

HWND CreateWindow(LPCSTR className, LPCSTR title, DWORD style, int x, int y, int width, int height, HWND parent,
                  HMENU menu, HINSTANCE instance, void* param) {
    trace::Call c("CreateWindow");
    c.args(trace::Str(className), trace::Str(title), static_cast<long>(style), x, y, width, height, parent, menu,
           instance, std::string(param != nullptr ? "param" : "0"));
    if (!(style & WS_CHILD)) {
        // The program's screen is the primary monitor (GetSystemMetrics gives its size): the place of a
        // top-level window counts from that monitor's top-left corner, as a maximised window's does, so
        // that the boxes it owns open there before its first display as after it.
        backend::ScreenRect primary = PrimaryMonitor();
        x += primary.x;
        y += primary.y;
    }
    return c.result(CreateWindowInternal(className, title, style, x, y, width, height, parent, menu, instance));
}

BOOL DestroyWindow(HWND hwnd) {
    trace::Call c("DestroyWindow");
    c.args(hwnd);
    return c.result(DestroyWindowInternal(hwnd));
}

BOOL ShowWindow(HWND hwnd, int cmd) {
    trace::Call c("ShowWindow");
    c.args(hwnd, cmd);
    return c.result(ShowWindowInternal(hwnd, cmd));
}

BOOL IsWindow(HWND hwnd) {
    trace::Call c("IsWindow");
    c.args(hwnd);
    return c.result(FindWindow(hwnd) != nullptr ? TRUE : FALSE);
}

BOOL IsWindowVisible(HWND hwnd) {
    trace::Call c("IsWindowVisible");
    c.args(hwnd);
    Window* w = FindWindow(hwnd);
    return c.result((w != nullptr && w->visible) ? TRUE : FALSE);
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    trace::Call c("MoveWindow");
    c.args(hwnd, x, y, width, height, repaint);
    Window* w = FindWindow(hwnd);
    if (w == nullptr || w->remote) {
        return c.result(FALSE);
    }
    MoveWindowInternal(hwnd, x, y, width, height);
    if (repaint) {
        InvalidateInternal(hwnd, nullptr, true);
    }
    return c.result(TRUE);
}

HWND GetParent(HWND hwnd) {
    trace::Call c("GetParent");
    c.args(hwnd);
    Window* w = FindWindow(hwnd);
    if (w == nullptr) {
        return c.result(HWND{0});
    }
    return c.result(w->isChild() ? w->parent : w->owner);
}

void SetWindowText(HWND hwnd, LPCSTR text) {
    trace::Call c("SetWindowText");
    c.args(hwnd, trace::Param(hwnd, WM_SETTEXT, PointerParam(text)));
    SendInternal(hwnd, WM_SETTEXT, 0, PointerParam(text));
}

int GetWindowText(HWND hwnd, LPSTR buffer, int size) {
    trace::Call c("GetWindowText");
    int n = 0;
    if (buffer != nullptr && size > 0) {
        buffer[0] = '\0';
        n = static_cast<int>(SendInternal(hwnd, WM_GETTEXT, static_cast<WPARAM>(size), PointerParam(buffer)));
    }
    // The text may be a password field's: the trace shows its length only.
    c.args(hwnd, std::string("buffer"), size);
    return c.result(n);
}
