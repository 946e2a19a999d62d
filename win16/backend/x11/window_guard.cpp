// Other programs' changes to the backend's windows, and the backend's
// answer (window_guard.h). The root window hears of every child's mapping,
// restacking, reparenting and end (SubstructureNotify), and each of the
// program's windows of its own and of windows made inside it.
#include "win16/backend/x11/window_guard.h"

#include <algorithm>

#include "win16/backend/x11/x11_backend.h"

namespace win16::backend {
namespace {

// The child of the root window that holds `window` (a window manager's frame).
Window RootChildOf(Display* display, Window window) {
    for (;;) {
        Window root, parent, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count)) {
            return window;
        }
        if (children) {
            XFree(children);
        }
        if (parent == root || parent == 0) {
            return window;
        }
        window = parent;
    }
}

}  // namespace

// The program's unmanaged windows at the top of the stack: the full-screen
// windows, the boxes above them, then drop-down lists and menus. Others'
// windows (and the frames of its own dialogs) that rose over them are put
// back under.
void WindowGuard::keepOnTop() {
    std::vector<Window>& wanted = stackScratch_;
    wanted.clear();
    for (SurfaceRole role : {SurfaceRole::Screen, SurfaceRole::Popup, SurfaceRole::Menu}) {
        for (auto& [id, top] : backend_.tops_) {
            if (top.mapped && top.role == role) {
                wanted.push_back(top.window);
            }
        }
    }
    if (wanted.empty()) {
        return;
    }
    Window rootReturn, parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(backend_.display_, backend_.root_, &rootReturn, &parent, &children, &count)) {
        return;
    }
    bool inPlace = count >= wanted.size() &&
                   std::equal(wanted.begin(), wanted.end(), children + (count - wanted.size()));
    if (children) {
        XFree(children);
    }
    if (inPlace) {
        return;
    }
    for (Window w : wanted) {
        XRaiseWindow(backend_.display_, w);
    }
    XFlush(backend_.display_);
}

// A modal dialog stays above the dialog that waits for it: where another
// client (or a window manager that knows no transient windows) raised that
// one over it, it is raised back above.
void WindowGuard::keepModalAbove() {
    bool any = false;
    for (const auto& [id, top] : backend_.tops_) {
        any = any || (top.mapped && top.modal && top.owner != 0 && top.role == SurfaceRole::Normal);
    }
    if (!any) {
        return;
    }
    Window rootReturn, parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(backend_.display_, backend_.root_, &rootReturn, &parent, &children, &count)) {
        return;
    }
    auto level = [&](Window frame) {
        return static_cast<long>(std::find(children, children + count, frame) - children);
    };
    for (auto& [id, top] : backend_.tops_) {
        const TopLevel* owner =
            top.modal && top.mapped && top.role == SurfaceRole::Normal ? backend_.byId(top.owner) : nullptr;
        if (owner != nullptr && owner->mapped && level(top.frame) < level(owner->frame) &&
            level(owner->frame) < static_cast<long>(count)) {
            // The window itself, not the frame: a window manager takes the request.
            XRaiseWindow(backend_.display_, top.window);
        }
    }
    if (children) {
        XFree(children);
    }
    XFlush(backend_.display_);
}

bool WindowGuard::othersMayNotTouch(const TopLevel& top) const {
    return top.window && top.mapped && Unmanaged(top.role);
}

void WindowGuard::mapOnTop(TopLevel& top) {
    XMapRaised(backend_.display_, top.window);
    if (top.role == SurfaceRole::Screen || top.role == SurfaceRole::Popup) {
        // Nobody else gives an unmanaged window the keyboard.
        XSetInputFocus(backend_.display_, top.window, RevertToPointerRoot, CurrentTime);
    }
    keepOnTop();
}

void WindowGuard::putBack(TopLevel& top) {
    if (top.frame != top.window) {
        top.frame = top.window;
        XReparentWindow(backend_.display_, top.window, backend_.root_, top.where.x, top.where.y);
    }
    backend_.placeWindow(top);
    mapOnTop(top);
    XFlush(backend_.display_);
}

void WindowGuard::remake(TopLevel& top) {
    // The shared image belongs to the connection, not to the window: it
    // stays, and so does a picture the server draws, on the new window.
    const bool outlined = backend_.outlines_ && backend_.outlines_->window() == top.window;
    top.window = 0;
    backend_.createWindow(top, top.title.empty() ? nullptr : top.title.c_str());
    backend_.placeWindow(top);
    mapOnTop(top);
    if (outlined) {
        backend_.outlines_->moveTo(top.window);
    }
    backend_.updateCursors();
    // Its Expose events put the whole surface on it.
    XFlush(backend_.display_);
}

