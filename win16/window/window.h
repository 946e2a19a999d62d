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
// The frame, caption and menu bar around a window's client area, in pixels.
Insets NonClientInsets(const Window& w);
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

// The window that takes every mouse message while a button is held (0: none).
HWND CaptureWindow();
HWND SetCaptureInternal(HWND hwnd);
// Moves a window: a top-level one in screen coordinates, a child in its
// parent's client coordinates. `fromDesktop`: the desktop moved it already.
void MoveWindowInternal(HWND hwnd, int x, int y, int width, int height, bool fromDesktop = false);

// The topmost visible, enabled top-level window (0: none).
HWND TopEnabledWindow();
bool IsDescendantOrSelf(HWND hwnd, HWND ancestor);
// Focus, activation, capture and the system-modal window forget a window
// that is being destroyed; true when it was the active window.
bool ForgetWindow(HWND hwnd);
void ResetFocus();

// The focus and the active top-level window of the program.
HWND FocusWindow();
HWND ActiveWindow();
void SetActiveWindow(HWND hwnd);
// The desktop's keyboard focus went to window `hwnd` (0: to another
// program). The active window's caption shows whether the program has the
// keyboard; a disabled window that the desktop focused (raised over the
// dialog it waits for) hands the keyboard back to the active window.
void DesktopFocusMoved(HWND hwnd);
// Whether the program has the desktop's keyboard focus (as far as the desktop told).
bool HasDesktopFocus();
// The program's main window (its first top-level window): hand-off messages go there.
HWND MainWindow();

// Alt went down and something other than a key came before it went up (a
// click, a move by the window manager): letting go of Alt opens no menu.
void ForgetAltAlone();
// Repaints the frame, caption and menu bar of a top-level window on its surface.
void PaintNonClient(Window& w);
// Where a screen point falls on a window: HTCLIENT, HTCAPTION, HTSYSMENU,
// HTMENU, HTBORDER or HTNOWHERE.
WORD HitTest(const Window& w, int screenX, int screenY);
// A device context over the whole window, frame included (window coordinates).
HDC WindowFrameDC(Window& w);
// Shows the visible top-level windows to the backend again, back to front.
void Restack();
const std::vector<HWND>& TopLevelZOrder();
HWND SetSysModalInternal(HWND hwnd);
HWND SysModalWindow();
// Whether `hwnd` holds the desktop's input: the system-modal window, or one
// that it took the hold over from. While a hold lasts, no other window takes
// input or stands above a full-screen window, though it be owned by one: the
// dialogs that were open when a lock came up wait below it.
bool HoldsInput(HWND hwnd);
// A system-modal window is hidden or destroyed: the window it took the hold
// over from holds it again, or the desktop's input is let go.
void SysModalWindowGone(HWND hwnd);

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
// The layer's own timers (a scroll arrow's repeat): a window's, posting
// WM_TIMER to its procedure every `ms` (10 ms at least). They stand outside
// the program's fixed pool and its identifiers and are not traced; setting
// one again restarts it. A window's layer timers end when it is destroyed.
void SetLayerTimer(HWND hwnd, UINT id, UINT ms);
void KillLayerTimer(HWND hwnd, UINT id);

// Input (input.cpp)
void NoteKey(UINT vk, bool down);
// Whether a key is down now, for the layer's own use (Shift for selections,
// Alt for mnemonics): unlike GetAsyncKeyState it leaves the "pressed since
// the last query" bit, which belongs to the program's idle watch, alone.
bool KeyIsDown(UINT vk);
void ResetInput();
int CursorShowCount();

// System (system.cpp)
backend::Backend& Backend();
HINSTANCE CurrentInstance();
bool IsRemoteInstance(HINSTANCE instance);
void ResetWindows();
void ResetMessages();
void ResetDialogs();
// Registers the dialog class (dialog/dialog.cpp).
void RegisterDialogClass();

}  // namespace win16
