// The covers are override-redirect windows as the saver window is, black and
// wearing the empty cursor. While they are up, the other screens' root windows
// report their children's comings and goings: another window mapped or raised
// there goes under the cover again. What others do to a cover is undone as
// present.cpp undoes it to the saver window; a window of another client inside
// a cover is destroyed.
#include "win16/backend/x11/other_screens.h"

#include <X11/Xutil.h>

namespace win16::backend {
namespace {

constexpr long ROOT_EVENTS = SubstructureNotifyMask | StructureNotifyMask;
// The pointer over a cover is the user's hand on the mouse, as over the saver
// window: those events go the way of the saver window's.
constexpr long COVER_EVENTS = SubstructureNotifyMask | StructureNotifyMask | PointerMotionMask | ButtonPressMask |
                              ButtonReleaseMask;

// The window that an event on a root window is about.
Window Subject(const XEvent& event) {
    switch (event.type) {
        case MapNotify: return event.xmap.window;
        case ConfigureNotify: return event.xconfigure.window;
        case CirculateNotify: return event.xcirculate.window;
        case ReparentNotify: return event.xreparent.window;
        default: return None;
    }
}

bool StructureEvent(int type) {
    return type == CreateNotify || type == MapNotify || type == UnmapNotify || type == DestroyNotify ||
           type == ConfigureNotify || type == CirculateNotify || type == ReparentNotify;
}

}  // namespace

void OtherScreens::attach(Display* display, int ownScreen, Cursor blank) {
    display_ = display;
    blank_ = blank;
    for (int screen = 0; screen < ScreenCount(display); ++screen) {
        if (screen != ownScreen) {
            covers_.push_back({screen, RootWindow(display, screen), None, DisplayWidth(display, screen),
                               DisplayHeight(display, screen)});
        }
    }
}

void OtherScreens::make(Cover& cover) {
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.background_pixel = BlackPixel(display_, cover.screen);
    attrs.event_mask = COVER_EVENTS;
    attrs.cursor = blank_;
    cover.window = XCreateWindow(display_, cover.root, 0, 0, cover.width, cover.height, 0, CopyFromParent,
                                 InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask | CWCursor,
                                 &attrs);
    XClassHint classHint{const_cast<char*>("velvet-shadow"), const_cast<char*>("Velvet-shadow")};
    XSetClassHint(display_, cover.window, &classHint);
    XMapRaised(display_, cover.window);
}

void OtherScreens::cover(bool on) {
    if (on == shown_) {
        return;
    }
    shown_ = on;
    for (Cover& cover : covers_) {
        if (on) {
            XSelectInput(display_, cover.root, ROOT_EVENTS);
            make(cover);
        } else {
            XSelectInput(display_, cover.root, NoEventMask);
            XDestroyWindow(display_, cover.window);
            cover.window = None;
        }
    }
    XFlush(display_);
}

bool OtherScreens::handle(const XEvent& event) {
    if (covers_.empty() || !StructureEvent(event.type)) {
        return false;
    }
    for (Cover& cover : covers_) {
        if (event.xany.window == cover.root) {
            onRootEvent(cover, event);
            return true;
        }
        if (cover.window && event.xany.window == cover.window) {
            onCoverEvent(cover, event);
            return true;
        }
    }
    return false;
}

void OtherScreens::onRootEvent(Cover& cover, const XEvent& event) {
    if (!shown_ || event.xany.send_event) {
        return;
    }
    if (event.type == ConfigureNotify && event.xconfigure.window == cover.root) {
        // The screen's new size.
        cover.width = event.xconfigure.width;
        cover.height = event.xconfigure.height;
        XMoveResizeWindow(display_, cover.window, 0, 0, cover.width, cover.height);
    } else if (Window subject = Subject(event); subject != None && subject != cover.window) {
        XRaiseWindow(display_, cover.window);
    }
    XFlush(display_);
}

void OtherScreens::onCoverEvent(Cover& cover, const XEvent& event) {
    if (!shown_ || event.xany.send_event) {
        return;
    }
    switch (event.type) {
        case UnmapNotify:
            if (event.xunmap.window == cover.window) {
                XMapRaised(display_, cover.window);
            }
            break;
        case DestroyNotify:
            if (event.xdestroywindow.window == cover.window) {
                make(cover);
            }
            break;
        case ConfigureNotify: {
            const XConfigureEvent& c = event.xconfigure;
            if (c.window == cover.window &&
                (c.x != 0 || c.y != 0 || c.width != cover.width || c.height != cover.height)) {
                XMoveResizeWindow(display_, cover.window, 0, 0, cover.width, cover.height);
            }
            break;
        }
        case ReparentNotify: {
            const XReparentEvent& r = event.xreparent;
            if (r.window == cover.window && r.parent != cover.root) {
                XReparentWindow(display_, cover.window, cover.root, 0, 0);
                XMapRaised(display_, cover.window);
            } else if (r.window != cover.window && r.parent == cover.window) {
                XDestroyWindow(display_, r.window);  // another client's window moved inside
            }
            break;
        }
        case CreateNotify:
            XDestroyWindow(display_, event.xcreatewindow.window);  // another client's window made inside
            break;
        default:
            break;
    }
    XFlush(display_);
}

}  // namespace win16::backend
