// The monitors as the layer's windows see them. A maximised window fills the
// primary monitor; the backend shows it on every other monitor too (stretched
// over each), so the pointer anywhere outside the layer's other windows is
// over it, and the boxes it owns open on the monitor that has the pointer.
#pragma once
#include "win16/backend/backend.h"
#include "win16/window/window.h"

namespace win16 {

// The primary monitor, where a maximised window goes.
backend::ScreenRect PrimaryMonitor();

// The visible maximised window that the screen point (x, y) shows, off its
// own monitor and outside every other window: the point becomes the one of
// its monitor that the backend shows there (on another monitor, the point
// under the same place of the stretched picture; where no monitor shows,
// the nearest point of the window's client area). nullptr when none.
Window* MaximizedShownAt(int& x, int& y);

// Where a box owned by `owner` counts its template position from: the
// owner's client origin, or, for a visible maximised owner, the same place
// on the monitor that has the pointer (the primary when none has it).
void BoxOrigin(const Window& owner, int& x, int& y);

}  // namespace win16
