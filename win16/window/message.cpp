// The program's message queue and what feeds it: posted messages first, then
// the quit message, then input (turned into messages for the window under the
// cursor or with the keyboard), then paint for a window with an update
// region, timers last; when nothing waits, the backend waits for the next
// input or timer deadline.
#include "win16/window/message.h"

#include <algorithm>
#include <deque>
#include <optional>

#include "win16/backend/monitor_layout.h"
#include "win16/input.h"
#include "win16/system.h"
#include "win16/text_codec.h"
#include "win16/timer.h"
#include "win16/trace.h"
#include "win16/window/defwindowproc.h"
#include "win16/window/focus.h"
#include "win16/window/nonclient.h"
#include "win16/window/window.h"
#include "win16/window/monitors.h"
#include "win16/windows.h"

namespace win16 {
namespace {

std::deque<MSG> posted;
bool quitPending = false;
int quitCode = 0;
bool cursorRecheck = false;

MSG Make(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG m{};
    m.hwnd = hwnd;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = Backend().now();
    int x = 0;
    int y = 0;
    Backend().cursorPos(x, y);
    m.pt = POINT{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
    return m;
}

bool Contains(const Window& w, int x, int y, int originX, int originY) {
    return x >= originX && y >= originY && x < originX + w.width && y < originY + w.height;
}

bool EnabledChain(const Window* w) {
    for (; w != nullptr; w = w->isChild() ? FindWindow(w->parent) : nullptr) {
        if (!w->enabled) {
            return false;
        }
    }
    return true;
}

// The deepest visible window of the program under a screen point.
Window* WindowAt(int x, int y) {
    for (HWND h : TopLevelZOrder()) {
        Window* w = FindWindow(h);
        if (w == nullptr || !w->visible || !Contains(*w, x, y, w->x, w->y)) {
            continue;
        }
        // Descend into children, topmost (last created) first.
        for (bool descended = true; descended;) {
            descended = false;
            int cx = 0;
            int cy = 0;
            ClientOriginOnScreen(*w, cx, cy);
            for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) {
                Window* c = FindWindow(*it);
                if (c != nullptr && c->visible && Contains(*c, x, y, cx + c->x, cy + c->y)) {
                    w = c;
                    descended = true;
                    break;
                }
            }
        }
        return w;
    }
    return nullptr;
}

// While a window holds the desktop's input, it alone (with its controls)
// takes input: not the windows it owns, which were open before the hold
// (a dialog, a message box) and wait below it until the hold ends.
bool InsideSysModal(const Window* w) {
    HWND modal = SysModalWindow();
    if (modal == 0) {
        return true;
    }
    while (w != nullptr && w->isChild()) {
        w = FindWindow(w->parent);
    }
    return w != nullptr && w->handle == modal;
}

UINT ButtonMessage(backend::MouseButton button, int phase) {  // 0 down, 1 up, 2 double click
    UINT base = button == backend::MouseButton::Left    ? WM_LBUTTONDOWN
                : button == backend::MouseButton::Right ? WM_RBUTTONDOWN
                                                        : WM_MBUTTONDOWN;
    return static_cast<UINT>(base + phase);
}

// Mouse input goes, in this order: to the window that holds the capture
// (menus, a pressed button, a caption drag), wherever the pointer is; else
// to the window under the pointer, a top-level window's frame, caption and
// menu bar as non-client messages. The second press of a double click is a
// double-click message on a window's frame and caption only: there the
// default procedure gives it its meaning (the system-menu box closes the
// window), also while a menu that holds the capture runs. In a client area
// it is one more button-down: no class of the program or the layer asks for
// double clicks there (CS_DBLCLKS), the saver window's as little as on
// Windows, where its double-click messages never came either.
bool RouteMouse(const backend::InputEvent& e, MSG& out) {
    UINT phase = e.kind == backend::EventKind::ButtonDown ? 0 : e.kind == backend::EventKind::ButtonUp ? 1 : 3;
    if (Window* cap = FindWindow(CaptureWindow())) {
        int cx = 0;
        int cy = 0;
        ClientOriginOnScreen(*cap, cx, cy);
        WORD hit = cap->isChild() ? HTCLIENT : HitTest(*cap, e.x, e.y);
        bool onFrame = hit != HTCLIENT && hit != HTNOWHERE;
        bool dbl = phase == 0 && e.doubleClick && onFrame;
        UINT message = phase == 3 ? WM_MOUSEMOVE : ButtonMessage(e.button, dbl ? 2 : static_cast<int>(phase));
        out = Make(cap->handle, message, 0,
                   MAKELONG(static_cast<WORD>(static_cast<std::int16_t>(e.x - cx)),
                            static_cast<WORD>(static_cast<std::int16_t>(e.y - cy))));
        return true;
    }
    int x = e.x;
    int y = e.y;
    Window* w = WindowAt(x, y);
    if (w == nullptr) {
        // Off the layer's windows the screen shows a maximised window on
        // another monitor, or the black around it.
        w = MaximizedShownAt(x, y);
    }
    if (w == nullptr || !InsideSysModal(w)) {
        return false;
    }
    WORD hit = w->isChild() ? HTCLIENT : HitTest(*w, x, y);
    bool client = hit == HTCLIENT;
    UINT message = client ? WM_MOUSEMOVE : WM_NCMOUSEMOVE;
    if (e.kind == backend::EventKind::ButtonDown) {
        bool dbl = e.doubleClick && !client;
        message = ButtonMessage(e.button, dbl ? 2 : 0);
    } else if (e.kind == backend::EventKind::ButtonUp) {
        message = ButtonMessage(e.button, 1);
    }
    if (!client && message != WM_NCMOUSEMOVE) {
        // Only the left button means anything on a frame or caption.
        if (e.button != backend::MouseButton::Left) {
            return false;
        }
        message = static_cast<UINT>(message - WM_LBUTTONDOWN + WM_NCLBUTTONDOWN);
    }
    bool enabled = EnabledChain(w);
    HWND hwnd = w->handle;
    if (e.kind != backend::EventKind::ButtonUp) {
        // The cursor message goes to the window under the cursor whether or
        // not it takes input; only an enabled one gets the mouse message.
        WORD code = enabled ? hit : HTERROR;
        SendInternal(hwnd, WM_SETCURSOR, hwnd, MAKELONG(code, static_cast<WORD>(message)));
    }
    w = FindWindow(hwnd);
    if (w == nullptr || !enabled) {
        return false;
    }
    if (e.kind == backend::EventKind::ButtonDown) {
        Window* top = TopLevelOf(w);
        if (top != nullptr && ActiveWindow() != top->handle) {
            SetActiveWindow(top->handle);
        }
    }
    if (!client) {
        // Non-client messages carry the hit code and the screen point.
        out = Make(hwnd, message, hit,
                   MAKELONG(static_cast<WORD>(static_cast<std::int16_t>(x)), static_cast<WORD>(static_cast<std::int16_t>(y))));
        return true;
    }
    int cx = 0;
    int cy = 0;
    ClientOriginOnScreen(*w, cx, cy);
    out = Make(hwnd, message, 0,
               MAKELONG(static_cast<WORD>(static_cast<std::int16_t>(x - cx)),
                        static_cast<WORD>(static_cast<std::int16_t>(y - cy))));
    return true;
}

// The character a key types, in the layer's code page; 0 for none, and
// `refused` when it types one that the code page cannot hold.
BYTE CharOf(const backend::InputEvent& e, bool& refused) {
    refused = false;
    if (e.text[0] == 0) {
        return 0;
    }
    std::optional<BYTE> b = text::Utf8ToCodePage(e.text);
    if (!b) {
        refused = true;
        return 0;
    }
    return *b;
}

bool RouteKey(const backend::InputEvent& e, MSG& out) {
    bool down = e.kind == backend::EventKind::KeyDown;
    NoteKey(e.vk, down);
    HWND target = FocusWindow();
    // Alt and F10 are the system keys: they go to a window as system key messages.
    bool sys = e.alt || e.vk == VK_MENU || e.vk == VK_F10;
    if (target == 0) {
        // With no focus, keys go to the active window as system keys.
        target = ActiveWindow();
        sys = true;
    }
    Window* w = FindWindow(target);
    if (w == nullptr) {
        return false;
    }
    if (!InsideSysModal(w)) {
        target = SysModalWindow();
        if (FindWindow(target) == nullptr) {
            return false;
        }
    }
    UINT message = sys ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
    bool refused = false;
    BYTE ch = down ? CharOf(e, refused) : 0;
    if (refused) {
        // Never a stand-in such as '?': two different passwords must not become equal.
        Backend().beep();
    }
    out = Make(target, message, e.vk, PackKeyParam(KeyParam{ch, e.alt, !down}));
    return true;
}

void ScreenChanged() {
    bool recheckPending = cursorRecheck;
    // Showing a window again activates it; a new screen is no reason for the
    // box over it (the unlock box) to lose the keyboard.
    HWND active = ActiveWindow();
    HWND focus = FocusWindow();
    for (HWND h : std::vector<HWND>(TopLevelZOrder())) {
        Window* w = FindWindow(h);
        if (w != nullptr && w->maximized && w->visible) {
            ShowWindowInternal(h, SW_SHOWMAXIMIZED);
        }
    }
    if (active != 0 && active != ActiveWindow() && FindWindow(active) != nullptr) {
        SetActiveWindow(active);
    }
    if (focus != 0 && focus != FocusWindow() && FindWindow(focus) != nullptr) {
        SetFocusInternal(focus);
    }
    // A box of the full-screen window that stood on a monitor now gone, or
    // beyond the new screen's edge, shows nowhere: it comes onto the primary
    // monitor, the nearest place there, and the cursor's confinement in it
    // comes along.
    std::vector<backend::ScreenRect> monitors = Backend().monitors();
    backend::ScreenRect primary = PrimaryMonitor();
    if (monitors.empty()) {
        monitors.push_back(primary);
    }
    for (HWND h : std::vector<HWND>(TopLevelZOrder())) {
        Window* w = FindWindow(h);
        Window* owner = w != nullptr ? FindWindow(w->owner) : nullptr;
        if (w == nullptr || !w->visible || w->maximized || owner == nullptr || !owner->maximized) {
            continue;
        }
        backend::ScreenRect at{w->x, w->y, w->width, w->height};
        if (std::any_of(monitors.begin(), monitors.end(),
                        [&at](const backend::ScreenRect& m) { return backend::Overlap(m, at); })) {
            continue;
        }
        int x = std::clamp(w->x, primary.x, std::max(primary.x, primary.x + primary.width - w->width));
        int y = std::clamp(w->y, primary.y, std::max(primary.y, primary.y + primary.height - w->height));
        RECT from{static_cast<std::int16_t>(w->x), static_cast<std::int16_t>(w->y),
                  static_cast<std::int16_t>(w->x + w->width), static_cast<std::int16_t>(w->y + w->height)};
        MoveCursorClip(from, x - w->x, y - w->y);
        MoveWindowInternal(h, x, y, w->width, w->height);
    }
    // A new screen size is no movement of the mouse: growing a maximised
    // window under a still cursor sends it no cursor message.
    cursorRecheck = recheckPending;
}

// One step of the input stage: false when there is nothing more to take now.
bool TakeInput(MSG& out, bool& produced) {
    produced = false;
    backend::InputEvent e;
    if (cursorRecheck) {
        cursorRecheck = false;
        if (Backend().mousePresent()) {
            int x = 0;
            int y = 0;
            Backend().cursorPos(x, y);
            e.kind = backend::EventKind::MouseMove;
            e.x = x;
            e.y = y;
            produced = RouteMouse(e, out);
        }
        return true;
    }
    if (!Backend().nextEvent(e)) {
        return false;
    }
    switch (e.kind) {
        case backend::EventKind::ButtonDown:
            ForgetAltAlone();
            produced = RouteMouse(e, out);
            break;
        case backend::EventKind::MouseMove:
        case backend::EventKind::ButtonUp:
            produced = RouteMouse(e, out);
            break;
        case backend::EventKind::KeyDown:
        case backend::EventKind::KeyUp:
            produced = RouteKey(e, out);
            break;
        case backend::EventKind::GlobalKey:
            NoteKey(e.vk, true);
            NoteKey(e.vk, false);
            break;
        case backend::EventKind::ScreenChanged:
            ScreenChanged();
            break;
        case backend::EventKind::HandOff:
            if (e.replyTo != 0) {
                // Another start waits for the answer, as a message sent to
                // another instance's window waits for its result.
                LRESULT result = MainWindow() != 0 ? SendInternal(MainWindow(), e.message, e.wParam, e.lParam) : -1;
                Backend().answerHandOff(e.replyTo, static_cast<std::int32_t>(result));
            } else if (MainWindow() != 0) {
                PostInternal(MainWindow(), e.message, e.wParam, e.lParam);
            }
            break;
        case backend::EventKind::Moved:
            ForgetAltAlone();
            if (Window* w = FindWindow(static_cast<HWND>(e.surface)); w != nullptr && !w->isChild()) {
                MoveWindowInternal(w->handle, e.x, e.y, w->width, w->height, true);
            }
            break;
        case backend::EventKind::FocusChanged:
            // Alt let go once the keyboard is back (after Alt+Tab, a window
            // manager's shortcut) was not Alt alone.
            ForgetAltAlone();
            DesktopFocusMoved(static_cast<HWND>(e.surface));
            break;
        case backend::EventKind::CloseRequest:
            // The window manager's close button is the system menu's Close;
            // a disabled window (a dialog under its child) takes no input,
            // and a window without a caption bar (a full-screen window, a
            // framed box) has no close button to press.
            if (Window* w = FindWindow(static_cast<HWND>(e.surface));
                w != nullptr && !w->isChild() && w->enabled && (w->style & WS_CAPTION) == WS_CAPTION &&
                InsideSysModal(w)) {
                PostInternal(w->handle, WM_CLOSE, 0, 0);
            }
            break;
    }
    return true;
}

bool TakePaint(MSG& out) {
    for (HWND h : TopLevelZOrder()) {
        Window* top = FindWindow(h);
        if (top == nullptr || !top->visible) {
            continue;
        }
        // The window first, then its visible children.
        std::vector<HWND> stack{h};
        while (!stack.empty()) {
            Window* w = FindWindow(stack.back());
            stack.pop_back();
            if (w == nullptr || !w->visible) {
                continue;
            }
            if (w->updatePending) {
                out = Make(w->handle, WM_PAINT, 0, 0);
                return true;
            }
            for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) {
                stack.push_back(*it);
            }
        }
    }
    return false;
}

}  // namespace

