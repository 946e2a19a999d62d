// The layer's window system, inside: window classes, windows and the z-order
// of the top-level windows (window.cpp). The frame and caption are in
// nonclient.h, focus and activation in focus.h, painting in paint.h, the
// message queue in message.h. The public calls in windows.h are thin traced
// wrappers over what these declare.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "win16/backend/backend.h"
#include "win16/gdi/surface.h"
#include "win16/handles.h"
#include "win16/types.h"

namespace win16 {

struct WindowClass {
    std::string name;
    UINT style = 0;
    WNDPROC proc = nullptr;
    HINSTANCE instance = 0;
    HICON icon = 0;
    HCURSOR cursor = 0;
    HBRUSH background = 0;
    bool internal = false;  // the layer's own kinds: their procedures are not the program's code
};

// Per-kind state of the layer's own windows (dialogs, controls, menus):
// each kind derives its own and finds it again with DataOf<T>.
struct WindowData {
    virtual ~WindowData() = default;
};

struct Window : Object {
    HWND handle = 0;
    HINSTANCE instance = 0;
    const WindowClass* cls = nullptr;
    WNDPROC proc = nullptr;
    std::string title;
    DWORD style = 0;
    HWND parent = 0;  // child windows
    HWND owner = 0;   // top-level windows
    int id = 0;       // a child's control id
    // Window rectangle: screen coordinates for a top-level window, the
    // parent's client coordinates for a child.
    int x = 0, y = 0, width = 0, height = 0;
    bool visible = false;
    bool enabled = true;
    bool maximized = false;
    bool remote = false;  // stands for a window of an instance in another process
    bool floating = false;  // a drop-down list or menu: above every other window (SurfaceRole::Menu)
    // Update region, kept as one rectangle in client coordinates.
    bool updatePending = false;
    bool eraseNeeded = false;
    RECT update{};
    std::unique_ptr<Surface> surface;  // top-level windows while they are shown
    std::vector<HWND> children;
    HMENU menu = 0;       // the menu bar of a top-level window
    HMENU systemMenu = 0; // made on first use for a WS_SYSMENU window
    std::unique_ptr<WindowData> data;  // the layer's own window kinds (dialogs, controls, menus)

    bool isChild() const { return (style & WS_CHILD) != 0; }
};

Window* FindWindow(HWND hwnd);
// The state of a window of the layer's own kind T; nullptr for a window of another kind.
template <typename T>
T* DataOf(HWND hwnd) {
    Window* w = FindWindow(hwnd);
    return w != nullptr ? dynamic_cast<T*>(w->data.get()) : nullptr;
}
Window* TopLevelOf(Window* w);

// Registration and creation without tracing (for the layer's own windows).
const WindowClass* RegisterClassInternal(const WNDCLASS& wc, bool internal = true);
HWND CreateWindowInternal(LPCSTR className, LPCSTR title, DWORD style, int x, int y, int width, int height,
                          HWND parent, HMENU menu, HINSTANCE instance);
BOOL DestroyWindowInternal(HWND hwnd);
BOOL ShowWindowInternal(HWND hwnd, int cmd);
// Moves a window: a top-level one in screen coordinates, a child in its
// parent's client coordinates. `fromDesktop`: the desktop moved it already.
void MoveWindowInternal(HWND hwnd, int x, int y, int width, int height, bool fromDesktop = false);

// The topmost visible, enabled top-level window (0: none).
HWND TopEnabledWindow();
bool IsDescendantOrSelf(HWND hwnd, HWND ancestor);
// The program's main window (its first top-level window): hand-off messages go there.
HWND MainWindow();

// Shows the visible top-level windows to the backend again, back to front.
void Restack();
const std::vector<HWND>& TopLevelZOrder();
void ResetWindows();

}  // namespace win16
