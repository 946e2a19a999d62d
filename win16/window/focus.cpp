// The keyboard focus, the active top-level window, the mouse capture and the
// system-modal window: which window of the program takes input.
#include "win16/window/focus.h"

#include <algorithm>
#include <vector>

#include "win16/system.h"
#include "win16/trace.h"
#include "win16/window/message.h"
#include "win16/window/nonclient.h"
#include "win16/window/paint.h"
#include "win16/window/window.h"
#include "win16/windows.h"

namespace win16 {
namespace {

// These are handles and not pointers, with 0 for none: a window can go away while a message is
// being handled, and a handle can be looked up again.
HWND focus = 0;
HWND active = 0;
HWND capture = 0;
HWND sysModal = 0;
// Until the desktop says otherwise the program has the keyboard.
bool desktopFocus = true;
// The system-modal windows that an owned one took over from, innermost last:
// when it goes, the one under it holds the desktop again without letting go.
std::vector<HWND> sysModalBelow;

// Climbs from hwnd, by parent for a child and by owner for a top-level window, until it meets
// owner or runs out. A window counts as owning itself, and a button in an owned dialog counts as
// owned too.
bool Owns(HWND owner, HWND hwnd) {
    for (Window* w = FindWindow(hwnd); w != nullptr; w = FindWindow(w->isChild() ? w->parent : w->owner)) {
        if (w->handle == owner) {
            return true;
        }
    }
    return false;
}

}  // namespace

void SysModalWindowGone(HWND hwnd) {
    // A window that is only waiting below is struck from the list, and the present holder keeps
    // the desktop.
    if (sysModal != hwnd) {
        sysModalBelow.erase(std::remove(sysModalBelow.begin(), sysModalBelow.end(), hwnd), sysModalBelow.end());
        return;
    }
    sysModal = 0;
    while (!sysModalBelow.empty()) {
        HWND below = sysModalBelow.back();
        sysModalBelow.pop_back();
        // Waiting windows that have gone or been hidden are dropped on the way down. The first
        // usable one takes over with the hold still on, so holdInput(false) is reached only when
        // none is left.
        if (Window* b = FindWindow(below); b != nullptr && b->visible && below != hwnd) {
            sysModal = below;
            return;
        }
    }
    Backend().holdInput(false);
}

void ResetFocus() {
    focus = active = capture = sysModal = 0;
    desktopFocus = true;
    sysModalBelow.clear();
}

// Clears every reference to a window that is going away, without sending messages. The focus is
// dropped for a descendant as well, the capture only for the window itself. The result tells the
// caller that the active window was lost; no successor is chosen here.
bool ForgetWindow(HWND hwnd) {
    if (IsDescendantOrSelf(focus, hwnd)) {
        focus = 0;
    }
    if (capture == hwnd) {
        capture = 0;
    }
    SysModalWindowGone(hwnd);
    bool wasActive = active == hwnd;
    if (wasActive) {
        active = 0;
    }
    return wasActive;
}

HWND CaptureWindow() {
    return capture;
}

HWND SetCaptureInternal(HWND hwnd) {
    HWND old = capture;
    // A handle that names no window releases the capture. The old holder is returned so that a
    // caller such as DragByCaption can put it back.
    capture = FindWindow(hwnd) != nullptr ? hwnd : 0;
    return old;
}

HWND FocusWindow() {
    return focus;
}

HWND ActiveWindow() {
    return active;
}

void SetActiveWindow(HWND hwnd) {
    if (active == hwnd) {
        return;
    }
    HWND old = active;
    // Set before any message goes out, so a handler that asks sees the new window, and one that
    // activates it again returns at once.
    active = hwnd;
    if (Window* o = FindWindow(old)) {
        SendInternal(old, WM_ACTIVATE, 0, 0);
        PaintNonClient(*o);
    }
    if (Window* n = FindWindow(hwnd)) {
        if (n->visible && n->surface && !n->remote) {
            // The desktop's keyboard focus comes with activation.
            Backend().focusSurface(hwnd);
        }
        SendInternal(hwnd, WM_ACTIVATE, 1, 0);
        // Looked up afresh, because the WM_ACTIVATE handler may have destroyed the window.
        if (Window* again = FindWindow(hwnd)) {
            PaintNonClient(*again);
        }
    }
}

bool HasDesktopFocus() {
    return desktopFocus;
}

void DesktopFocusMoved(HWND hwnd) {
    Window* to = FindWindow(hwnd);
    bool ours = to != nullptr;
    // Repaints the active window's frame only when the focus enters or leaves the program, not
    // when it moves between two of its windows.
    if (ours != desktopFocus) {
        desktopFocus = ours;
        if (Window* a = FindWindow(active); a != nullptr && a->visible && a->surface) {
            PaintNonClient(*a);
            Backend().present(a->handle, *a->surface);
        }
    }
    Window* a = FindWindow(active);
    // The desktop gave the keyboard to a disabled window, such as the owner of an open modal
    // dialog; it is handed back to the active one.
    if (to != nullptr && !to->enabled && a != nullptr && a != to && a->visible && a->surface && !a->remote) {
        Backend().focusSurface(active);
    }
}

// Returns the state before the call, TRUE if the window was disabled, and not whether the call
// worked. WM_ENABLE goes out only on a real change.
BOOL EnableWindowInternal(HWND hwnd, BOOL enable) {
    Window* w = FindWindow(hwnd);
    if (w == nullptr || w->remote) {
        return FALSE;
    }
    BOOL wasDisabled = w->enabled ? FALSE : TRUE;
    bool want = enable != 0;
    if (w->enabled != want) {
        w->enabled = want;
        if (!want && IsDescendantOrSelf(focus, hwnd)) {
            // A disabled window cannot keep the keyboard.
            SetFocusInternal(0);
        }
        SendInternal(hwnd, WM_ENABLE, want ? 1 : 0, 0);
        if (w->isChild()) {
            InvalidateInternal(hwnd, nullptr, true);
        }
    }
    return wasDisabled;
}

// Returns the previous focus. The messages go in order: WM_KILLFOCUS to the old window, activation
// of the new one's top-level window if needed, then WM_SETFOCUS. Passing 0 leaves no window
// focused.
HWND SetFocusInternal(HWND hwnd) {
    HWND old = focus;
    if (hwnd != 0 && FindWindow(hwnd) == nullptr) {
        // An unknown handle changes nothing; the 0 looks the same as "nothing had the focus".
        return 0;
    }
    if (hwnd == old) {
        return old;
    }
    focus = hwnd;
    if (FindWindow(old) != nullptr) {
        SendInternal(old, WM_KILLFOCUS, hwnd, 0);
    }
    if (Window* w = FindWindow(hwnd)) {
        if (Window* top = TopLevelOf(w); top != nullptr && active != top->handle) {
            SetActiveWindow(top->handle);
        }
        SendInternal(hwnd, WM_SETFOCUS, old, 0);
    }
    return old;
}

// Returns the former holder, never success; SysModalWindow tells afterwards who holds the desktop.
// Passing 0 lets go and forgets the waiting windows.
HWND SetSysModalInternal(HWND hwnd) {
    HWND old = sysModal;
    if (hwnd == sysModal) {
        return old;
    }
    if (sysModal != 0 && hwnd != 0 && Owns(sysModal, hwnd)) {
        // A window owned by the one that holds the desktop takes the hold
        // over: there is no moment without it.
        sysModalBelow.push_back(sysModal);
        sysModal = hwnd;
        return old;
    }
    if (sysModal != 0) {
        Backend().holdInput(false);
        sysModal = 0;
        sysModalBelow.clear();
    }
    if (hwnd != 0 && FindWindow(hwnd) != nullptr) {
        // The backend may refuse the hold, and then sysModal stays 0.
        if (Backend().holdInput(true)) {
            sysModal = hwnd;
        }
    }
    return old;
}

HWND SysModalWindow() {
    return sysModal;
}

bool HoldsInput(HWND hwnd) {
    // Zero is ruled out first, since it would otherwise match sysModal when nobody holds the
    // desktop. Windows waiting below count as holders.
    return hwnd != 0 && (hwnd == sysModal || std::find(sysModalBelow.begin(), sysModalBelow.end(), hwnd) !=
                                                 sysModalBelow.end());
}

}  // namespace win16

