// What the rest of the layer asks of the GDI: device contexts on a window's
// surface, brush fills for erasing backgrounds, and the trace's names of objects.
#pragma once
#include <string>

#include "win16/gdi/surface.h"
#include "win16/types.h"

namespace win16::gdi {

// A device context that draws into `surface` with its device origin at
// (originX, originY) of the surface, every pixel clipped to `clip` (surface
// pixels). `window` is the window it belongs to (0 for none).
HDC CreateDeviceContext(Surface* surface, int originX, int originY, const PixelRect& clip, HWND window);
void DeleteDeviceContext(HDC hdc);
// The window a device context belongs to, 0 when none or not a device context.
HWND DeviceContextWindow(HDC hdc);

// Fills a rectangle of the surface (surface pixels) with a brush's colour;
// nothing for the hollow brush.
void FillWithBrush(Surface& surface, const PixelRect& rect, HBRUSH brush);

// The system font: the text width of `count` bytes of `text` (the layer's code
// page) and the font's line height, in pixels at the current scale; `prefix`:
// '&' marks the next letter and takes no room.
int TextWidth(const char* text, int count, bool prefix = false);
int LineHeight();
// The height that `text` takes wrapped to `width` pixels (DT_WORDBREAK), and its widest line.
void MeasureWrapped(const char* text, int width, int& height, int& widest);

// DrawText in `color` on a transparent background, the device context's
// colours and mode left as they are (the look's labels). Returns the height.
int DrawTextInColor(HDC hdc, const char* text, int count, RECT& rect, UINT format, COLORREF color);

// A solid brush of `color` that the layer owns: a stock brush when one has
// that colour, else made once; never deleted by DeleteObject.
HBRUSH SystemBrush(COLORREF color);

// The trace's text for an object: pen(W, 0xBBGGRR), a stock name, or the number.
std::string DescribeObject(HGDIOBJ object);

// Called by StartLayer after the handle table has been reset: forgets the
// stock objects and every other piece of GDI state.
void ResetGdi();

}  // namespace win16::gdi
