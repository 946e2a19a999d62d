// The first start's claim on the display, kept against other clients. The
// claim is the selection _VELVET_SHADOW_S<screen>, owned by a window of the
// running instance that names its hand-off socket and tells whether its
// display is up. Any client may take a selection, destroy a window or change
// its properties; no start of the program takes a selection that another
// owns, so whoever does is not one. A later start, or a `--lock` of
// xss-lock, would then look for the running instance at that client's window
// and fail, or a new start would find none and run beside this one: the
// claim is taken back at once, and the properties written again.
#include "win16/backend/x11/instance_claim.h"

#include <X11/Xatom.h>
#include <poll.h>

#include <cstdio>
#include <cstring>

#include "win16/backend/x11/process.h"
#include "win16/backend/x11/x_errors.h"

namespace win16::backend {
namespace {

constexpr const char* DISPLAY_UP_PROPERTY = "_VELVET_SHADOW_DISPLAY_UP";

}  // namespace

void InstanceClaim::attach(Display* display, int screen, Window root) {
    display_ = display;
    screen_ = screen;
    root_ = root;
}

// The running instance's owner window names its socket in a property, set
// before the instance announces itself. A start that finds the selection owned
// reads it, waiting a little for it when the owner has only just won.
InstanceClaim::OwnerSocket InstanceClaim::readOwnerSocket(Window owner, Atom property, std::string& path) {
    constexpr int NAME_TIMEOUT_MS = 3000;
    TrapXErrors(display_);
    XSelectInput(display_, owner, PropertyChangeMask | StructureNotifyMask);
    if (UntrapXErrors(display_)) {
        return OwnerSocket::Gone;
    }
    auto read = [&]() -> bool {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        TrapXErrors(display_);
        int status = XGetWindowProperty(display_, owner, property, 0, 64, False, XA_STRING, &type, &format,
                                        &count, &after, &data);
        bool gone = UntrapXErrors(display_);
        bool found = !gone && status == Success && type == XA_STRING && format == 8;
        if (found) {
            path.assign(reinterpret_cast<char*>(data), count);
        }
        if (data) {
            XFree(data);
        }
        return found;
    };
    if (read()) {
        return OwnerSocket::Named;
    }
    std::uint64_t until = MonotonicMs() + NAME_TIMEOUT_MS;
    struct Match {
        Window owner;
        Atom property;
    } match{owner, property};
    auto predicate = [](Display*, XEvent* e, XPointer arg) -> Bool {
        auto* m = reinterpret_cast<Match*>(arg);
        return (e->type == DestroyNotify && e->xdestroywindow.window == m->owner) ||
               (e->type == PropertyNotify && e->xproperty.window == m->owner && e->xproperty.atom == m->property);
    };
    for (;;) {
        XEvent event;
        while (XCheckIfEvent(display_, &event, predicate, reinterpret_cast<XPointer>(&match))) {
            if (event.type == DestroyNotify) {
                return OwnerSocket::Gone;
            }
            if (read()) {
                return OwnerSocket::Named;
            }
        }
        std::uint64_t now = MonotonicMs();
        if (now >= until) {
            return OwnerSocket::Silent;
        }
        pollfd p{ConnectionNumber(display_), POLLIN, 0};
        poll(&p, 1, static_cast<int>(until - now));
        XEventsQueued(display_, QueuedAfterReading);
    }
}

InstanceClaim::Instance InstanceClaim::find(bool claim) {
    // One selection per screen, as ICCCM manager selections go (WM_S0, ...).
    std::string selectionName = "_VELVET_SHADOW_S" + std::to_string(screen_);
    Atom selection = XInternAtom(display_, selectionName.c_str(), False);
    Atom socketProperty = XInternAtom(display_, "_VELVET_SHADOW_SOCKET", False);
    constexpr int ATTEMPTS = 3;  // an owner may die while it is being asked
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        Window owner = XGetSelectionOwner(display_, selection);
        if (owner == None && !claim) {
            return Instance::NotRunning;
        }
        if (owner == None) {
            makeWindow();
            Time time = windowTime(socketProperty);
            // Taking a selection replaces its owner: a start that looked
            // between another's look and take would take it over from one
            // that already runs. Under a grab of the server, looking and
            // taking are one step, and of two starts at once exactly one wins.
            XGrabServer(display_);
            owner = XGetSelectionOwner(display_, selection);
            if (owner == None) {
                XSetSelectionOwner(display_, selection, window_, time);
                owner = XGetSelectionOwner(display_, selection);
            }
            XUngrabServer(display_);
            XFlush(display_);
            if (owner == window_) {
                // Won: listen, name the socket on the window, then announce.
                std::string why;
                std::string folder = HandOffChannel::privateFolder(why);
                if (folder.empty()) {
                    std::fprintf(stderr, "velvet-shadow: no private folder for the single-instance socket (%s)\n",
                                 why.c_str());
                } else {
                    std::string name = HandOffChannel::socketName(DisplayString(display_));
                    privateFilePrefix_ = folder + "/" + name + ".";
                    if (!handOff_.listen(folder, name, why)) {
                        std::fprintf(stderr, "velvet-shadow: a second start cannot reach this one: %s\n",
                                     why.c_str());
                    }
                }
                selection_ = selection;
                socketProperty_ = socketProperty;
                nameSocket();
                announce(time);
                return Instance::First;
            }
            if (owner == None) {
                continue;
            }
        }
        std::string path;
        switch (readOwnerSocket(owner, socketProperty, path)) {
            case OwnerSocket::Gone:
                continue;
            case OwnerSocket::Silent:
                problem_ = "the running instance on this display does not answer";
                return Instance::Unreachable;
            case OwnerSocket::Named:
                runningOwner_ = owner;
                break;
        }
        std::string why;
        if (path.empty()) {
            problem_ = "the running instance on this display takes no hand-off";
            return Instance::Unreachable;
        }
        if (!handOff_.target(path, why)) {
            problem_ = "the running instance on this display cannot be reached: " + why;
            return Instance::Unreachable;
        }
        return Instance::Second;
    }
    problem_ = "the running instance on this display does not answer";
    return Instance::Unreachable;
}

