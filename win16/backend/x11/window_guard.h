// What other programs do to the backend's windows, and the backend's answer.
// The program's unmanaged windows (the saver window, the boxes and menus
// above it) stand where the program put them, at the top of the stack: when
// another client has unmapped, moved, resized, reparented or raised a window
// over one, it goes back at once; when it destroyed one, a new window takes
// its place and shows the surface; a window that another client made inside
// one is destroyed. A window manager's frames and moves of the dialogs are
// followed, and the layer hears where a dialog now stands.
#pragma once
#include <X11/Xlib.h>

#include <vector>

#include "win16/backend/x11/top_level.h"

namespace win16::backend {

class X11Backend;

class WindowGuard {
public:
    // The backend's windows, its display and its parts that hear of a window's end.
    explicit WindowGuard(X11Backend& backend) : backend_(backend) {}

    // The server's structure events about the root's children and the program's windows.
    void onMap(XEvent& event);
    void onCreate(XEvent& event);
    void onUnmap(XEvent& event);
    void onReparent(XEvent& event);
    void onDestroy(XEvent& event);
    void onCirculate(XEvent& event);
    void onConfigure(XEvent& event);

    // The program's unmanaged windows at the top of the stack, in their order.
    void keepOnTop();
    // Maps it above everything else of others', with the keyboard for a full-screen window or a box.
    void mapOnTop(TopLevel& top);

private:
    void keepModalAbove();
    // Whether a change by another client to the window is undone.
    bool othersMayNotTouch(const TopLevel& top) const;
    void putBack(TopLevel& top);
    void remake(TopLevel& top);
    void othersRestacked(Window window);
    void removeStranger(Window parent, Window child);

    X11Backend& backend_;
    std::vector<Window> stackScratch_;
};

}  // namespace win16::backend
