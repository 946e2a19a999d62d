// The supervisor's cover, made up front and raised in a few requests. The
// grabs are on the root window, as the program's own hold takes them: the
// root is always viewable, so they can be had before the cover is mapped.
// What the cover watches comes from the root window: its children's
// structure (the cover's own and others' windows) and the root's own size.
#include "win16/backend/x11/supervisor_cover.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "win16/backend/x11/process.h"

namespace win16::backend {
namespace {

// How long a lost connection is asked for again before the display counts as gone.
constexpr int RECONNECT_MS = 1000;
constexpr int RECONNECT_STEP_MS = 10;

// The program's own class, so that the cover counts as the program's window.
char CLASS_NAME[] = "velvet-shadow";
char CLASS_CLASS[] = "Velvet-shadow";

// Races with windows that vanish are harmless; nothing else is reported
// either: the supervisor has no one to tell.
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

// Quiet: a lost connection is no news to anyone but the cover itself.
int QuietIOError(Display*) { return 0; }

// Xlib calls this once the server has closed the connection; returning
// leaves the connection dead rather than ending the process.
void OnConnectionLost(Display*, void* cover) { *static_cast<bool*>(cover) = true; }

}  // namespace

bool SupervisorCover::open() {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) {
        return false;
    }
    XSetErrorHandler(IgnoreErrors);
    XSetIOErrorHandler(QuietIOError);
    return connect();
}

bool SupervisorCover::connect() {
    display_ = XOpenDisplay(nullptr);
    if (!display_) {
        return false;
    }
    lost_ = false;
    XSetIOErrorExitHandler(display_, OnConnectionLost, &lost_);
    if (!sameServer()) {
        // The server this process started on has ended, and a new one took
        // its name: not a desktop of this program's to cover.
        _exit(2);
    }
    int screen = DefaultScreen(display_);
    root_ = RootWindow(display_, screen);
    width_ = DisplayWidth(display_, screen);
    height_ = DisplayHeight(display_, screen);
    static const char emptyBits[1] = {0};
    Pixmap empty = XCreateBitmapFromData(display_, root_, emptyBits, 1, 1);
    XColor black{};
    blankCursor_ = XCreatePixmapCursor(display_, empty, empty, &black, &black, 0, 0);
    XFreePixmap(display_, empty);
    XSelectInput(display_, root_, SubstructureNotifyMask | StructureNotifyMask);
    makeWindow();
    others_.clear();
    for (int i = 0; i < ScreenCount(display_); ++i) {
        if (i != screen) {
            OtherScreen other;
            other.root = RootWindow(display_, i);
            other.width = DisplayWidth(display_, i);
            other.height = DisplayHeight(display_, i);
            XSelectInput(display_, other.root, SubstructureNotifyMask | StructureNotifyMask);
            makeOtherWindow(other);
            others_.push_back(other);
        }
    }
    XSync(display_, False);
    return !lost_;
}

// An atom lives as long as its server: one of a name that only this
// process makes tells the server it first connected to from any other.
bool SupervisorCover::sameServer() {
    if (serverMark_.empty()) {
        serverMark_ = "_VELVET_SHADOW_SUPERVISOR_" + std::to_string(getpid()) + "_" + std::to_string(MonotonicMs());
        serverAtom_ = XInternAtom(display_, serverMark_.c_str(), False);
        return true;
    }
    return XInternAtom(display_, serverMark_.c_str(), True) == serverAtom_;
}

void SupervisorCover::makeWindow() {
    int screen = DefaultScreen(display_);
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.background_pixel = BlackPixel(display_, screen);
    attrs.cursor = blankCursor_;
    window_ = XCreateWindow(display_, root_, 0, 0, static_cast<unsigned>(width_), static_cast<unsigned>(height_), 0,
                            CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel | CWCursor,
                            &attrs);
    XClassHint hint{CLASS_NAME, CLASS_CLASS};
    XSetClassHint(display_, window_, &hint);
    XStoreName(display_, window_, "Velvet Shadow");
    // Its children: it has none of its own (below).
    XSelectInput(display_, window_, SubstructureNotifyMask);
}

