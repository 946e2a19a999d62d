// Menus inside the layer: the menu object behind an HMENU, the menu bar
// drawn in a window's non-client area, popup menus, the system menu, and the
// tracking loop that runs while a menu is open (by mouse or by keyboard).
#pragma once
#include <string>
#include <vector>

#include "win16/handles.h"
#include "win16/window/window.h"

namespace win16::menu {

struct Item {
    std::string text;  // with its '&' mnemonic
    UINT id = 0;
    UINT flags = 0;    // MF_POPUP, MF_GRAYED, MF_SEPARATOR
    HMENU popup = 0;   // for MF_POPUP
};

struct Menu : Object {
    std::vector<Item> items;
};

Menu* FindMenu(HMENU menu);

// The menu bar's height for a window with `menu` (0 without one) at the
// window's client width: one row of metrics::MenuBarHeight().
int BarHeight(const Window& w);
// Draws the window's menu bar into `bar` (window coordinates) of `hdc`;
// `openIndex` is the item shown selected (-1: none).
void PaintBar(const Window& w, HDC hdc, const RECT& bar, int openIndex);

// Runs a window's menu bar until a choice or a cancel: opened by a press at
// screen point (x, y) on the bar, by the keyboard (F10 or Alt alone: `letter`
// 0, the first item selected), or by Alt+letter (`letter` the item's
// mnemonic: its popup opens). A choice sends the window WM_COMMAND with the
// item's id (lParam 0). Returns false when nothing matched `letter`.
bool TrackBarByMouse(HWND hwnd, int x, int y);
bool TrackBarByKey(HWND hwnd, char letter);
// The system menu of a WS_SYSMENU window (Move, Close), opened under the
// caption's system-menu box. A choice sends WM_SYSCOMMAND (SC_MOVE, SC_CLOSE).
void TrackSystemMenu(HWND hwnd, bool byKeyboard);
// Whether a menu is being tracked now (the dialog manager leaves keys to it).
bool Tracking();
// Ends any open menu (the window it belongs to is going away or being disabled).
void CancelTracking();

// A window's system menu, made on first use; destroyed with the window.
HMENU SystemMenuOf(HWND hwnd);
// Frees a menu and its popups; nothing for 0 or a freed menu.
void Destroy(HMENU menu);

}  // namespace win16::menu
