// The first start's claim on the display, kept against other clients. The
// claim is the selection _VELVET_SHADOW_S<screen>, owned by a window of the
// running instance that names its hand-off socket and tells whether its
// display is up (setup.cpp: findInstance). Any client may take a selection,
// destroy a window or change its properties; no start of the program takes a
// selection that another owns, so whoever does is not one. A later start, or
// a `--lock` of xss-lock, would then look for the running instance at that
// client's window and fail, or a new start would find none and run beside
// this one: the claim is taken back at once, and the properties written again.
#include <X11/Xatom.h>

#include <cstdio>
#include <cstring>

#include "win16/backend/x11/x11_backend.h"

namespace win16::backend {
namespace {

constexpr const char* DISPLAY_UP_PROPERTY = "_VELVET_SHADOW_DISPLAY_UP";

}  // namespace

void X11Backend::makeInstanceWindow() {
    if (instanceWindow_) {
        return;
    }
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.event_mask = PropertyChangeMask;
    instanceWindow_ = XCreateWindow(display_, root_, -1, -1, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent,
                                    CWOverrideRedirect | CWEventMask, &attrs);
}

Time X11Backend::instanceWindowTime(Atom property) {
    XChangeProperty(display_, instanceWindow_, property, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent stamp;
    XWindowEvent(display_, instanceWindow_, PropertyChangeMask, &stamp);
    return stamp.xproperty.time;
}

void X11Backend::nameInstanceSocket() {
    const char* path = handOff_.socketPath();
    XChangeProperty(display_, instanceWindow_, instanceSocketProperty_, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(path), static_cast<int>(std::strlen(path)));
}

void X11Backend::announceInstance(Time time) {
    XClientMessageEvent manager{};
    manager.type = ClientMessage;
    manager.window = root_;
    manager.message_type = XInternAtom(display_, "MANAGER", False);
    manager.format = 32;
    manager.data.l[0] = static_cast<long>(time);
    manager.data.l[1] = static_cast<long>(instanceSelection_);
    manager.data.l[2] = static_cast<long>(instanceWindow_);
    XSendEvent(display_, root_, False, StructureNotifyMask, reinterpret_cast<XEvent*>(&manager));
    XFlush(display_);
}

// `time` is that of the change that took the selection from us, which a new
// owner may use again (a selection refuses only an earlier one). With
// `takeFromOthers` false (the owner window was destroyed, and the selection
// with it, so a new start may have won it meanwhile) the selection is taken
// only while nobody owns it, as a start takes it: of two starts exactly one
// then owns the display, and this one no longer thinks it does.
void X11Backend::claimAgain(Time time, bool takeFromOthers) {
    XGrabServer(display_);
    Window owner = XGetSelectionOwner(display_, instanceSelection_);
    if (owner != instanceWindow_ && (owner == None || takeFromOthers)) {
        XSetSelectionOwner(display_, instanceSelection_, instanceWindow_, time);
        owner = XGetSelectionOwner(display_, instanceSelection_);
    }
    XUngrabServer(display_);
    bool kept = owner == instanceWindow_;
    if (!claimTakenNoted_ || !kept) {
        const char* outcome = kept             ? "taken back"
                              : takeFromOthers ? "it could not be taken back"
                                               : "another start owns the display now";
        std::fprintf(stderr, "velvet-shadow: another program took this display's instance claim; %s\n", outcome);
        claimTakenNoted_ = true;
    }
    if (kept) {
        announceInstance(time);
    } else if (!takeFromOthers) {
        // Another start owns the display now: it answers later starts and commands.
        XDestroyWindow(display_, instanceWindow_);
        instanceWindow_ = 0;
        instanceSelection_ = None;
        XFlush(display_);
    }
}

void X11Backend::onSelectionClear(XEvent& event) {
    XSelectionClearEvent& c = event.xselectionclear;
    if (!instanceWindow_ || c.window != instanceWindow_ || c.selection != instanceSelection_) {
        return;
    }
    claimAgain(c.time, true);
}

// A manager selection has nothing to convert to: every request is refused, so
// that its requestor does not wait.
void X11Backend::onSelectionRequest(XEvent& event) {
    XSelectionRequestEvent& r = event.xselectionrequest;
    XSelectionEvent refusal{};
    refusal.type = SelectionNotify;
    refusal.display = display_;
    refusal.requestor = r.requestor;
    refusal.selection = r.selection;
    refusal.target = r.target;
    refusal.property = None;
    refusal.time = r.time;
    XSendEvent(display_, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&refusal));
    XFlush(display_);
}

// The owner window was destroyed (the server's DestroyNotify on the root):
// a new one takes its place and the selection.
bool X11Backend::instanceWindowGone(Window window) {
    if (!instanceWindow_ || window != instanceWindow_) {
        return false;
    }
    instanceWindow_ = 0;
    makeInstanceWindow();
    Time time = instanceWindowTime(instanceSocketProperty_);
    nameInstanceSocket();
    displayUpNoted_ = -1;
    noteDisplayUp(roleShown(SurfaceRole::Screen));
    claimAgain(time, false);
    return true;
}

// Another client changed or deleted what the owner window says: written again.
void X11Backend::onProperty(XEvent& event) {
    XPropertyEvent& p = event.xproperty;
    if (!instanceWindow_ || p.window != instanceWindow_) {
        return;
    }
    Atom displayUp = XInternAtom(display_, DISPLAY_UP_PROPERTY, False);
    if (p.atom != instanceSocketProperty_ && (p.atom != displayUp || displayUpNoted_ < 0)) {
        return;
    }
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool same = false;
    if (XGetWindowProperty(display_, instanceWindow_, p.atom, 0, 1024, False, AnyPropertyType, &type, &format, &count,
                           &after, &data) == Success) {
        if (p.atom == instanceSocketProperty_) {
            const char* path = handOff_.socketPath();
            same = type == XA_STRING && format == 8 && after == 0 && count == std::strlen(path) &&
                   (count == 0 || std::memcmp(data, path, count) == 0);
        } else {
            same = type == XA_CARDINAL && format == 32 && count == 1 &&
                   (reinterpret_cast<unsigned long*>(data)[0] != 0) == (displayUpNoted_ == 1);
        }
    }
    if (data) {
        XFree(data);
    }
    if (same) {
        return;
    }
    if (p.atom == instanceSocketProperty_) {
        nameInstanceSocket();
    } else {
        int up = displayUpNoted_;
        displayUpNoted_ = -1;
        noteDisplayUp(up == 1);
    }
    XFlush(display_);
}

}  // namespace win16::backend
