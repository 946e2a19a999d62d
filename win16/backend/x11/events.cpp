// The X11 backend's events. One table indexed by event type takes apart what
// the server reports and hands keys to keys.cpp, the pointer to pointer.cpp
// and the windows' structure events to the window guard (window_guard.cpp);
// here: where a window manager put a dialog or that it asks to close one, the
// screen's changes, the raw keys of the desktop, the hold, the clock and the
// one wait: a poll() on the X connection, the hand-off socket, the signal pipe
// and the desktop's message buses.
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/scrnsaver.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <optional>

#include "win16/backend/shared/input_events.h"
#include "win16/backend/shared/keymap.h"
#include "win16/backend/x11/process.h"
#include "win16/backend/x11/x11_backend.h"
#include "win16/text_codec.h"

namespace win16::backend {
namespace {

// How often a lost hold is asked for again while waiting.
constexpr int HOLD_RETRY_MS = 100;

}  // namespace

const std::array<X11Backend::Handler, LASTEvent> X11Backend::EVENT_TABLE = [] {
    std::array<Handler, LASTEvent> table{};
    table[KeyPress] = &call<&X11Backend::onKeyPress>;
    table[KeyRelease] = &call<&X11Backend::onKeyRelease>;
    table[ButtonPress] = &call<&X11Backend::onButtonPress>;
    table[ButtonRelease] = &call<&X11Backend::onButtonRelease>;
    table[MotionNotify] = &call<&X11Backend::onMotion>;
    table[EnterNotify] = &call<&X11Backend::onCrossing>;
    table[LeaveNotify] = &call<&X11Backend::onCrossing>;
    table[FocusIn] = &call<&X11Backend::onFocusChange>;
    table[FocusOut] = &call<&X11Backend::onFocusChange>;
    table[KeymapNotify] = &call<&X11Backend::onKeymap>;
    table[Expose] = &call<&X11Backend::onExpose>;
    table[VisibilityNotify] = &call<&X11Backend::onVisibility>;
    table[MapNotify] = &callPart<&X11Backend::guard_, &WindowGuard::onMap>;
    table[CreateNotify] = &callPart<&X11Backend::guard_, &WindowGuard::onCreate>;
    table[UnmapNotify] = &callPart<&X11Backend::guard_, &WindowGuard::onUnmap>;
    table[ReparentNotify] = &callPart<&X11Backend::guard_, &WindowGuard::onReparent>;
    table[DestroyNotify] = &callPart<&X11Backend::guard_, &WindowGuard::onDestroy>;
    table[CirculateNotify] = &callPart<&X11Backend::guard_, &WindowGuard::onCirculate>;
    table[ConfigureNotify] = &callPart<&X11Backend::guard_, &WindowGuard::onConfigure>;
    table[MappingNotify] = &call<&X11Backend::onMapping>;
    table[ClientMessage] = &call<&X11Backend::onClientMessage>;
    table[SelectionClear] = &callPart<&X11Backend::claim_, &InstanceClaim::onSelectionClear>;
    table[SelectionRequest] = &callPart<&X11Backend::claim_, &InstanceClaim::onSelectionRequest>;
    table[PropertyNotify] = &callPart<&X11Backend::claim_, &InstanceClaim::onProperty>;
    table[GenericEvent] = &call<&X11Backend::onGeneric>;
    return table;
}();

void X11Backend::dispatch(XEvent& event) {
    if (madeUp(event) || otherScreens_.handle(event)) {
        return;
    }
    if (randrEventBase_ >= 0 && event.type == randrEventBase_ + RRScreenChangeNotify) {
        XRRUpdateConfiguration(&event);
        auto& change = reinterpret_cast<XRRScreenChangeNotifyEvent&>(event);
        onRootResized(change.width, change.height);
        return;
    }
    if (haveXss_ && event.type == xssEventBase_ + ScreenSaverNotify) {
        onServerSaver(event);
        return;
    }
    if (event.type < 0 || event.type >= LASTEvent) {
        return;
    }
    // The input method sees every event first: its own protocol travels in
    // client messages. Key events reach it through its context's window.
    if (event.type != KeyPress && event.type != KeyRelease && XFilterEvent(&event, None)) {
        return;
    }
    if (Handler handler = EVENT_TABLE[event.type]) {
        handler(*this, event);
    }
}

// Events that another client sent (XSendEvent) rather than the server made.
// Keys, buttons and motion: a protected display takes none of them, or any
// program could type into the unlock box or open it. A new size of the screen
// and the end of a window only the server can tell: one made up would shrink
// the cover or have a second window made beside it. A window manager's own
// reports of where it put a dialog come this way, and stay.
bool X11Backend::madeUp(const XEvent& event) const {
    if (!event.xany.send_event) {
        return false;
    }
    switch (event.type) {
        case KeyPress:
        case KeyRelease:
        case ButtonPress:
        case ButtonRelease:
        case MotionNotify:
            return hold_.held();
        case ConfigureNotify:
            return event.xconfigure.window == root_;
        case DestroyNotify:
            return true;
        default:
            return randrEventBase_ >= 0 && event.type == randrEventBase_ + RRScreenChangeNotify;
    }
}

bool X11Backend::nextEvent(InputEvent& event) {
    // Only what Xlib has read already: wait() reads the connection and takes
    // the hand-off, so that taking a message costs no system call.
    while (ready_.empty() && XEventsQueued(display_, QueuedAlready)) {
        XEvent xevent;
        XNextEvent(display_, &xevent);
        dispatch(xevent);
    }
    if (ready_.empty()) {
        // Nothing came of a key press that the input method took: the key itself.
        releaseHeldKey();
    }
    if (ready_.empty()) {
        return false;
    }
    event = ready_.front();
    ready_.pop_front();
    return true;
}

void X11Backend::push(const InputEvent& event) {
    releaseHeldKey();
    ready_.push_back(event);
}

void X11Backend::releaseHeldKey() {
    if (heldKey_) {
        ready_.push_back(*heldKey_);
        heldKey_.reset();
    }
}

// ---- windows: viewable, placed, restacked, closed ----

void X11Backend::onVisibility(XEvent& event) {
    TopLevel* top = byWindow(event.xvisibility.window);
    if (!top) {
        return;
    }
    // A window is told of its visibility only once it is viewable: a window
    // manager has framed and placed it by then.
    if (!top->viewable) {
        top->viewable = true;
        notePlace(*top, event.xvisibility.serial, nullptr);
    }
    if (top->focusWanted) {
        top->focusWanted = false;
        XSetInputFocus(display_, top->window, RevertToPointerRoot, CurrentTime);
    }
    if (top->role != SurfaceRole::Normal && event.xvisibility.state != VisibilityUnobscured) {
        guard_.keepOnTop();
    }
}

// A dialog's window may stand elsewhere than the layer put it (a window
// manager placed or dragged it): the layer learns of the new place, which it
// then takes as the window's own.
void X11Backend::notePlace(TopLevel& top, unsigned long serial, const int* rootXY) {
    // Until it is viewable, a window manager may still be framing and placing it.
    if (top.role != SurfaceRole::Normal || !top.mapped || !top.viewable) {
        return;
    }
    // A report from before the last move the layer asked for: that move's own report follows.
    if (serial < top.lastMoveRequest) {
        return;
    }
    int x = 0;
    int y = 0;
    if (rootXY) {
        x = rootXY[0];
        y = rootXY[1];
    } else {
        Window child;
        if (!XTranslateCoordinates(display_, top.window, root_, 0, 0, &x, &y, &child)) {
            return;
        }
    }
    if (x == top.where.x && y == top.where.y) {
        return;
    }
    top.where.x = x;
    top.where.y = y;
    pointerKnown_ = false;
    InputEvent in;
    in.kind = EventKind::Moved;
    in.surface = top.id;
    in.x = x;
    in.y = y;
    push(in);
}

void X11Backend::onRootResized(int width, int height) {
    // A monitor plugged in or out (RandR says so) may leave the root's size as it was.
    bool resized = width > 0 && height > 0 && (width != rootWidth_ || height != rootHeight_);
    if (resized) {
        rootWidth_ = width;
        rootHeight_ = height;
    }
    if (!readMonitors() && !resized) {
        return;
    }
    // Cover the new area at once, black, before the layer redraws at the new
    // size, and show the picture on the monitors as they are now.
    for (auto& [id, top] : tops_) {
        if (top.role != SurfaceRole::Screen || !top.window) {
            continue;
        }
        top.where = {0, 0, rootWidth_, rootHeight_};
        placeWindow(top);
        layOutScreen(top);
    }
    guard_.keepOnTop();
    XFlush(display_);
    InputEvent in;
    in.kind = EventKind::ScreenChanged;
    in.x = rootWidth_;
    in.y = rootHeight_;
    push(in);
}

void X11Backend::onMapping(XEvent& event) {
    XRefreshKeyboardMapping(&event.xmapping);
    if (event.xmapping.request == MappingKeyboard) {
        hold_.keymapChanged();
    }
}

void X11Backend::onClientMessage(XEvent& event) {
    XClientMessageEvent& m = event.xclient;
    if (m.message_type != atoms_.wmProtocols || m.format != 32 ||
        static_cast<Atom>(m.data.l[0]) != atoms_.wmDeleteWindow) {
        return;
    }
    TopLevel* top = byWindow(m.window);
    if (!top) {
        return;
    }
    // Any client may send this to any window. Only the managed dialogs list
    // WM_DELETE_WINDOW among their protocols, and while the hold keeps the
    // pointer nobody can press a window manager's close button: what comes
    // to the full-screen window, a box or a menu, or under the hold, is
    // another program's, and at most tells that someone is at the desktop.
    if (top->role != SurfaceRole::Normal || hold_.held()) {
        closeAskedOfUs_ = true;
        return;
    }
    // The window manager's close button: the layer decides what closing means.
    InputEvent in;
    in.kind = EventKind::CloseRequest;
    in.surface = top->id;
    push(in);
}

void X11Backend::onGeneric(XEvent& event) {
    XGenericEventCookie& cookie = event.xcookie;
    if (cookie.extension != xiOpcode_ || !XGetEventData(display_, &cookie)) {
        return;
    }
    // Any key or button of any device, whoever has it.
    lastInputMs_ = MonotonicMs();
    if (cookie.evtype == XI_RawKeyPress) {
        auto* raw = static_cast<XIRawEvent*>(cookie.data);
        InputEvent in;
        in.kind = EventKind::GlobalKey;
        in.vk = VirtualKeyOf(XkbKeycodeToKeysym(display_, static_cast<KeyCode>(raw->detail), 0, 0));
        push(in);
    }
    XFreeEventData(display_, &cookie);
}

// ---- hold ----

bool X11Backend::holdInput(bool on) {
    if (!on) {
        hold_.release();
        return true;
    }
    return hold_.hold();
}

// ---- clock and waiting ----

std::uint32_t X11Backend::now() { return static_cast<std::uint32_t>(MonotonicMs()); }

void X11Backend::acceptHandOff() {
    HandOffMessage message;
    while (handOff_.receive(message)) {
        push(HandOffEvent(message));
    }
}

void X11Backend::answerHandOff(std::uint32_t replyTo, std::int32_t result) {
    handOff_.answer(replyTo, result);
}

void X11Backend::wait(std::optional<std::uint32_t> deadline) {
    // Flushing reads whatever has come in (Xlib over XCB does): the queue is
    // looked at after it, or an event read there would wait for the next one.
    XFlush(display_);
    if (!ready_.empty() || heldKey_ || XEventsQueued(display_, QueuedAlready)) {
        return;
    }
    if (bus_.sleepLockDue()) {
        // The program has done what it was told before sleep (the protected
        // display is up and holds the input): once the server has done it
        // too, the machine may sleep.
        XSync(display_, False);
        bus_.releaseSleepLock();
        if (XEventsQueued(display_, QueuedAlready)) {
            return;
        }
    }
    int timeout = -1;
    if (deadline) {
        std::int32_t left = static_cast<std::int32_t>(*deadline - now());
        if (left <= 0) {
            return;
        }
        timeout = left;
    }
    if (hold_.retryPending()) {
        timeout = timeout < 0 ? HOLD_RETRY_MS : std::min(timeout, HOLD_RETRY_MS);
    }
    // The hand-off's socket and its pending connections come after the X
    // connection and the signal pipe; the oldest pending one's time limit
    // bounds the wait, so that an idle client is dropped in time.
    int expiry = handOff_.msUntilExpiry();
    if (expiry >= 0) {
        timeout = timeout < 0 ? expiry : std::min(timeout, expiry);
    }
    // The desktop's buses come last; a call's time limit bounds the wait too.
    int busDue = bus_.msUntilDue();
    if (busDue >= 0) {
        timeout = timeout < 0 ? busDue : std::min(timeout, busDue);
    }
    pollfd fds[2 + HandOffChannel::MAX_PENDING + 1 + DesktopBus::MAX_POLL_ENTRIES] = {
        {ConnectionNumber(display_), POLLIN, 0}, {signalFd_, POLLIN, 0}};
    std::size_t handOffCount = handOff_.pollEntries(fds + 2);
    std::size_t busCount = bus_.pollEntries(fds + 2 + handOffCount);
    int n = poll(fds, 2 + handOffCount + busCount, timeout);
    if (n < 0) {
        return;  // a signal: the pipe tells which
    }
    if ((fds[1].revents & POLLIN) && stopSignalCame()) {
        // Stopped by a signal: give the desktop back before going.
        hold_.confine(nullptr);
        hold_.release();
        if (haveXfixes_ && cursorHidden_) {
            XFixesShowCursor(display_, root_);
        }
        restoreServerSaver();
        XSync(display_, False);
        handOff_.removeSocketFile();
        _exit(0);
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        XEventsQueued(display_, QueuedAfterReading);
    }
    bool handOffReady = handOffCount > 0 && handOff_.msUntilExpiry() == 0;
    for (std::size_t i = 2; i < 2 + handOffCount; ++i) {
        handOffReady = handOffReady || fds[i].revents != 0;
    }
    if (handOffReady) {
        acceptHandOff();
    }
    bool busReady = busCount > 0 && bus_.msUntilDue() == 0;
    for (std::size_t i = 2 + handOffCount; i < 2 + handOffCount + busCount; ++i) {
        busReady = busReady || fds[i].revents != 0;
    }
    if (busReady) {
        bus_.process();
    }
    if (hold_.retryPending()) {
        hold_.retry();
    }
}

// The signal pipe holds a byte for each SIGTERM, SIGINT or SIGHUP; a hang-up
// does not end the program while the input is held (process_end.h).
bool X11Backend::stopSignalCame() { return StopSignalCame(signalFd_, hold_.held()); }

bool X11Backend::postToRunningInstance(std::uint16_t message, std::uint16_t wParam, std::int32_t lParam) {
    handedOff_ = handOff_.post({message, wParam, lParam});
    return handedOff_;
}

}  // namespace win16::backend