void SupervisorCover::makeOtherWindow(OtherScreen& other) {
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.background_pixel = 0;
    other.window = XCreateWindow(display_, other.root, 0, 0, static_cast<unsigned>(other.width),
                                 static_cast<unsigned>(other.height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                 CWOverrideRedirect | CWBackPixel, &attrs);
    XClassHint hint{CLASS_NAME, CLASS_CLASS};
    XSetClassHint(display_, other.window, &hint);
    XStoreName(display_, other.window, "Velvet Shadow");
    XSelectInput(display_, other.window, SubstructureNotifyMask);
}

void SupervisorCover::putBack(OtherScreen& other) {
    XMoveResizeWindow(display_, other.window, 0, 0, static_cast<unsigned>(other.width),
                      static_cast<unsigned>(other.height));
    if (up_) {
        XMapRaised(display_, other.window);
    }
}

bool SupervisorCover::serveOtherScreen(const XEvent& event) {
    for (OtherScreen& other : others_) {
        Window w = event.xany.window;
        if (w != other.root && w != other.window) {
            continue;
        }
        switch (event.type) {
            case ConfigureNotify: {
                const XConfigureEvent& c = event.xconfigure;
                if (c.window == other.root) {
                    other.width = c.width;
                    other.height = c.height;
                    putBack(other);
                } else if (c.window == other.window) {
                    if (c.x != 0 || c.y != 0 || c.width != other.width || c.height != other.height) {
                        putBack(other);
                    }
                } else if (guards_) {
                    XRaiseWindow(display_, other.window);
                }
                break;
            }
            case MapNotify:
            case CirculateNotify:
                if (event.xmap.window != other.window && guards_) {
                    XRaiseWindow(display_, other.window);
                }
                break;
            case UnmapNotify:
                if (event.xunmap.window == other.window && up_) {
                    XMapRaised(display_, other.window);
                }
                break;
            case ReparentNotify:
                if (event.xreparent.window == other.window && event.xreparent.parent != other.root) {
                    XReparentWindow(display_, other.window, other.root, 0, 0);
                    putBack(other);
                } else if (event.xreparent.parent == other.window) {
                    XDestroyWindow(display_, event.xreparent.window);
                }
                break;
            case CreateNotify:
                if (event.xcreatewindow.parent == other.window) {
                    XDestroyWindow(display_, event.xcreatewindow.window);
                }
                break;
            case DestroyNotify:
                if (event.xdestroywindow.window == other.window) {
                    makeOtherWindow(other);
                    putBack(other);
                }
                break;
            default:
                break;
        }
        return true;
    }
    return false;
}

void SupervisorCover::disconnect() {
    if (display_) {
        XCloseDisplay(display_);
        display_ = nullptr;
    }
    keyboard_ = pointer_ = false;
    window_ = 0;
}

SupervisorCover::~SupervisorCover() { disconnect(); }

int SupervisorCover::fd() const { return display_ ? ConnectionNumber(display_) : -1; }

void SupervisorCover::connectOrEnd() {
    std::uint64_t start = MonotonicMs();
    while (!connect()) {
        disconnect();
        if (MonotonicMs() - start >= RECONNECT_MS) {
            // The display is gone, and with it whatever there was to cover.
            _exit(2);
        }
        poll(nullptr, 0, RECONNECT_STEP_MS);
    }
}

void SupervisorCover::reconnect() {
    disconnect();
    connectOrEnd();
    if (catching_) {
        setPassiveGrabs();
    }
    if (guards_) {
        raise();
    } else if (up_) {
        XMapRaised(display_, window_);
        for (OtherScreen& other : others_) {
            XMapRaised(display_, other.window);
        }
        XSync(display_, False);
    }
}

void SupervisorCover::fitScreen() {
    XMoveResizeWindow(display_, window_, 0, 0, static_cast<unsigned>(width_), static_cast<unsigned>(height_));
}

void SupervisorCover::putBack() {
    fitScreen();
    if (up_) {
        XMapRaised(display_, window_);
    }
}

void SupervisorCover::serve() {
    auto isRoot = [this](Window w) {
        for (int i = 0; i < ScreenCount(display_); ++i) {
            if (w == RootWindow(display_, i)) {
                return true;
            }
        }
        return false;
    };
    while (display_ && !lost_ && XPending(display_)) {
        XEvent event;
        XNextEvent(display_, &event);
        // Only the server tells the screen's size and a window's end: a
        // report that another client made up (XSendEvent) would shrink the
        // cover or leave it behind for a new one.
        bool madeUp = event.xany.send_event && (event.type == DestroyNotify ||
                                                (event.type == ConfigureNotify && isRoot(event.xconfigure.window)));
        if (madeUp || serveOtherScreen(event)) {
            XFlush(display_);
            continue;
        }
        switch (event.type) {
            case ConfigureNotify: {
                const XConfigureEvent& c = event.xconfigure;
                if (c.window == root_) {
                    // The screen's new size (RandR): covered whole.
                    width_ = c.width;
                    height_ = c.height;
                    fitScreen();
                } else if (c.window == window_) {
                    if (c.x != 0 || c.y != 0 || c.width != width_ || c.height != height_) {
                        fitScreen();
                    }
                } else if (guards_) {
                    XRaiseWindow(display_, window_);  // another window restacked above it
                }
                break;
            }
            case MapNotify:
            case CirculateNotify:
                if (event.xany.window != window_ && guards_) {
                    XRaiseWindow(display_, window_);
                }
                break;
            case UnmapNotify:
                if (event.xunmap.window == window_ && up_) {
                    XMapRaised(display_, window_);
                }
                break;
            case ReparentNotify:
                if (event.xreparent.window == window_ && event.xreparent.parent != root_) {
                    XReparentWindow(display_, window_, root_, 0, 0);
                    putBack();
                } else if (event.xreparent.parent == window_) {
                    XDestroyWindow(display_, event.xreparent.window);  // another client's window moved inside
                }
                break;
            case CreateNotify:
                // Another client's window made inside the cover would show over it.
                if (event.xcreatewindow.parent == window_) {
                    XDestroyWindow(display_, event.xcreatewindow.window);
                }
                break;
            case DestroyNotify:
                if (event.xdestroywindow.window == window_) {
                    makeWindow();
                    putBack();
                }
                break;
            default:
                break;
        }
        XFlush(display_);
    }
    if (lost_) {
        reconnect();
    }
}

bool SupervisorCover::raise() {
    if (!display_) {
        connectOrEnd();
    }
    up_ = guards_ = true;
    // The root's size now: a monitor may have come or gone since the last look.
    Window rootReturn;
    int x, y;
    unsigned width, height, border, depth;
    if (XGetGeometry(display_, root_, &rootReturn, &x, &y, &width, &height, &border, &depth)) {
        width_ = static_cast<int>(width);
        height_ = static_cast<int>(height);
    }
    fitScreen();
    // The grabs before the map, so that no key reaches another client
    // meanwhile; what is missing is asked for again by grabAgain.
    grabAgain();
    XMapRaised(display_, window_);
    for (OtherScreen& other : others_) {
        if (XGetGeometry(display_, other.root, &rootReturn, &x, &y, &width, &height, &border, &depth)) {
            other.width = static_cast<int>(width);
            other.height = static_cast<int>(height);
        }
        putBack(other);
    }
    XSync(display_, False);
    if (lost_) {
        // Killed just now: up again on a new connection.
        reconnect();
    }
    return keyboard_ && pointer_;
}

bool SupervisorCover::grabAgain() {
    if (!display_ || !guards_) {
        return false;
    }
    if (!keyboard_) {
        keyboard_ = XGrabKeyboard(display_, root_, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
    }
    if (!pointer_) {
        pointer_ = XGrabPointer(display_, root_, False, 0, GrabModeAsync, GrabModeAsync, None, blankCursor_,
                                CurrentTime) == GrabSuccess;
    }
    return keyboard_ && pointer_;
}

void SupervisorCover::letGo() {
    guards_ = false;
    if (!display_) {
        return;
    }
    XUngrabKeyboard(display_, CurrentTime);
    XUngrabPointer(display_, CurrentTime);
    keyboard_ = pointer_ = false;
    XSync(display_, False);
}

void SupervisorCover::catchStrayInput(bool on) {
    if (on == catching_) {
        return;
    }
    catching_ = on;
    if (display_) {
        setPassiveGrabs();
        XSync(display_, False);
    }
}

void SupervisorCover::setPassiveGrabs() {
    if (!catching_) {
        XUngrabKey(display_, AnyKey, AnyModifier, root_);
        XUngrabButton(display_, AnyButton, AnyModifier, root_);
        return;
    }
    // Key by key: a combination that another client (a window manager)
    // grabbed already is refused alone, and the others still hold.
    int first = 0, last = 0;
    XDisplayKeycodes(display_, &first, &last);
    for (int key = first; key <= last; ++key) {
        XGrabKey(display_, key, AnyModifier, root_, False, GrabModeAsync, GrabModeAsync);
    }
    for (unsigned button = Button1; button <= Button5; ++button) {
        XGrabButton(display_, button, AnyModifier, root_, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None,
                    blankCursor_);
    }
}

void SupervisorCover::lower() {
    up_ = guards_ = false;
    if (!display_) {
        return;
    }
    XUnmapWindow(display_, window_);
    for (OtherScreen& other : others_) {
        XUnmapWindow(display_, other.window);
    }
    XSync(display_, False);
}

}  // namespace win16::backend
