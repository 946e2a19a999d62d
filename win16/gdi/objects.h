// The GDI's objects as they live in the handle table: pens, brushes, the one
// font, bitmaps, and device contexts with their mapping, selection, colours
// and position; and how a drawing call turns a device context's logical
// units into surface pixels.
#pragma once
#include <cairo.h>

#include <cstdint>
#include <memory>

#include "win16/gdi/surface.h"
#include "win16/handles.h"
#include "win16/types.h"

namespace win16::gdi {

// Stock objects carry their GetStockObject index; others have NOT_STOCK,
// or LAYER_OWNED for objects that the layer hands out and keeps (the look's
// brushes, a memory device context's first bitmap): neither is ever deleted.
constexpr int NOT_STOCK = -1;
constexpr int LAYER_OWNED = -2;

struct GdiObject : Object {
    int stockIndex = NOT_STOCK;
    int selections = 0;  // device contexts that hold it selected
};

struct Pen : GdiObject {
    int style = PS_SOLID;
    int width = 0;  // logical units; 0 is one pixel
    COLORREF color = 0;
};

struct Brush : GdiObject {
    bool hollow = false;
    COLORREF color = 0;
};

struct Font : GdiObject {};

// A bitmap's pixels live in a surface of their own, so that a memory device
// context draws into them through the same calls as a window's.
struct Bitmap : GdiObject {
    std::unique_ptr<Surface> pixels;
    int bitsPixel = 4;  // what GetObject tells: 4 for the 16-colour bitmaps, 1 for the default one
};

struct DeviceContext : Object {
    Surface* surface = nullptr;
    int originX = 0;  // surface pixel of device point (0, 0)
    int originY = 0;
    PixelRect clip{};
    HWND window = 0;

    HPEN pen = 0;
    HBRUSH brush = 0;
    HGDIOBJ font = 0;
    int mapMode = MM_TEXT;
    int windowExtX = 1;
    int windowExtY = 1;
    int viewportExtX = 1;
    int viewportExtY = 1;
    int bkMode = OPAQUE;
    COLORREF textColor = RGB(0, 0, 0);
    COLORREF bkColor = RGB(255, 255, 255);
    int posX = 0;  // current position, logical
    int posY = 0;

    // A memory device context draws into its selected bitmap: `surface` is
    // that bitmap's pixels and `clip` the whole of it.
    bool memory = false;
    HBITMAP bitmap = 0;
};

DeviceContext* LookupDc(HDC hdc);
// a * b / c rounded to the nearest, halves away from zero: how the mapping
// modes turn logical units into device units.
int MulDivRounded(int a, int b, int c);

// The device context's mapping: logical units to device pixels (relative to
// the device origin) and back; MM_TEXT is the identity.
int DeviceX(const DeviceContext& dc, int x);
int DeviceY(const DeviceContext& dc, int y);
int LogicalX(const DeviceContext& dc, int x);
int LogicalY(const DeviceContext& dc, int y);
// Logical to device without rounding (the radial points of the arcs).
double ExactDeviceX(const DeviceContext& dc, int x);
double ExactDeviceY(const DeviceContext& dc, int y);
// A logical rectangle as surface pixels, ordered (x, y the smaller corner).
PixelRect SurfaceBox(const DeviceContext& dc, int left, int top, int right, int bottom);
PixelRect Intersect(const PixelRect& a, const PixelRect& b);

// The surface's cairo context made ready for one drawing call: identity
// matrix, no antialiasing, operator OVER, clipped to `clip` (surface pixels).
cairo_t* BeginDrawing(Surface& surface, const PixelRect& clip);
void SetSourceColor(cairo_t* cr, COLORREF color);
// An opaque ARGB32 pixel (0xAARRGGBB) of a COLORREF (0x00BBGGRR).
std::uint32_t Opaque(COLORREF color);
// Fills the part of `box` inside `clip` with `color` and marks the tiles.
void FillBox(Surface& surface, const PixelRect& box, const PixelRect& clip, COLORREF color);

// The 1x1 bitmap that a new memory device context holds (owned by the layer).
HBITMAP DefaultBitmap();
// Forgets the registered bitmap resources (with the rest of the GDI's state).
void ResetBitmaps();

}  // namespace win16::gdi
