// Menus inside the layer: the menu object behind an HMENU, the menu bar
// drawn in a window's non-client area, popup menus, the system menu, and the
// tracking loop that runs while a menu is open (by mouse or by keyboard).
//
// menu.cpp holds the object, the public calls and the bar; popup.cpp the
// popup window; tracking.cpp the loop that drives both.
#pragma once
#include <string>
#include <vector>

#include "win16/handles.h"
#include "win16/window/window.h"

namespace win16::menu {

struct Item {
    std::string text;  // with its '&' mnemonic; a tab puts the rest in the accelerator column
    UINT id = 0;
    UINT flags = 0;    // MF_POPUP, MF_GRAYED, MF_SEPARATOR
    HMENU popup = 0;   // for MF_POPUP

    bool separator() const { return (flags & MF_SEPARATOR) != 0; }
    bool enabled() const { return (flags & (MF_GRAYED | MF_DISABLED)) == 0; }
    bool opens() const { return (flags & MF_POPUP) != 0; }
};

struct Menu : Object {
    std::vector<Item> items;
};

Menu* FindMenu(HMENU menu);

// The menu bar's height for a window with `menu` (0 without one) at the
// window's client width: one row of metrics::MenuBarHeight().
int BarHeight(const Window& w);
// Draws the window's menu bar into `bar` (window coordinates) of `hdc`;
// `openIndex` is the item shown selected (-1: none, or the item that a
// running menu of this window has selected).
void PaintBar(const Window& w, HDC hdc, const RECT& bar, int openIndex);

// Runs a window's menu bar until a choice or a cancel: opened by a press at
// screen point (x, y) on the bar, by the keyboard (F10 or Alt alone: `letter`
// 0, the first item selected), or by Alt+letter (`letter` the item's
// mnemonic: its popup opens). A choice sends the window WM_COMMAND with the
// item's id (lParam 0). Returns false when nothing matched `letter` or the
// point is on no bar item.
bool TrackBarByMouse(HWND hwnd, int x, int y);
bool TrackBarByKey(HWND hwnd, char letter);
// The system menu of a WS_SYSMENU window (Move, Close), opened under the
// caption's system-menu box. A choice sends WM_SYSCOMMAND (SC_MOVE, SC_CLOSE).
void TrackSystemMenu(HWND hwnd, bool byKeyboard);
// Whether a menu is being tracked now (the dialog manager leaves keys to it).
bool Tracking();
// Ends any open menu (the window it belongs to is going away or being disabled).
void CancelTracking();
// Whether the system menu of `w` is open now (its box is drawn pressed).
bool SystemMenuOpen(const Window& w);
// The bar item that a running menu of `w` has selected (-1: none).
int TrackedBarIndex(const Window& w);
// Repaints a top-level window's frame, caption and bar and shows them.
void RepaintFrame(HWND hwnd);

// A window's system menu, made on first use; destroyed with the window.
HMENU SystemMenuOf(HWND hwnd);
// Frees a menu and its popups; nothing for 0 or a freed menu.
void Destroy(HMENU menu);

// Layout, in pixels at the current scale.

// The menu bar of a top-level window in window coordinates (empty without one).
RECT BarRect(const Window& w);
// The bar's items inside `bar`, left to right, one rectangle per item
// (the bottom line of the bar left out).
std::vector<RECT> BarItemRects(const Menu& menu, const RECT& bar);
// The same for a top-level window's bar, on the screen.
std::vector<RECT> BarItemsOnScreen(const Window& w);
// The caption's system-menu box of a window, on the screen.
RECT SystemBoxOnScreen(const Window& w);
// A popup's rows in its own coordinates, one per item, and its outer size.
std::vector<RECT> PopupItemRects(const Menu& popup, int& width, int& height);
// Where a popup of that size opens for the bar item (or system-menu box) at
// `head` on the screen: under it, kept on the screen.
RECT PopupPlace(const RECT& head, int width, int height);
// The letter after an item's '&', upper case; 0 for none.
char MnemonicOf(const std::string& text);

// Popup windows (popup.cpp): a floating window owned by `owner` at `where`
// (screen), shown above everything without taking activation.
HWND OpenPopup(HWND owner, HMENU popup, const RECT& where);
// The item shown selected in an open popup (-1: none).
void SelectPopupItem(HWND popupWindow, int index);
int PopupSelection(HWND popupWindow);

}  // namespace win16::menu
