// The program's message queue and what feeds it: posted messages first, then
// the quit message, then input (turned into messages for the window under the
// cursor or with the keyboard), then paint for a window with an update
// region, timers last; when nothing waits, the backend waits for the next
// input or timer deadline. Where each input event goes is input_route.cpp's.
#include "win16/window/message.h"

#include <algorithm>
#include <deque>

#include "win16/backend/monitor_layout.h"
#include "win16/input.h"
#include "win16/system.h"
#include "win16/timer.h"
#include "win16/trace.h"
#include "win16/window/defwindowproc.h"
#include "win16/window/focus.h"
#include "win16/window/input_route.h"
#include "win16/window/window.h"
#include "win16/window/monitors.h"
#include "win16/windows.h"

namespace win16 {
namespace {

std::deque<MSG> posted;
bool quitPending = false;
int quitCode = 0;
bool cursorRecheck = false;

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
                out = MakeMessage(w->handle, WM_PAINT, 0, 0);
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
            msg = MakeMessage(0, WM_QUIT, static_cast<WPARAM>(quitCode), 0);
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
        posted.push_back(MakeMessage(0, msg, wParam, lParam));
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
    posted.push_back(MakeMessage(hwnd, msg, wParam, lParam));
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
