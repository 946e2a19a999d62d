// Input events of the backend as messages: the window that a mouse event
// or a key goes to, and the message it becomes there.
#include "win16/window/input_route.h"

#include <optional>

#include "win16/input.h"
#include "win16/system.h"
#include "win16/text_codec.h"
#include "win16/window/focus.h"
#include "win16/window/message.h"
#include "win16/window/monitors.h"
#include "win16/window/nonclient.h"
#include "win16/window/window.h"
#include "win16/windows.h"

namespace win16 {
namespace {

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

// A point as a mouse message's lParam: x in the low word, y in the high one,
// each a signed 16-bit number.
LPARAM PointParam(int x, int y) {
    return MAKELONG(static_cast<WORD>(static_cast<std::int16_t>(x)), static_cast<WORD>(static_cast<std::int16_t>(y)));
}

UINT ButtonMessage(backend::MouseButton button, int phase) {  // 0 down, 1 up, 2 double click
    UINT base = button == backend::MouseButton::Left    ? WM_LBUTTONDOWN
                : button == backend::MouseButton::Right ? WM_RBUTTONDOWN
                                                        : WM_MBUTTONDOWN;
    return static_cast<UINT>(base + phase);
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

}  // namespace

MSG MakeMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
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
        out = MakeMessage(cap->handle, message, 0, PointParam(e.x - cx, e.y - cy));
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
        out = MakeMessage(hwnd, message, hit, PointParam(x, y));
        return true;
    }
    int cx = 0;
    int cy = 0;
    ClientOriginOnScreen(*w, cx, cy);
    out = MakeMessage(hwnd, message, 0, PointParam(x - cx, y - cy));
    return true;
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
    out = MakeMessage(target, message, e.vk, PackKeyParam(KeyParam{ch, e.alt, !down}));
    return true;
}

}  // namespace win16