void QueueCursorRecheck() {
    cursorRecheck = true;
}

bool NextMessage(MSG& msg) {
    for (;;) {
        if (!posted.empty()) {
            msg = posted.front();
            posted.pop_front();
            return msg.message != WM_QUIT;
        }
        if (quitPending) {
            quitPending = false;
            msg = Make(0, WM_QUIT, static_cast<WPARAM>(quitCode), 0);
            return false;
        }
        bool produced = false;
        bool took = TakeInput(msg, produced);
        if (produced) {
            return true;
        }
        if (took) {
            continue;
        }
        if (TakePaint(msg)) {
            return true;
        }
        if (DueTimer(Backend().now(), msg)) {
            return true;
        }
        Backend().wait(NextTimerDeadline());
    }
}

void TranslateInternal(const MSG& msg) {
    if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN) {
        return;
    }
    BYTE ch = UnpackKeyParam(msg.lParam).character;
    if (ch != 0) {
        PostInternal(msg.hwnd, msg.message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR, ch, msg.lParam);
    }
}

LRESULT DispatchInternal(const MSG& msg) {
    if (msg.message == WM_TIMER) {
        DispatchTimer(msg);
        return 0;
    }
    if (Window* w = FindWindow(msg.hwnd); w != nullptr && !w->remote) {
        return CallWindowProcedure(*w, msg.message, msg.wParam, msg.lParam);
    }
    return 0;
}

