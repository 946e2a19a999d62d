// The look's drawing surface: fills go through the layer's box fill, shapes
// through cairo on the device context's surface; each marks what it drew.
#include "win16/gdi/look_canvas.h"

#include <algorithm>
#include <cmath>

#include "win16/gdi/font.h"
#include "win16/gdi/gdi_internal.h"
#include "win16/gdi/objects.h"
#include "win16/metrics.h"

namespace win16::look {
namespace {

// Turns rectangles and points given relative to a device context's origin into pixels on its
// surface, held inside its clip. Frames, bevels and button faces are built purely from box fills,
// while polygons, discs and font marks each work out a bounding box and ask begin() for a cairo
// context limited to the part that shows. Those shapes add the origin to their coordinates
// themselves, then mark the same clipped box as changed. The drawing methods use dc_ without
// testing it, so ok() must hold before they are called.
int S() { return metrics::Scale(); }

}  // namespace

Canvas::Canvas(HDC hdc) : dc_(gdi::LookupDc(hdc)) {
    if (dc_ != nullptr && dc_->surface == nullptr) {
        dc_ = nullptr;
    }
}

void Canvas::fill(int left, int top, int right, int bottom, COLORREF color) {
    // Bevels on very small rectangles produce empty or inverted strips; they end here.
    if (right <= left || bottom <= top) {
        return;
    }
    gdi::FillBox(*dc_->surface, gdi::SurfaceBox(*dc_, left, top, right, bottom), dc_->clip, color);
}

void Canvas::frame(const RECT& r, int width, COLORREF color, bool cut) {
    // Shortening all four sides by one scaled pixel at both ends leaves each corner square showing
    // what was there before.
    const int c = cut ? S() : 0;
    fill(r.left + c, r.top, r.right - c, r.top + width, color);
    fill(r.left + c, r.bottom - width, r.right - c, r.bottom, color);
    fill(r.left, r.top + c, r.left + width, r.bottom - c, color);
    fill(r.right - width, r.top + c, r.right, r.bottom - c, color);
}

void Canvas::raised(const RECT& r, int width, bool withFace) {
    if (withFace) {
        fill(r, Color(SysColor::ButtonFace));
    }
    const int s = S();
    // `width` is in device pixels, so at scale 2 a bevel of 4 gives two rings, i = 0 and 2.
    // Highlight and shadow stop short of each other: in a 20 by 10 box at scale 1, pixels (19,0)
    // and (18,1) get neither and keep the face colour.
    for (int i = 0; i < width; i += s) {
        fill(r.left, r.top + i, r.right - i - s, r.top + i + s, Color(SysColor::ButtonHighlight));
        fill(r.left + i, r.top, r.left + i + s, r.bottom - i - s, Color(SysColor::ButtonHighlight));
        fill(r.left + i + s, r.bottom - i - s, r.right, r.bottom - i, Color(SysColor::ButtonShadow));
        fill(r.right - i - s, r.top + i + s, r.right - i, r.bottom, Color(SysColor::ButtonShadow));
    }
}

void Canvas::face(const RECT& r, bool pressed) {
    if (!pressed) {
        raised(r, BEVEL * S());
        return;
    }
    const int s = S();
    fill(r, Color(SysColor::ButtonFace));
    fill(r.left, r.top, r.right, r.top + s, Color(SysColor::ButtonShadow));
    fill(r.left, r.top, r.left + s, r.bottom, Color(SysColor::ButtonShadow));
}

cairo_t* Canvas::begin(const PixelRect& want, PixelRect& box) {
    // `want` must already include the origin, as the clip and the surface bounds are in surface
    // pixels.
    box = gdi::Intersect(want, gdi::Intersect(dc_->clip, {0, 0, dc_->surface->width(), dc_->surface->height()}));
    if (box.width <= 0 || box.height <= 0) {
        return nullptr;
    }
    return gdi::BeginDrawing(*dc_->surface, box);
}

void Canvas::polygon(const double* xy, int points, COLORREF color, int line, COLORREF lineColor) {
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (int i = 0; i < points; ++i) {
        x0 = std::min(x0, xy[2 * i]);
        x1 = std::max(x1, xy[2 * i]);
        y0 = std::min(y0, xy[2 * i + 1]);
        y1 = std::max(y1, xy[2 * i + 1]);
    }
    PixelRect box;
    // The size is measured from the floored corner: x from 2.5 to 6.2 gives left 2 and width 5 +
    // 1.
    cairo_t* cr = begin({dc_->originX + static_cast<int>(std::floor(x0)), dc_->originY + static_cast<int>(std::floor(y0)),
                         static_cast<int>(std::ceil(x1 - std::floor(x0))) + 1,
                         static_cast<int>(std::ceil(y1 - std::floor(y0))) + 1},
                        box);
    if (cr == nullptr) {
        return;
    }
    gdi::SetSourceColor(cr, color);
    cairo_move_to(cr, dc_->originX + xy[0], dc_->originY + xy[1]);
    for (int i = 1; i < points; ++i) {
        cairo_line_to(cr, dc_->originX + xy[2 * i], dc_->originY + xy[2 * i + 1]);
    }
    cairo_close_path(cr);
    cairo_fill_preserve(cr);
    if (line > 0) {
        gdi::SetSourceColor(cr, lineColor);
        cairo_set_line_width(cr, line);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
        cairo_stroke(cr);
    }
    // cairo_fill_preserve keeps the path, so without an outline it would still be there for the
    // next drawing.
    cairo_new_path(cr);
    dc_->surface->markRect(box.x, box.y, box.x + box.width, box.y + box.height);
}

void Canvas::disc(int left, int top, int size, COLORREF fillColor, COLORREF lineColor, int line) {
    PixelRect box;
    cairo_t* cr = begin({dc_->originX + left, dc_->originY + top, size, size}, box);
    if (cr == nullptr) {
        return;
    }
    const double c = size / 2.0;
    cairo_arc(cr, dc_->originX + left + c, dc_->originY + top + c, c, 0, 2 * M_PI);
    gdi::SetSourceColor(cr, lineColor);
    cairo_fill(cr);
    cairo_arc(cr, dc_->originX + left + c, dc_->originY + top + c, c - line, 0, 2 * M_PI);
    gdi::SetSourceColor(cr, fillColor);
    cairo_fill(cr);
    dc_->surface->markRect(box.x, box.y, box.x + box.width, box.y + box.height);
}

void Canvas::mark(char byte, int pixelSize, double cx, double baseline, COLORREF color, int pixelHeight) {
    PixelRect box;
    // The box reaches one pixelSize above the baseline and half below: size 12 at baseline 20
    // covers rows 8 to 25.
    cairo_t* cr = begin({dc_->originX + static_cast<int>(cx) - pixelSize,
                         dc_->originY + static_cast<int>(baseline) - pixelSize, 2 * pixelSize,
                         pixelSize + pixelSize / 2},
                        box);
    if (cr == nullptr) {
        return;
    }
    gdi::SetSourceColor(cr, color);
    gdi::ShowMark(cr, byte, pixelSize, dc_->originX + cx, dc_->originY + baseline, pixelHeight);
    dc_->surface->markRect(box.x, box.y, box.x + box.width, box.y + box.height);
}

}  // namespace win16::look
