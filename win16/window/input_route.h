// Where the backend's input goes: the window that a mouse event or a key is
// for, and the message it becomes there.
#pragma once
#include "win16/backend/backend.h"
#include "win16/types.h"

namespace win16 {

struct Window;

// A message stamped with the time and the cursor's place.
MSG MakeMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Whether `w` may take input while a window holds the desktop's: only the
// holder and its controls may (always true without a hold).
bool InsideSysModal(const Window* w);
// A mouse event as the message for its window; false when no window takes it.
bool RouteMouse(const backend::InputEvent& e, MSG& out);
// A key going down or up as a key message for the focus (or the active
// window, or the window holding the desktop's input); false when none takes it.
bool RouteKey(const backend::InputEvent& e, MSG& out);

}  // namespace win16