LRESULT CallWindowProcedure(Window& w, UINT msg, WPARAM wParam, LPARAM lParam) {
    WNDPROC proc = w.proc;
    if (proc == nullptr) {
        return 0;
    }
    if (w.cls != nullptr && w.cls->internal) {
        return proc(w.handle, msg, wParam, lParam);
    }
    trace::Callback program;
    return proc(w.handle, msg, wParam, lParam);
}

LRESULT SendInternal(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window* w = FindWindow(hwnd);
    if (w == nullptr || w->remote) {
        return 0;
    }
    return CallWindowProcedure(*w, msg, wParam, lParam);
}

BOOL PostInternal(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (hwnd == 0) {
        posted.push_back(Make(0, msg, wParam, lParam));
        return TRUE;
    }
    Window* w = FindWindow(hwnd);
    if (w == nullptr) {
        return FALSE;
    }
    if (w->remote || (w->instance != 0 && w->instance != CurrentInstance())) {
        // A window of the instance that runs elsewhere.
        return Backend().postToRunningInstance(msg, wParam, lParam) ? TRUE : FALSE;
    }
    posted.push_back(Make(hwnd, msg, wParam, lParam));
    return TRUE;
}

bool RunModalLoop(const std::function<bool()>& done, const std::function<bool(MSG&)>& preTranslate) {
    while (!done()) {
        MSG m;
        if (!NextMessage(m)) {
            // The quit belongs to the loop outside: leave it for that one.
            quitPending = true;
            quitCode = m.wParam;
            return false;
        }
        if (preTranslate && preTranslate(m)) {
            continue;
        }
        TranslateInternal(m);
        DispatchInternal(m);
    }
    return true;
}