void InstanceClaim::noteDisplayUp(bool up) {
    if (!window_ || displayUpNoted_ == static_cast<int>(up)) {
        return;
    }
    displayUpNoted_ = up;
    long value = up ? 1 : 0;
    XChangeProperty(display_, window_, XInternAtom(display_, DISPLAY_UP_PROPERTY, False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&value), 1);
}

// Watches the running instance's owner window until it says its display is
// down. If the instance ends meanwhile (a crash of a locked display, which
// its supervisor starts again locked), the new instance's announcement is
// awaited for a few seconds and its window watched in turn.
void InstanceClaim::waitUntilDisplayDown() {
    constexpr int COME_BACK_MS = 5000;
    Atom property = XInternAtom(display_, DISPLAY_UP_PROPERTY, False);
    Atom manager = XInternAtom(display_, "MANAGER", False);
    std::string selectionName = "_VELVET_SHADOW_S" + std::to_string(screen_);
    Atom selection = XInternAtom(display_, selectionName.c_str(), False);
    XSelectInput(display_, root_, StructureNotifyMask);
    Window owner = runningOwner_;
    auto displayUp = [&](bool& gone) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        TrapXErrors(display_);
        XSelectInput(display_, owner, PropertyChangeMask | StructureNotifyMask);
        int status = XGetWindowProperty(display_, owner, property, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                                        &after, &data);
        gone = UntrapXErrors(display_) || status != Success;
        bool up = !gone && type == XA_CARDINAL && format == 32 && count == 1 &&
                  reinterpret_cast<unsigned long*>(data)[0] != 0;
        if (data) {
            XFree(data);
        }
        return up;
    };
    for (;;) {
        bool gone = false;
        if (owner && displayUp(gone)) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type != DestroyNotify || event.xdestroywindow.window != owner) {
                continue;
            }
            gone = true;
        }
        if (!gone) {
            return;  // down
        }
        // Ended while up: wait for a new instance to announce itself.
        owner = XGetSelectionOwner(display_, selection);
        std::uint64_t until = MonotonicMs() + COME_BACK_MS;
        while (!owner) {
            std::uint64_t now = MonotonicMs();
            if (now >= until) {
                return;
            }
            XEvent event;
            if (XCheckTypedWindowEvent(display_, root_, ClientMessage, &event)) {
                if (event.xclient.message_type == manager &&
                    static_cast<Atom>(event.xclient.data.l[1]) == selection) {
                    owner = static_cast<Window>(event.xclient.data.l[2]);
                }
                continue;
            }
            pollfd p{ConnectionNumber(display_), POLLIN, 0};
            poll(&p, 1, static_cast<int>(until - now));
            XEventsQueued(display_, QueuedAfterReading);
            owner = owner ? owner : XGetSelectionOwner(display_, selection);
        }
    }
}

