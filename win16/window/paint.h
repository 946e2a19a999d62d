// A window's update region and the device contexts that paint it.
#pragma once
#include "win16/types.h"

namespace win16 {

// Adds `rect` (client coordinates; nullptr: the whole client area) to the
// window's update region; `erase`: WM_ERASEBKGND comes before the paint.
void InvalidateInternal(HWND hwnd, const RECT* rect, bool erase);

}  // namespace win16