void ResetMessages() {
    posted.clear();
    quitPending = false;
    quitCode = 0;
    cursorRecheck = false;
}

}  // namespace win16

using namespace win16;

BOOL GetMessage(MSG* msg, HWND hwnd, UINT first, UINT last) {
    trace::Call c("GetMessage");
    MSG m{};
    BOOL r = NextMessage(m) ? TRUE : FALSE;
    if (msg != nullptr) {
        *msg = m;
    }
    c.args(trace::Msg(&m), hwnd, first, last);
    return c.result(r);
}

BOOL TranslateMessage(const MSG* msg) {
    trace::Call c("TranslateMessage");
    c.args(trace::Msg(msg));
    if (msg != nullptr) {
        TranslateInternal(*msg);
    }
    BOOL r = (msg != nullptr && (msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN)) ? TRUE : FALSE;
    return c.result(r);
}

LONG DispatchMessage(const MSG* msg) {
    trace::Call c("DispatchMessage");
    c.args(trace::Msg(msg));
    LONG r = msg != nullptr ? DispatchInternal(*msg) : 0;
    return c.result(r);
}

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    trace::Call c("PostMessage");
    c.args(hwnd, msg, trace::Params(msg, wParam, lParam));
    BOOL r = PostInternal(hwnd, msg, wParam, lParam);
    return c.result(r);
}

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    trace::Call c("SendMessage");
    c.args(hwnd, msg, trace::Params(hwnd, msg, wParam, lParam));
    LRESULT r = SendInternal(hwnd, msg, wParam, lParam);
    return c.result(r);
}

void PostQuitMessage(int exitCode) {
    trace::Call c("PostQuitMessage");
    c.args(exitCode);
    quitPending = true;
    quitCode = exitCode;
}
