// The supervisor's cover, made up front and raised in a few requests. The
// grabs are on the root window, as the program's own hold takes them: the
// root is always viewable, so they do not wait for the map.
#include "win16/backend/x11/supervisor_cover.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>

#include "win16/backend/x11/process.h"

namespace win16::backend {
namespace {

constexpr int GRAB_RETRY_MS = 1000;
constexpr int GRAB_STEP_MS = 5;

// The program's own class, so that the cover counts as the program's window.
char CLASS_NAME[] = "velvet-shadow";
char CLASS_CLASS[] = "Velvet-shadow";

// Races with windows that vanish are harmless; nothing else is reported
// either: the supervisor has no one to tell.
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

// The display is gone, and with it whatever there was to cover.
int OnIOError(Display*) { _exit(2); }

}  // namespace

bool SupervisorCover::open() {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) {
        return false;
    }
    display_ = XOpenDisplay(nullptr);
    if (!display_) {
        return false;
    }
    XSetErrorHandler(IgnoreErrors);
    XSetIOErrorHandler(OnIOError);
    int screen = DefaultScreen(display_);
    root_ = RootWindow(display_, screen);
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.background_pixel = BlackPixel(display_, screen);
    static const char emptyBits[1] = {0};
    Pixmap empty = XCreateBitmapFromData(display_, root_, emptyBits, 1, 1);
    XColor black{};
    blankCursor_ = XCreatePixmapCursor(display_, empty, empty, &black, &black, 0, 0);
    XFreePixmap(display_, empty);
    attrs.cursor = blankCursor_;
    window_ = XCreateWindow(display_, root_, 0, 0, DisplayWidth(display_, screen), DisplayHeight(display_, screen),
                            0, CopyFromParent, InputOutput, CopyFromParent,
                            CWOverrideRedirect | CWBackPixel | CWCursor, &attrs);
    XClassHint hint{CLASS_NAME, CLASS_CLASS};
    XSetClassHint(display_, window_, &hint);
    XStoreName(display_, window_, "Velvet Shadow");
    XSync(display_, False);
    return true;
}

SupervisorCover::~SupervisorCover() {
    if (display_) {
        XCloseDisplay(display_);
    }
}

bool SupervisorCover::raise() {
    if (!display_) {
        return false;
    }
    // The root's size now: a monitor may have come or gone since the start.
    Window rootReturn;
    int x, y;
    unsigned width, height, border, depth;
    if (XGetGeometry(display_, root_, &rootReturn, &x, &y, &width, &height, &border, &depth)) {
        XMoveResizeWindow(display_, window_, 0, 0, width, height);
    }
    XMapRaised(display_, window_);
    bool held = grab();
    XSync(display_, False);
    return held;
}

bool SupervisorCover::grab() {
    std::uint64_t start = MonotonicMs();
    for (;;) {
        if (!keyboard_) {
            keyboard_ = XGrabKeyboard(display_, root_, False, GrabModeAsync, GrabModeAsync, CurrentTime) ==
                        GrabSuccess;
        }
        if (!pointer_) {
            pointer_ = XGrabPointer(display_, root_, False, 0, GrabModeAsync, GrabModeAsync, None, blankCursor_,
                                    CurrentTime) == GrabSuccess;
        }
        if ((keyboard_ && pointer_) || MonotonicMs() - start >= GRAB_RETRY_MS) {
            return keyboard_ && pointer_;
        }
        poll(nullptr, 0, GRAB_STEP_MS);
    }
}

void SupervisorCover::letGo() {
    if (!display_) {
        return;
    }
    XUngrabKeyboard(display_, CurrentTime);
    XUngrabPointer(display_, CurrentTime);
    keyboard_ = pointer_ = false;
    XSync(display_, False);
}

void SupervisorCover::lower() {
    if (!display_) {
        return;
    }
    XUnmapWindow(display_, window_);
    XSync(display_, False);
}

}  // namespace win16::backend
