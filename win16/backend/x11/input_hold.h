// The hold on the desktop's input while a protected display is up: keyboard
// and pointer grabbed on the root window, taken with retries, taken again when
// lost, with the server's grab-breaking key actions turned off meanwhile. Also
// the pointer confinement of ClipCursor and the plain keyboard grab that keeps
// keys typed at a shown saver window from reaching other programs.
#pragma once
#include <X11/Xlib.h>
#include <X11/XKBlib.h>

#include <vector>

#include "win16/backend/backend.h"

namespace win16::backend {

class InputHold {
public:
    void attach(Display* display, Window root, bool xwayland);

    // Grabs keyboard and pointer, retrying for a few seconds; false (and the
    // reason on standard error) when another program keeps them.
    bool hold();
    void release();
    bool held() const { return held_; }

    // Keeps the pointer inside `rect` (screen coordinates); nullptr frees it.
    void confine(const ScreenRect* rect);
    // The pointer was seen at x, y. Outside the confinement it has escaped:
    // another client's grab request, even a refused one, can free a grab's
    // confinement in the X server. The grab is taken again, which puts the
    // pointer back inside, and x, y are moved to where it now is.
    void pointerSeen(int& x, int& y);
    // A full-screen saver window was shown or hidden: while shown, its keys
    // should come to the program (one try, no retries, no error).
    void screenShown(bool shown);

    // Another client unmapped or destroyed a window: the confinement's own
    // window goes back, since a grab confined to it ends with it.
    void windowUnmapped(Window window);
    void windowDestroyed(Window window);

    // Events that tell a grab was broken or the key map changed.
    void grabLost();
    void keymapChanged();
    // A lost grab that could not be taken back at once; retry().
    bool retryPending() const { return retryPending_; }
    void retry();

private:
    struct SavedAction {
        int key;
        int index;
        XkbAction action;
    };
    bool grabKeyboard(int* status);
    bool grabPointer(int* status);
    void updatePointer();
    void disableGrabBreak();
    void restoreGrabBreak();
    void reportLock();

    Display* display_ = nullptr;
    Window root_ = 0;
    bool xwayland_ = false;
    bool haveXkb_ = false;
    bool held_ = false;
    bool shown_ = false;
    bool keyboard_ = false;
    bool pointer_ = false;
    bool confined_ = false;
    bool retryPending_ = false;
    bool lockReported_ = false;
    Window confineWindow_ = 0;
    ScreenRect confineRect_{};
    std::vector<SavedAction> saved_;
};

}  // namespace win16::backend
