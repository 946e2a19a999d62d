// The layer's window system, inside: classes, windows, the z-order of the
// top-level windows, the message queue and input routing. The public calls in
// windows.h are thin traced wrappers over what is declared here.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "win16/backend/backend.h"
#include "win16/gdi/surface.h"
#include "win16/handles.h"
#include "win16/types.h"

namespace win16 {

constexpr UINT CS_DBLCLKS = 0x0008;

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

struct Insets {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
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
    // Update region, kept as one rectangle in client coordinates.
    bool updatePending = false;
    bool eraseNeeded = false;
    RECT update{};
    std::unique_ptr<Surface> surface;  // top-level windows while they are shown
    std::vector<HWND> children;
    LONG userData = 0;          // for the layer's own window kinds
    std::shared_ptr<void> extra;  // per-kind state of the layer's own windows (message box, controls)

    bool isChild() const { return (style & WS_CHILD) != 0; }
};

Window* FindWindow(HWND hwnd);
Insets NonClientInsets(DWORD style);
int ClientWidth(const Window& w);
int ClientHeight(const Window& w);
// Client origin of a window in screen coordinates.
void ClientOriginOnScreen(const Window& w, int& x, int& y);
Window* TopLevelOf(Window* w);

// Registration and creation without tracing (for the layer's own windows).
const WindowClass* RegisterClassInternal(const WNDCLASS& wc, bool internal = true);
HWND CreateWindowInternal(LPCSTR className, LPCSTR title, DWORD style, int x, int y, int width, int height,
                          HWND parent, HMENU menu, HINSTANCE instance);
BOOL DestroyWindowInternal(HWND hwnd);
BOOL ShowWindowInternal(HWND hwnd, int cmd);
BOOL EnableWindowInternal(HWND hwnd, BOOL enable);
HWND SetFocusInternal(HWND hwnd);
void InvalidateInternal(HWND hwnd, const RECT* rect, bool erase);
LRESULT SendInternal(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL PostInternal(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Calls the window procedure as program code.
LRESULT CallWindowProcedure(Window& w, UINT msg, WPARAM wParam, LPARAM lParam);

// The focus and the active top-level window of the program.
HWND FocusWindow();
HWND ActiveWindow();
void SetActiveWindow(HWND hwnd);
// The program's main window (its first top-level window): hand-off messages go there.
HWND MainWindow();

// Repaints the frame and caption of a top-level window on its surface.
void PaintNonClient(Window& w);
// Shows the visible top-level windows to the backend again, back to front.
void Restack();
const std::vector<HWND>& TopLevelZOrder();
HWND SetSysModalInternal(HWND hwnd);
HWND SysModalWindow();

// The message queue. Takes the next message in order: posted messages, the
// quit message, input, paint, timers; waits on the backend when there is none.
bool NextMessage(MSG& msg);
void DispatchInternal(const MSG& msg);
void TranslateInternal(const MSG& msg);
// A window under the cursor may have changed: the next message taken
// includes a mouse move at the cursor, as if it had moved.
void QueueCursorRecheck();

// Runs a modal loop that dispatches everything until `done` says so; returns
// false if a quit message ended it (the quit is posted again).
bool RunModalLoop(const std::function<bool()>& done, const std::function<bool(MSG&)>& preTranslate = {});

// Timers (timer.cpp)
bool DueTimer(std::uint32_t now, MSG& msg);
std::optional<std::uint32_t> NextTimerDeadline();
void DispatchTimer(const MSG& msg);
void ResetTimers();
void SetTimerPoolSize(int size);

// Input (input.cpp)
void NoteKey(UINT vk, bool down);
void ResetInput();
int CursorShowCount();

// System (system.cpp)
backend::Backend& Backend();
HINSTANCE CurrentInstance();
bool IsRemoteInstance(HINSTANCE instance);
void ResetWindows();
void ResetMessages();
void ResetDialogs();

}  // namespace win16
