// Menus not written yet: no menu bar, nothing to track. The menu work
// replaces this file.
#include "win16/menu/menu.h"
#include "win16/windows.h"

namespace win16::menu {
Menu* FindMenu(HMENU) { return nullptr; }
int BarHeight(const Window&) { return 0; }
void PaintBar(const Window&, HDC, const RECT&, int) {}
bool TrackBarByMouse(HWND, int, int) { return false; }
bool TrackBarByKey(HWND, char) { return false; }
void TrackSystemMenu(HWND, bool) {}
bool Tracking() { return false; }
void CancelTracking() {}
HMENU SystemMenuOf(HWND) { return 0; }
void Destroy(HMENU) {}
}  // namespace win16::menu

HMENU LoadMenu(HINSTANCE, LPCSTR) { return 0; }
BOOL SetMenu(HWND, HMENU) { return FALSE; }
HMENU GetMenu(HWND) { return 0; }
BOOL DestroyMenu(HMENU) { return FALSE; }
HMENU GetSystemMenu(HWND, BOOL) { return 0; }
void DrawMenuBar(HWND) {}
