// The X11 backend's events. One table indexed by event type takes apart what
// the server reports: keys (through the input method, so that dead keys and
// compose sequences type their characters), buttons with their double
// clicks, motion, where a window manager put a dialog or that it asks to
// close one, and the focus and crossing events that tell the hold its grab
// was broken; the windows' structure events go to the window guard
// (window_guard.cpp). Also the cursor, the clock and the one wait: a poll()
// on the X connection, the hand-off socket, the signal pipe and the
// desktop's message buses.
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

#include "win16/backend/shared/keymap.h"
#include "win16/backend/x11/process.h"
#include "win16/backend/x11/x11_backend.h"
#include "win16/text_codec.h"

namespace win16::backend {
namespace {

constexpr unsigned DOUBLE_CLICK_MS = 500;
constexpr int DOUBLE_CLICK_DISTANCE = 4;
// How often a lost hold is asked for again while waiting.
constexpr int HOLD_RETRY_MS = 100;
constexpr MouseButton BUTTONS[] = {MouseButton::Left, MouseButton::Middle, MouseButton::Right};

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

// ---- keys ----

InputEvent X11Backend::keyEvent(const XKeyEvent& key, EventKind kind) const {
    InputEvent event;
    event.kind = kind;
    // The key's own symbol, whatever the modifiers and the layout group: the
    // virtual key names the key, the text says what it types.
    event.vk = VirtualKeyOf(XkbKeycodeToKeysym(display_, static_cast<KeyCode>(key.keycode), 0, 0));
    event.alt = (key.state & Mod1Mask) != 0;
    event.x = key.x_root;
    event.y = key.y_root;
    return event;
}

std::size_t X11Backend::lookUpText(XKeyEvent& key, char* out, std::size_t size) {
    // Control with a key makes a control code, not a character.
    if (key.state & ControlMask) {
        return 0;
    }
    KeySym symbol = NoSymbol;
    if (!inputContext_) {
        XLookupString(&key, nullptr, 0, &symbol, nullptr);
        return TextOf(symbol, out, size);
    }
    Status status = 0;
    int length = Xutf8LookupString(inputContext_, &key, out, static_cast<int>(size), &symbol, &status);
    if ((status != XLookupChars && status != XLookupBoth) || length <= 0) {
        return 0;
    }
    return static_cast<std::size_t>(length);
}

// One printable character an event. The first comes with the key press
// (`ownKey`: a press whose release follows); further ones (an input method
// may commit a word), and text that no press of its own carries, come as
// presses and releases of no key.
void X11Backend::pushText(InputEvent event, bool ownKey, const char* text, std::size_t length) {
    std::size_t at = 0;
    do {
        event.text[0] = 0;
        while (at < length && !event.text[0]) {
            std::size_t used = 1;
            std::optional<char32_t> codePoint = text::DecodeUtf8(text + at, length - at, used);
            at += used;
            if (codePoint) {
                PrintableText(*codePoint, event.text, sizeof event.text);
            }
        }
        if (!event.text[0] && !ownKey) {
            return;
        }
        push(event);
        if (!ownKey) {
            InputEvent up = event;
            up.kind = EventKind::KeyUp;
            up.text[0] = 0;
            push(up);
        }
        ownKey = false;
        event.vk = VK_UNKNOWN;
    } while (at < length);
}

void X11Backend::onKeyPress(XEvent& event) {
    XKeyEvent& key = event.xkey;
    lastUserTime_ = key.time;
    // Read before the input method sees the event: it may take it over.
    unsigned keycode = key.keycode;
    InputEvent down = keyEvent(key, EventKind::KeyDown);
    bool taken = inputContext_ && XFilterEvent(&event, imWindow_);
    char text[64];
    if (keycode == 0) {
        // What the input method composed: it belongs to the press it took last.
        std::size_t length = lookUpText(key, text, sizeof text - 1);
        bool ownKey = heldKey_.has_value();
        if (heldKey_) {
            down = *heldKey_;
            heldKey_.reset();
        }
        pushText(down, ownKey, text, length);
        return;
    }
    // An input method may hand back a press it took: the same key at the same time.
    bool copy = keycode == lastPressKeycode_ && key.time == lastPressTime_;
    lastPressKeycode_ = keycode;
    lastPressTime_ = key.time;
    keysDown_.set(keycode);
    if (taken) {
        if (!copy) {
            releaseHeldKey();
            heldKey_ = down;
        }
        return;
    }
    std::size_t length = lookUpText(key, text, sizeof text - 1);
    if (copy && heldKey_) {
        heldKey_.reset();
    } else if (copy && length == 0) {
        return;  // the layer has had this press already, and it types nothing
    }
    pushText(down, true, text, length);
}

void X11Backend::onKeyRelease(XEvent& event) {
    // The input method may follow releases too; the layer's key state needs every one.
    if (inputContext_) {
        XFilterEvent(&event, imWindow_);
    }
    if (event.xkey.keycode != 0) {
        keysDown_.reset(event.xkey.keycode);
        push(keyEvent(event.xkey, EventKind::KeyUp));
    }
}

// The keyboard as it is when it comes back to a window of the program (after
// a window manager's move, another program's grab, Alt-Tab): a key let go
// meanwhile was let go for the layer too, or it would stay down there.
void X11Backend::onKeymap(XEvent& event) {
    const char* vector = event.xkeymap.key_vector;
    for (unsigned keycode = 8; keycode < keysDown_.size(); ++keycode) {
        bool down = (static_cast<unsigned char>(vector[keycode / 8]) >> (keycode % 8)) & 1;
        if (keysDown_.test(keycode) && !down) {
            keysDown_.reset(keycode);
            InputEvent up;
            up.kind = EventKind::KeyUp;
            up.vk = VirtualKeyOf(XkbKeycodeToKeysym(display_, static_cast<KeyCode>(keycode), 0, 0));
            push(up);
        }
    }
}

// ---- pointer ----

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

// ---- cursor, bell, hold ----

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
        InputEvent event;
        event.kind = EventKind::HandOff;
        event.message = message.message;
        event.wParam = message.wParam;
        event.lParam = message.lParam;
        event.replyTo = message.replyTo;
        push(event);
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

// The signal pipe holds a byte for each SIGTERM, SIGINT or SIGHUP. A hang-up
// (a closed terminal or ssh session) is no request of the user's: while a
// protected display holds the input it does not end the program, since that
// would open the lock. The other two need the user's own rights.
bool X11Backend::stopSignalCame() {
    unsigned char signals[64];
    bool stop = false;
    ssize_t n;
    while ((n = read(signalFd_, signals, sizeof signals)) > 0) {
        for (ssize_t i = 0; i < n; ++i) {
            if (signals[i] != SIGHUP || !hold_.held()) {
                stop = true;
            } else {
                std::fputs("velvet-shadow: hang-up ignored: the display is locked\n", stderr);
            }
        }
    }
    return stop;
}

bool X11Backend::postToRunningInstance(std::uint16_t message, std::uint16_t wParam, std::int32_t lParam) {
    handedOff_ = handOff_.post({message, wParam, lParam});
    return handedOff_;
}

}  // namespace win16::backend