void WindowGuard::othersRestacked(Window window) {
    // Someone else's window (or a frame around a dialog) mapped or moved in
    // the stack while the program's unmanaged windows stand at its top.
    if (!backend_.byWindow(window) &&
        (backend_.roleShown(SurfaceRole::Screen) || backend_.roleShown(SurfaceRole::Menu))) {
        keepOnTop();
    }
}

void WindowGuard::onMap(XEvent& event) {
    if (event.xmap.event == backend_.root_) {
        othersRestacked(event.xmap.window);
    }
}

// The program makes no windows inside its own: one that another client made
// there (or moved there) would show over the cover, or over the unlock box,
// where nothing may come between the user and the lock. It is destroyed.
void WindowGuard::removeStranger(Window parent, Window child) {
    if (backend_.byWindow(parent) && !backend_.byWindow(child)) {
        XDestroyWindow(backend_.display_, child);
        XFlush(backend_.display_);
    }
}

void WindowGuard::onCreate(XEvent& event) {
    removeStranger(event.xcreatewindow.parent, event.xcreatewindow.window);
}

void WindowGuard::onUnmap(XEvent& event) {
    if (event.xunmap.event != event.xunmap.window) {
        return;
    }
    backend_.hold_.windowUnmapped(event.xunmap.window);
    TopLevel* top = backend_.byWindow(event.xunmap.window);
    if (!top) {
        return;
    }
    top->viewable = false;
    // Still meant to be shown: someone else took it off the screen.
    if (othersMayNotTouch(*top)) {
        putBack(*top);
    }
}

void WindowGuard::onDestroy(XEvent& event) {
    XDestroyWindowEvent& d = event.xdestroywindow;
    if (d.event == backend_.root_ && backend_.claim_.windowGone(d.window, backend_.roleShown(SurfaceRole::Screen))) {
        return;
    }
    if (d.event != d.window) {
        return;
    }
    backend_.hold_.windowDestroyed(d.window);
    TopLevel* top = backend_.byWindow(d.window);
    if (!top) {
        return;  // one the program destroyed itself is no longer in its list
    }
    if (othersMayNotTouch(*top)) {
        remake(*top);
    } else {
        if (backend_.outlines_ && backend_.outlines_->window() == top->window) {
            backend_.outlines_->drop();
        }
        top->window = 0;
        top->frame = 0;
        top->mapped = false;
    }
}

void WindowGuard::onCirculate(XEvent& event) {
    if (event.xcirculate.event == backend_.root_) {
        othersRestacked(event.xcirculate.window);
    }
}

void WindowGuard::onReparent(XEvent& event) {
    XReparentEvent& r = event.xreparent;
    if (r.event == r.parent) {
        removeStranger(r.parent, r.window);
    }
    TopLevel* top = backend_.byWindow(r.window);
    if (!top || r.event != r.window) {
        return;
    }
    if (othersMayNotTouch(*top)) {
        if (r.parent != backend_.root_) {
            top->frame = r.parent;  // putBack takes it out again
            putBack(*top);
        }
        return;
    }
    // A window manager framed it (or let it go): its place on the root now
    // comes from the frame's.
    top->frame = r.parent == backend_.root_ ? r.window : RootChildOf(backend_.display_, r.window);
    backend_.notePlace(*top, r.serial, nullptr);
}

void WindowGuard::onConfigure(XEvent& event) {
    XConfigureEvent& c = event.xconfigure;
    if (c.window == backend_.root_) {
        backend_.onRootResized(c.width, c.height);
        return;
    }
    if (c.event == backend_.root_) {
        keepModalAbove();  // the root hears of every restacking of its children
    }
    if (TopLevel* top = backend_.byWindow(c.window)) {
        if (c.event != c.window) {
            return;  // the root's copy of the window's own report
        }
        if (othersMayNotTouch(*top)) {
            // A report from before the program's own last move is no news.
            bool placed = c.x == top->where.x && c.y == top->where.y && c.width == std::max(1, top->where.width) &&
                          c.height == std::max(1, top->where.height);
            if (!placed && c.serial >= top->lastMoveRequest && top->frame == top->window) {
                putBack(*top);
            }
            return;
        }
        // A window manager's own report is in root coordinates; so is the
        // server's for a window that no frame holds.
        if (c.send_event || top->frame == top->window) {
            int rootXY[2] = {c.x, c.y};
            backend_.notePlace(*top, c.serial, rootXY);
        } else {
            backend_.notePlace(*top, c.serial, nullptr);
        }
        return;
    }
    if (c.event != backend_.root_) {
        return;
    }
    if (TopLevel* top = backend_.byFrame(c.window)) {
        backend_.notePlace(*top, c.serial, nullptr);
    }
    othersRestacked(c.window);
}

}  // namespace win16::backend
