// The look's drawing surface: one look call's hold on a device context, with
// the fills, frames, bevels and shapes that the look builds its pictures from.
#pragma once
#include <cairo.h>

#include "win16/gdi/look.h"
#include "win16/gdi/surface.h"
#include "win16/types.h"

namespace win16::gdi {
struct DeviceContext;
}

namespace win16::look {

// A raised face's highlight and shadow, at scale 1.
constexpr int BEVEL = 2;

// Fills and shapes in device pixels (the layer's windows draw in MM_TEXT),
// clipped and marked. Draws nothing unless ok(): a device context that is
// not there or has no surface.
class Canvas {
public:
    explicit Canvas(HDC hdc);
    bool ok() const { return dc_ != nullptr; }

    void fill(int left, int top, int right, int bottom, COLORREF color);
    void fill(const RECT& r, COLORREF color) { fill(r.left, r.top, r.right, r.bottom, color); }
    // A frame `width` wide inside `r`; with `cut`, its four corner pixels left out
    // (the rounded corners of a push button).
    void frame(const RECT& r, int width, COLORREF color, bool cut = false);
    // A raised face: highlight along the top and left, shadow along the
    // bottom and right, `width` wide, the face between; the shadow's inner
    // corners stepped as Windows drew them.
    void raised(const RECT& r, int width, bool withFace = true);
    // A button's face: raised, or sunk while pressed (the shadow along the
    // top and left only).
    void face(const RECT& r, bool pressed);
    // A filled polygon through pixel corners (x, y in device pixels), with
    // an outline `line` wide centred on its edges when `line` > 0.
    void polygon(const double* xy, int points, COLORREF color, int line = 0, COLORREF lineColor = 0);
    // A disc inscribed in the box, filled, with an outline `line` wide.
    void disc(int left, int top, int size, COLORREF fillColor, COLORREF lineColor, int line);
    // One byte of the font at `pixelSize` (`pixelHeight` high when given),
    // centred on `cx`, its baseline at `baseline`.
    void mark(char byte, int pixelSize, double cx, double baseline, COLORREF color, int pixelHeight = 0);

private:
    // Cairo on the surface, limited to `want` inside the clip (`box`, in
    // surface pixels); nullptr when nothing of it shows.
    cairo_t* begin(const PixelRect& want, PixelRect& box);
    gdi::DeviceContext* dc_;
};

}  // namespace win16::look