void InstanceClaim::makeWindow() {
    if (window_) {
        return;
    }
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.event_mask = PropertyChangeMask;
    window_ = XCreateWindow(display_, root_, -1, -1, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent,
                                    CWOverrideRedirect | CWEventMask, &attrs);
}

Time InstanceClaim::windowTime(Atom property) {
    XChangeProperty(display_, window_, property, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent stamp;
    XWindowEvent(display_, window_, PropertyChangeMask, &stamp);
    return stamp.xproperty.time;
}

void InstanceClaim::nameSocket() {
    const char* path = handOff_.socketPath();
    XChangeProperty(display_, window_, socketProperty_, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(path), static_cast<int>(std::strlen(path)));
}

void InstanceClaim::announce(Time time) {
    XClientMessageEvent manager{};
    manager.type = ClientMessage;
    manager.window = root_;
    manager.message_type = XInternAtom(display_, "MANAGER", False);
    manager.format = 32;
    manager.data.l[0] = static_cast<long>(time);
    manager.data.l[1] = static_cast<long>(selection_);
    manager.data.l[2] = static_cast<long>(window_);
    XSendEvent(display_, root_, False, StructureNotifyMask, reinterpret_cast<XEvent*>(&manager));
    XFlush(display_);
}

// `time` is that of the change that took the selection from us, which a new
// owner may use again (a selection refuses only an earlier one). With
// `takeFromOthers` false (the owner window was destroyed, and the selection
// with it, so a new start may have won it meanwhile) the selection is taken
// only while nobody owns it, as a start takes it: of two starts exactly one
// then owns the display, and this one no longer thinks it does.
void InstanceClaim::claimAgain(Time time, bool takeFromOthers) {
    XGrabServer(display_);
    Window owner = XGetSelectionOwner(display_, selection_);
    if (owner != window_ && (owner == None || takeFromOthers)) {
        XSetSelectionOwner(display_, selection_, window_, time);
        owner = XGetSelectionOwner(display_, selection_);
    }
    XUngrabServer(display_);
    bool kept = owner == window_;
    if (!takenNoted_ || !kept) {
        const char* outcome = kept             ? "taken back"
                              : takeFromOthers ? "it could not be taken back"
                                               : "another start owns the display now";
        std::fprintf(stderr, "velvet-shadow: another program took this display's instance claim; %s\n", outcome);
        takenNoted_ = true;
    }
    if (kept) {
        announce(time);
    } else if (!takeFromOthers) {
        // Another start owns the display now: it answers later starts and commands.
        XDestroyWindow(display_, window_);
        window_ = 0;
        selection_ = None;
        XFlush(display_);
    }
}

void InstanceClaim::onSelectionClear(XEvent& event) {
    XSelectionClearEvent& c = event.xselectionclear;
    if (!window_ || c.window != window_ || c.selection != selection_) {
        return;
    }
    claimAgain(c.time, true);
}

// A manager selection has nothing to convert to: every request is refused, so
// that its requestor does not wait.
void InstanceClaim::onSelectionRequest(XEvent& event) {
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
bool InstanceClaim::windowGone(Window window, bool displayUp) {
    if (!window_ || window != window_) {
        return false;
    }
    window_ = 0;
    makeWindow();
    Time time = windowTime(socketProperty_);
    nameSocket();
    displayUpNoted_ = -1;
    noteDisplayUp(displayUp);
    claimAgain(time, false);
    return true;
}

// Another client changed or deleted what the owner window says: written again.
void InstanceClaim::onProperty(XEvent& event) {
    XPropertyEvent& p = event.xproperty;
    if (!window_ || p.window != window_) {
        return;
    }
    Atom displayUp = XInternAtom(display_, DISPLAY_UP_PROPERTY, False);
    if (p.atom != socketProperty_ && (p.atom != displayUp || displayUpNoted_ < 0)) {
        return;
    }
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool same = false;
    if (XGetWindowProperty(display_, window_, p.atom, 0, 1024, False, AnyPropertyType, &type, &format, &count,
                           &after, &data) == Success) {
        if (p.atom == socketProperty_) {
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
    if (p.atom == socketProperty_) {
        nameSocket();
    } else {
        int up = displayUpNoted_;
        displayUpNoted_ = -1;
        noteDisplayUp(up == 1);
    }
    XFlush(display_);
}

}  // namespace win16::backend
