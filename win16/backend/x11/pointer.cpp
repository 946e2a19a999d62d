// The X11 backend's pointer: buttons with their double clicks, the wheel as
// the user's hand on the mouse, motion, crossings and focus changes that tell
// the hold its grab was broken; and the cursor: where it is, hidden, confined,
// warped, and the bell.
#include <X11/extensions/Xfixes.h>

#include <cstdlib>

#include "win16/backend/x11/x11_backend.h"

namespace win16::backend {
namespace {

constexpr unsigned DOUBLE_CLICK_MS = 500;
constexpr int DOUBLE_CLICK_DISTANCE = 4;
constexpr MouseButton BUTTONS[] = {MouseButton::Left, MouseButton::Middle, MouseButton::Right};

}  // namespace

void X11Backend::toScreen(Window window, int x, int y, int& sx, int& sy) {
    // Window-relative through the layer's own idea of where its window is,
    // so that a dialog that the window manager moved still takes its clicks.
    if (TopLevel* top = byWindow(window)) {
        sx = top->where.x + x;
        sy = top->where.y + y;
    }
}

void X11Backend::notePointer(int x, int y) {
    pointerX_ = x;
    pointerY_ = y;
}

InputEvent X11Backend::pointerEvent(EventKind kind, Window window, int x, int y, int xRoot, int yRoot) {
    InputEvent in;
    in.kind = kind;
    in.x = xRoot;
    in.y = yRoot;
    toScreen(window, x, y, in.x, in.y);
    return in;
}

void X11Backend::onButtonPress(XEvent& event) {
    XButtonEvent& b = event.xbutton;
    lastUserTime_ = b.time;
    if (b.button < 1 || b.button > 3) {
        pushWheel(b);
        return;
    }
    // A new press: the window manager has finished any move it was asked for.
    dragAsked_ = 0;
    InputEvent in = pointerEvent(EventKind::ButtonDown, b.window, b.x, b.y, b.x_root, b.y_root);
    in.button = BUTTONS[b.button - 1];
    notePointer(in.x, in.y);
    in.doubleClick = lastClickButton_ == b.button && b.time - lastClickTime_ <= DOUBLE_CLICK_MS &&
                     std::abs(in.x - lastClickX_) <= DOUBLE_CLICK_DISTANCE &&
                     std::abs(in.y - lastClickY_) <= DOUBLE_CLICK_DISTANCE;
    // A double click ends the sequence: a third click starts a new one.
    lastClickButton_ = in.doubleClick ? 0 : b.button;
    lastClickTime_ = b.time;
    lastClickX_ = in.x;
    lastClickY_ = in.y;
    in.alt = (b.state & Mod1Mask) != 0;
    push(in);
}

// The wheel (buttons 4 to 7) and extra buttons have no messages of their own
// here, but they are the user's hand on the mouse: each press and release is
// a move of the pointer where it stands, which the display takes as activity.
void X11Backend::pushWheel(const XButtonEvent& b) {
    InputEvent in = pointerEvent(EventKind::MouseMove, b.window, b.x, b.y, b.x_root, b.y_root);
    notePointer(in.x, in.y);
    push(in);
}

void X11Backend::onButtonRelease(XEvent& event) {
    XButtonEvent& b = event.xbutton;
    lastUserTime_ = b.time;
    if (b.button < 1 || b.button > 3) {
        pushWheel(b);
        return;
    }
    if (b.button == Button1) {
        cancelDrag();
    }
    InputEvent in = pointerEvent(EventKind::ButtonUp, b.window, b.x, b.y, b.x_root, b.y_root);
    in.button = BUTTONS[b.button - 1];
    notePointer(in.x, in.y);
    push(in);
}

void X11Backend::onMotion(XEvent& event) {
    // Only the newest of a run of motions over the same window matters.
    while (XCheckTypedWindowEvent(display_, event.xmotion.window, MotionNotify, &event)) {
    }
    XMotionEvent& m = event.xmotion;
    InputEvent in = pointerEvent(EventKind::MouseMove, m.window, m.x, m.y, m.x_root, m.y_root);
    hold_.pointerSeen(in.x, in.y);
    notePointer(in.x, in.y);
    push(in);
}

void X11Backend::onCrossing(XEvent& event) {
    XCrossingEvent& c = event.xcrossing;
    if (c.window == root_ && c.mode == NotifyUngrab) {
        hold_.grabLost();
    }
    // Another client took the pointer over one of the program's windows (a
    // window manager's Alt+click): what the keys did meanwhile was its business.
    if (c.mode == NotifyGrab && byWindow(c.window)) {
        pushFocus(nullptr);
    }
}

void X11Backend::onFocusChange(XEvent& event) {
    XFocusChangeEvent& f = event.xfocus;
    if (f.window == root_ && f.mode == NotifyUngrab) {
        hold_.grabLost();
    }
    if (byWindow(f.window)) {
        pushFocus(&f);
    }
}

void X11Backend::pushFocus(const XFocusChangeEvent* f) {
    // Who has the keyboard now, not what this one event says: a focus that
    // goes from one of the program's windows to another is no loss, and a
    // grab (a window manager's Alt+Tab, its shortcuts) leaves the focus where it is.
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    const TopLevel* owner = byWindow(focus);
    if (focus == PointerRoot && f && f->type == FocusIn && f->detail == NotifyPointer) {
        owner = byWindow(f->window);  // the keys go where the pointer is, and it is here
    } else if (focus == PointerRoot && !f) {
        owner = lastFocus_ ? byId(lastFocus_) : nullptr;
    }
    lastFocus_ = owner ? owner->id : 0;
    // Every one is news, also a grab's: a key let go meanwhile was not the user's word to the program.
    InputEvent in;
    in.kind = EventKind::FocusChanged;
    in.surface = lastFocus_;
    push(in);
}

// ---- cursor and bell ----

void X11Backend::cursorPos(int& x, int& y) {
    // While the saver window covers the screen every pointer movement comes
    // to it as an event, so the position is known without a round trip to
    // the server at every frame; otherwise ask.
    bool covered = roleShown(SurfaceRole::Screen);
    if (!pointerKnown_ || !covered) {
        Window rootReturn, child;
        int winX, winY;
        unsigned mask;
        pointerX_ = 0;
        pointerY_ = 0;
        XQueryPointer(display_, root_, &rootReturn, &child, &pointerX_, &pointerY_, &winX, &winY, &mask);
        pointerKnown_ = covered;
    }
    x = pointerX_;
    y = pointerY_;
}

// The saver window wears an empty cursor while the cursor is hidden (XFixes
// hides it everywhere besides, where the server has it) and while a box
// stands above it: the cursor then shows over the box and nowhere else.
void X11Backend::updateCursors() {
    bool boxShown = roleShown(SurfaceRole::Popup);
    for (auto& [id, top] : tops_) {
        if (top.window && top.role == SurfaceRole::Screen) {
            XDefineCursor(display_, top.window, cursorHidden_ || boxShown ? blankCursor_ : None);
        }
    }
}

void X11Backend::setCursorVisible(bool visible) {
    bool hide = !visible;
    if (hide == cursorHidden_) {
        return;
    }
    cursorHidden_ = hide;
    if (haveXfixes_) {
        if (hide) {
            XFixesHideCursor(display_, root_);
        } else {
            XFixesShowCursor(display_, root_);
        }
    }
    updateCursors();
    XFlush(display_);
}

void X11Backend::confineCursor(const ScreenRect* rect) {
    pointerKnown_ = false;  // a new confinement may move the pointer into it
    hold_.confine(rect);
}

void X11Backend::warpCursor(int x, int y) {
    pointerKnown_ = false;  // a confinement may stop the pointer short: ask next time
    XWarpPointer(display_, None, root_, 0, 0, 0, 0, x, y);
    XFlush(display_);
}

void X11Backend::beep() {
    XBell(display_, 0);
    XFlush(display_);
}

}  // namespace win16::backend
