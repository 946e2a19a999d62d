// Grabs with retries, as screen lockers take them: a program that holds the
// keyboard for a moment (a menu, a drag) lets go soon, so keep asking for a
// few seconds, and move the input focus once in case a focused client's
// passive grab is in the way. Once held, a broken grab is taken back, and the
// XKB private actions that break grabs from the keyboard (XF86Ungrab,
// XF86ClearGrab and the two logging ones) and the server's own end
// (Terminate_Server) are replaced by no action.
#include "win16/backend/x11/input_hold.h"

#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "win16/backend/x11/process.h"
#include "win16/backend/shared/supervisor_link.h"

namespace win16::backend {
namespace {

constexpr int HOLD_RETRY_MS = 3000;
constexpr int HOLD_STEP_MS = 25;
// Right after a supervisor let go of the input for this process, every
// millisecond without a hold counts: another client that tries the grabs
// now and then must not win them for long.
constexpr int TAKE_OVER_STEP_MS = 1;
constexpr int TAKE_OVER_MS = 200;
constexpr int FOCUS_MOVE_AFTER_MS = 250;
constexpr unsigned POINTER_EVENTS = ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask |
                                    LeaveWindowMask;

// The private action data that the X server reads as grab-breaking commands.
constexpr const char* GRAB_BREAK_ACTIONS[] = {"Ungrab", "ClsGrb", "PrGrbs", "PrWins"};

const char* GrabStatusText(int status) {
    switch (status) {
        case AlreadyGrabbed: return "another program has grabbed it";
        case GrabFrozen: return "another program has frozen it";
        case GrabInvalidTime: return "the request came too late";
        case GrabNotViewable: return "the window is not viewable";
        default: return "the server refused";
    }
}

bool IsGrabBreak(const XkbAction& action) {
    // Terminate_Server (Ctrl+Alt+Backspace where zapping is allowed) ends the
    // whole session, and with it the lock.
    if (action.type == XkbSA_Terminate) {
        return true;
    }
    if (action.type != XkbSA_XFree86Private) {
        return false;
    }
    for (const char* name : GRAB_BREAK_ACTIONS) {
        if (std::memcmp(action.any.data, name, 6) == 0) {
            return true;
        }
    }
    return false;
}

// Sends the server the key actions of keys first..last as they stand in `xkb`;
// nothing when no key changed (first < 0).
void SendActionChanges(Display* display, XkbDescPtr xkb, int first, int last) {
    if (first < 0) {
        return;
    }
    XkbMapChangesRec changes{};
    changes.changed = XkbKeyActionsMask;
    changes.first_key_act = static_cast<unsigned char>(first);
    changes.num_key_acts = static_cast<unsigned char>(last - first + 1);
    XkbChangeMap(display, xkb, &changes);
}

}  // namespace

const char WAYLAND_CANNOT_LOCK[] =
    "this is a Wayland session, where an X11 program cannot keep the keyboard and mouse from other programs; "
    "no protected display comes up (the display is not locked at the idle time-out, before sleep or when asked)";

void SayWaylandCannotLock() {
    static bool said = false;
    if (!said) {
        said = true;
        std::fprintf(stderr, "velvet-shadow: cannot lock: %s\n", WAYLAND_CANNOT_LOCK);
    }
}

void InputHold::attach(Display* display, Window root, bool xwayland) {
    display_ = display;
    root_ = root;
    xwayland_ = xwayland;
    int opcode, event, error, major = XkbMajorVersion, minor = XkbMinorVersion;
    haveXkb_ = XkbQueryExtension(display_, &opcode, &event, &error, &major, &minor);
}

bool InputHold::grabKeyboard(int* status) {
    int s = XGrabKeyboard(display_, root_, True, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (status) {
        *status = s;
    }
    keyboard_ = s == GrabSuccess;
    return keyboard_;
}

bool InputHold::grabPointer(int* status) {
    Window confineTo = confined_ ? confineWindow_ : None;
    int s = XGrabPointer(display_, root_, True, POINTER_EVENTS, GrabModeAsync, GrabModeAsync, confineTo, None,
                         CurrentTime);
    if (s == GrabNotViewable && confineTo != None) {
        // The confinement lies off the screen (the screen shrank under it): a
        // grab confined there is refused, and the hold must not go with it.
        s = XGrabPointer(display_, root_, True, POINTER_EVENTS, GrabModeAsync, GrabModeAsync, None, None,
                         CurrentTime);
    }
    if (status) {
        *status = s;
    }
    pointer_ = s == GrabSuccess;
    return pointer_;
}

bool InputHold::hold() {
    if (xwayland_) {
        // The grabs would succeed and hold nothing beyond XWayland: a display
        // that looked locked would not be. Refused at once, every time.
        SayWaylandCannotLock();
        ReportLocked(false);
        return false;
    }
    disableGrabBreak();
    bool takingOver = TakeInputOver();
    std::uint64_t start = MonotonicMs();
    bool focusMoved = false;
    int kbStatus = GrabSuccess, ptrStatus = GrabSuccess;
    for (;;) {
        bool kb = grabKeyboard(&kbStatus);
        bool ptr = grabPointer(&ptrStatus);
        if (kb && ptr) {
            held_ = true;
            retryPending_ = false;
            reportLock();
            return true;
        }
        std::uint64_t elapsed = MonotonicMs() - start;
        if (elapsed >= HOLD_RETRY_MS) {
            break;
        }
        if (!focusMoved && elapsed >= FOCUS_MOVE_AFTER_MS) {
            XSetInputFocus(display_, PointerRoot, RevertToPointerRoot, CurrentTime);
            focusMoved = true;
        }
        poll(nullptr, 0, takingOver && elapsed < TAKE_OVER_MS ? TAKE_OVER_STEP_MS : HOLD_STEP_MS);
    }
    if (kbStatus != GrabSuccess) {
        std::fprintf(stderr, "velvet-shadow: cannot hold the keyboard: %s\n", GrabStatusText(kbStatus));
    }
    if (ptrStatus != GrabSuccess) {
        std::fprintf(stderr, "velvet-shadow: cannot hold the mouse: %s\n", GrabStatusText(ptrStatus));
    }
    held_ = false;
    if (keyboard_ && !shown_) {
        XUngrabKeyboard(display_, CurrentTime);
        keyboard_ = false;
    }
    updatePointer();
    restoreGrabBreak();
    XFlush(display_);
    ReportLocked(false);  // news for a locked start, which counts as locked until now
    return false;
}

void InputHold::release() {
    if (!held_) {
        return;
    }
    held_ = false;
    retryPending_ = false;
    if (!shown_ && keyboard_) {
        XUngrabKeyboard(display_, CurrentTime);
        keyboard_ = false;
    }
    updatePointer();
    restoreGrabBreak();
    XFlush(display_);
    reportLock();
}

// The supervisor (supervisor_link.h) hears whether a protected display is up
// and holding. By the time it hears "locked" the server has mapped the cover,
// so that a cover of its own can go without the desktop showing in between.
void InputHold::reportLock() {
    bool locked = held_ && shown_;
    if (locked == lockReported_) {
        return;
    }
    if (locked && Supervised()) {
        XSync(display_, False);
    }
    lockReported_ = locked;
    ReportLocked(locked);
}

// The pointer is grabbed while held or confined, with the confinement window
// as confine-to while confined.
void InputHold::updatePointer() {
    if (held_ || confined_) {
        int status;
        if (!grabPointer(&status) && confined_) {
            std::fprintf(stderr, "velvet-shadow: cannot confine the mouse: %s\n", GrabStatusText(status));
        }
    } else if (pointer_) {
        XUngrabPointer(display_, CurrentTime);
        pointer_ = false;
    }
}

void InputHold::confine(const ScreenRect* rect) {
    if (rect && rect->width > 0 && rect->height > 0) {
        if (!confineWindow_) {
            XSetWindowAttributes attrs{};
            attrs.override_redirect = True;
            attrs.event_mask = StructureNotifyMask;
            confineWindow_ = XCreateWindow(display_, root_, rect->x, rect->y, rect->width, rect->height, 0, 0,
                                           InputOnly, CopyFromParent, CWOverrideRedirect | CWEventMask, &attrs);
        } else {
            XMoveResizeWindow(display_, confineWindow_, rect->x, rect->y, rect->width, rect->height);
        }
        // Viewable but beneath everything, so that it never takes a click.
        XMapWindow(display_, confineWindow_);
        XLowerWindow(display_, confineWindow_);
        confined_ = true;
        confineRect_ = *rect;
    } else {
        confined_ = false;
        if (confineWindow_) {
            XUnmapWindow(display_, confineWindow_);
        }
    }
    updatePointer();
    XFlush(display_);
}

void InputHold::pointerSeen(int& x, int& y) {
    const ScreenRect& r = confineRect_;
    if (!confined_ || (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height)) {
        return;
    }
    grabPointer(nullptr);
    XFlush(display_);
    x = std::clamp(x, r.x, r.x + r.width - 1);
    y = std::clamp(y, r.y, r.y + r.height - 1);
}

void InputHold::windowUnmapped(Window window) {
    if (window != confineWindow_ || !confined_) {
        return;
    }
    XMapWindow(display_, confineWindow_);
    XLowerWindow(display_, confineWindow_);
    updatePointer();
    XFlush(display_);
}

void InputHold::windowDestroyed(Window window) {
    if (window != confineWindow_) {
        return;
    }
    confineWindow_ = 0;
    if (confined_) {
        ScreenRect rect = confineRect_;
        confine(&rect);
    }
}

void InputHold::screenShown(bool shown) {
    shown_ = shown;
    if (shown && !keyboard_) {
        grabKeyboard(nullptr);
    } else if (!shown && !held_ && keyboard_) {
        XUngrabKeyboard(display_, CurrentTime);
        keyboard_ = false;
    }
    XFlush(display_);
    reportLock();
}

void InputHold::grabLost() {
    if (!held_ && !confined_ && !shown_) {
        return;
    }
    retryPending_ = true;
    retry();
}

void InputHold::retry() {
    bool kbWanted = held_ || shown_;
    bool kbOk = !kbWanted || grabKeyboard(nullptr);
    bool ptrOk = !(held_ || confined_) || grabPointer(nullptr);
    XFlush(display_);
    // Only the hold itself is worth insisting on; the plain grabs were a courtesy.
    retryPending_ = held_ && !(kbOk && ptrOk);
}

void InputHold::keymapChanged() {
    if (held_) {
        disableGrabBreak();
    }
}

void InputHold::disableGrabBreak() {
    if (!haveXkb_) {
        return;
    }
    XkbDescPtr xkb = XkbGetMap(display_, XkbKeyTypesMask | XkbKeySymsMask | XkbKeyActionsMask, XkbUseCoreKbd);
    if (!xkb) {
        return;
    }
    int first = -1, last = -1;
    for (int key = xkb->min_key_code; key <= xkb->max_key_code; ++key) {
        if (!XkbKeyHasActions(xkb, key)) {
            continue;
        }
        int count = XkbKeyNumActions(xkb, key);
        XkbAction* actions = XkbKeyActionsPtr(xkb, key);
        for (int i = 0; i < count; ++i) {
            if (!IsGrabBreak(actions[i])) {
                continue;
            }
            saved_.push_back({key, i, actions[i]});
            std::memset(&actions[i], 0, sizeof actions[i]);
            actions[i].type = XkbSA_NoAction;
            if (first < 0) {
                first = key;
            }
            last = key;
        }
    }
    SendActionChanges(display_, xkb, first, last);
    XkbFreeKeyboard(xkb, 0, True);
}

void InputHold::restoreGrabBreak() {
    if (saved_.empty()) {
        return;
    }
    XkbDescPtr xkb = XkbGetMap(display_, XkbKeyTypesMask | XkbKeySymsMask | XkbKeyActionsMask, XkbUseCoreKbd);
    if (xkb) {
        int first = -1, last = -1;
        for (const SavedAction& s : saved_) {
            bool present = s.key >= xkb->min_key_code && s.key <= xkb->max_key_code &&
                           XkbKeyHasActions(xkb, s.key) && s.index < XkbKeyNumActions(xkb, s.key);
            if (!present) {
                continue;
            }
            XkbAction& now = XkbKeyActionsPtr(xkb, s.key)[s.index];
            if (now.type != XkbSA_NoAction) {
                continue;  // the map changed meanwhile: leave it
            }
            now = s.action;
            if (first < 0 || s.key < first) {
                first = s.key;
            }
            last = std::max(last, s.key);
        }
        SendActionChanges(display_, xkb, first, last);
        XkbFreeKeyboard(xkb, 0, True);
    }
    saved_.clear();
}

}  // namespace win16::backend
