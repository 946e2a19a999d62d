// A top-level window's frame, caption and menu bar: their sizes, where the
// client area lies, painting them and hit-testing a screen point on them.
#pragma once
#include "win16/types.h"

namespace win16 {

struct Window;

struct Insets {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// The frame, caption and menu bar around a window's client area, in pixels.
Insets NonClientInsets(const Window& w);
int ClientWidth(const Window& w);
int ClientHeight(const Window& w);
// Client origin of a window in screen coordinates.
void ClientOriginOnScreen(const Window& w, int& x, int& y);

// Repaints the frame, caption and menu bar of a top-level window on its surface.
void PaintNonClient(Window& w);
// Where a screen point falls on a window: HTCLIENT, HTCAPTION, HTSYSMENU,
// HTMENU, HTBORDER or HTNOWHERE.
WORD HitTest(const Window& w, int screenX, int screenY);
// A device context over the whole window, frame included (window coordinates).
HDC WindowFrameDC(Window& w);

}  // namespace win16