using namespace win16;

BOOL EnableWindow(HWND hwnd, BOOL enable) {
    trace::Call c("EnableWindow");
    c.args(hwnd, enable);
    return c.result(EnableWindowInternal(hwnd, enable));
}

BOOL IsWindowEnabled(HWND hwnd) {
    trace::Call c("IsWindowEnabled");
    c.args(hwnd);
    Window* w = FindWindow(hwnd);
    return c.result((w != nullptr && w->enabled) ? TRUE : FALSE);
}

HWND SetFocus(HWND hwnd) {
    trace::Call c("SetFocus");
    c.args(hwnd);
    return c.result(SetFocusInternal(hwnd));
}

HWND GetFocus() {
    trace::Call c("GetFocus");
    return c.result(FocusWindow());
}

HWND GetActiveWindow() {
    trace::Call c("GetActiveWindow");
    return c.result(ActiveWindow());
}

HWND SetSysModalWindow(HWND hwnd) {
    trace::Call c("SetSysModalWindow");
    c.args(hwnd);
    return c.result(SetSysModalInternal(hwnd));
}

HWND GetSysModalWindow() {
    trace::Call c("GetSysModalWindow");
    return c.result(SysModalWindow());
}

BOOL CanHoldDesktop() {
    trace::Call c("CanHoldDesktop");
    // Only asks whether a hold is possible; nothing is taken.
    return c.result(Backend().canHoldInput() ? TRUE : FALSE);
}

HWND SetCapture(HWND hwnd) {
    trace::Call c("SetCapture");
    c.args(hwnd);
    return c.result(SetCaptureInternal(hwnd));
}

void ReleaseCapture() {
    trace::Call c("ReleaseCapture");
    SetCaptureInternal(0);
}

HWND GetCapture() {
    trace::Call c("GetCapture");
    return c.result(CaptureWindow());
}
