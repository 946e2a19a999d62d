// The drawing calls: lines, rectangles, ellipses and the elliptic arc, chord
// and pie, stroked and filled through cairo without antialiasing, so that
// drawing a figure again in black removes every pixel of it. Each call marks
// the surface tiles it touched, along the figure rather than its box.
//
// Device pixels are addressed by their centres (x + 0.5): a one-pixel pen on
// Rectangle(l, t, r, b) covers the columns l..r-1 and the rows t..b-1, the
// right and bottom edges being left out as on Windows; Ellipse and the arcs
// are inscribed in that same box. Wide pens are centred on the outline with
// round ends and joins.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "win16/gdi/gdi_internal.h"
#include "win16/gdi/objects.h"
#include "win16/trace.h"
#include "win16/windows.h"

namespace win16::gdi {
namespace {

constexpr double PI = std::numbers::pi;

struct DevicePoint {
    double x;  // surface pixel centre
    double y;
};

struct Box {
    int left;  // surface pixels, left <= right, top <= bottom; right and bottom excluded
    int top;
    int right;
    int bottom;
};

// One drawing call's view of a device context: the mapping, the pen and the
// brush resolved once, the cairo context set up with the clip.
class Painter {
public:
    explicit Painter(HDC hdc) : dc_(LookupDc(hdc)) {
        if (dc_ == nullptr || dc_->surface == nullptr) {
            dc_ = nullptr;
            return;
        }
        surface_ = dc_->surface;
        cr_ = surface_->cr();
        const Pen* pen = LookupAs<Pen>(dc_->pen, HandleKind::Pen);
        if (pen != nullptr && pen->style != PS_NULL) {
            stroke_ = true;
            penColor_ = pen->color;
            int width = pen->width;
            if (dc_->mapMode == MM_ANISOTROPIC) {
                width = std::abs(MulDivRounded(width, dc_->viewportExtX, dc_->windowExtX));
            }
            penWidth_ = std::max(width, 1);
        }
        const Brush* brush = LookupAs<Brush>(dc_->brush, HandleKind::Brush);
        if (brush != nullptr && !brush->hollow) {
            fill_ = true;
            brushColor_ = brush->color;
        }
        cairo_identity_matrix(cr_);
        cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
        cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
        cairo_reset_clip(cr_);
        const PixelRect& clip = dc_->clip;
        if (clip.x > 0 || clip.y > 0 || clip.x + clip.width < surface_->width() ||
            clip.y + clip.height < surface_->height()) {
            cairo_rectangle(cr_, clip.x, clip.y, clip.width, clip.height);
            cairo_clip(cr_);
        }
        cairo_new_path(cr_);
    }

    bool ok() const { return dc_ != nullptr; }
    DeviceContext& dc() { return *dc_; }
    bool stroking() const { return stroke_; }
    bool filling() const { return fill_; }
    double halfWidth() const { return penWidth_ / 2.0; }

    int deviceX(int x) const {
        return dc_->mapMode == MM_ANISOTROPIC ? MulDivRounded(x, dc_->viewportExtX, dc_->windowExtX) : x;
    }
    int deviceY(int y) const {
        return dc_->mapMode == MM_ANISOTROPIC ? MulDivRounded(y, dc_->viewportExtY, dc_->windowExtY) : y;
    }
    DevicePoint point(int x, int y) const {
        return {dc_->originX + deviceX(x) + 0.5, dc_->originY + deviceY(y) + 0.5};
    }
    // The same mapping without rounding, for the radial points of the arcs.
    DevicePoint exactPoint(int x, int y) const {
        double dx = x;
        double dy = y;
        if (dc_->mapMode == MM_ANISOTROPIC) {
            dx = static_cast<double>(x) * dc_->viewportExtX / dc_->windowExtX;
            dy = static_cast<double>(y) * dc_->viewportExtY / dc_->windowExtY;
        }
        return {dc_->originX + dx + 0.5, dc_->originY + dy + 0.5};
    }
    Box box(int left, int top, int right, int bottom) const {
        int l = dc_->originX + deviceX(left);
        int r = dc_->originX + deviceX(right);
        int t = dc_->originY + deviceY(top);
        int b = dc_->originY + deviceY(bottom);
        return {std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)};
    }

    cairo_t* cr() { return cr_; }

    // Fills the path built so far when the brush is not hollow and the
    // figure is closed, strokes it when the pen is not null; the path is
    // gone afterwards.
    void finish(bool closedFigure) {
        if (fill_ && closedFigure) {
            SetColor(brushColor_);
            cairo_fill_preserve(cr_);
        }
        if (stroke_) {
            SetColor(penColor_);
            cairo_set_line_width(cr_, penWidth_);
            cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
            cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
            cairo_stroke(cr_);
        }
        cairo_new_path(cr_);
    }

    void markSegment(const DevicePoint& a, const DevicePoint& b) {
        if (stroke_) {
            surface_->markSegment(a.x, a.y, b.x, b.y, halfWidth() + 1.0);
        }
    }
    void markFill(const Box& box) {
        if (!fill_) {
            return;
        }
        const PixelRect& clip = dc_->clip;
        surface_->markRect(std::max(box.left, clip.x), std::max(box.top, clip.y),
                           std::min(box.right, clip.x + clip.width), std::min(box.bottom, clip.y + clip.height));
    }
    Surface& surface() { return *surface_; }

private:
    void SetColor(COLORREF color) {
        cairo_set_source_rgb(cr_, (color & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                             ((color >> 16) & 0xFF) / 255.0);
    }

    DeviceContext* dc_;
    Surface* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
    bool stroke_ = false;
    bool fill_ = false;
    int penWidth_ = 1;
    COLORREF penColor_ = 0;
    COLORREF brushColor_ = 0;
};

// The ellipse inscribed in a box, on pixel centres; angles are counter-
// clockwise on the screen, 0 pointing right.
struct EllipseShape {
    double cx;
    double cy;
    double rx;
    double ry;

    explicit EllipseShape(const Box& b)
        : cx((b.left + b.right) / 2.0),
          cy((b.top + b.bottom) / 2.0),
          rx(std::max((b.right - b.left - 1) / 2.0, 0.0)),
          ry(std::max((b.bottom - b.top - 1) / 2.0, 0.0)) {}

    DevicePoint at(double t) const { return {cx + rx * std::cos(t), cy - ry * std::sin(t)}; }
    // The angle of the point where the ray from the centre through p meets the ellipse.
    double angleToward(const DevicePoint& p) const {
        return std::atan2(-(p.y - cy) * rx, (p.x - cx) * ry);
    }

    // Adds the arc from t0 over `sweep` (positive) to the path, as Bezier
    // pieces of at most a quarter turn.
    void addArc(cairo_t* cr, double t0, double sweep, bool moveFirst) const {
        const int pieces = std::max(1, static_cast<int>(std::ceil(sweep / (PI / 2) - 1e-9)));
        const double step = sweep / pieces;
        const double k = 4.0 / 3.0 * std::tan(step / 4);
        DevicePoint p = at(t0);
        if (moveFirst) {
            cairo_move_to(cr, p.x, p.y);
        } else {
            cairo_line_to(cr, p.x, p.y);
        }
        double t = t0;
        for (int i = 0; i < pieces; ++i) {
            const double u = t + step;
            const DevicePoint q = at(u);
            // Derivatives of at(): (-rx sin t, -ry cos t).
            cairo_curve_to(cr, p.x - k * rx * std::sin(t), p.y - k * ry * std::cos(t),
                           q.x + k * rx * std::sin(u), q.y + k * ry * std::cos(u), q.x, q.y);
            p = q;
            t = u;
        }
    }

    // Marks the tiles along the arc: a box around each of a row of points on
    // it, close enough together that the boxes cover the curve between them
    // with the pen's width. The points come by rotation, not a sine each.
    void markArc(Painter& painter, double t0, double sweep) const {
        if (!painter.stroking()) {
            return;
        }
        constexpr double SPACING = Surface::TILE / 2.0;
        const double radius = std::max(rx, ry);
        const int steps = std::clamp(static_cast<int>(std::ceil(radius * sweep / SPACING)), 1, 1 << 14);
        const double step = sweep / steps;
        // Half a chord, how far the curve strays from it, and a pixel to spare.
        const double reach =
            painter.halfWidth() + radius * step / 2 + radius * (1 - std::cos(step / 2)) + radius * 3e-4 + 1.0;
        const double cosStep = std::cos(step);
        const double sinStep = std::sin(step);
        double c = std::cos(t0);
        double s = std::sin(t0);
        Surface& surface = painter.surface();
        for (int i = 0; i <= steps; ++i) {
            const double x = cx + rx * c;
            const double y = cy - ry * s;
            surface.markRect(static_cast<int>(std::floor(x - reach)), static_cast<int>(std::floor(y - reach)),
                             static_cast<int>(std::ceil(x + reach)) + 1, static_cast<int>(std::ceil(y + reach)) + 1);
            const double nc = c * cosStep - s * sinStep;
            s = s * cosStep + c * sinStep;
            c = nc;
        }
    }
};

enum class ArcKind { Arc, Chord, Pie };

BOOL DrawArcFigure(ArcKind kind, HDC hdc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd,
                   int yEnd) {
    Painter painter(hdc);
    if (!painter.ok()) {
        return FALSE;
    }
    const Box box = painter.box(left, top, right, bottom);
    const EllipseShape ellipse(box);
    const double t0 = ellipse.angleToward(painter.exactPoint(xStart, yStart));
    const double t1 = ellipse.angleToward(painter.exactPoint(xEnd, yEnd));
    double sweep = t1 - t0;
    if (sweep <= 1e-12) {
        sweep += 2 * PI;  // the same ray twice: the whole ellipse
    }
    const DevicePoint centre{ellipse.cx, ellipse.cy};
    cairo_t* cr = painter.cr();
    if (kind == ArcKind::Pie) {
        cairo_move_to(cr, centre.x, centre.y);
        ellipse.addArc(cr, t0, sweep, false);
        cairo_close_path(cr);
    } else {
        ellipse.addArc(cr, t0, sweep, true);
        if (kind == ArcKind::Chord) {
            cairo_close_path(cr);
        }
    }
    painter.finish(kind != ArcKind::Arc);
    ellipse.markArc(painter, t0, sweep);
    const DevicePoint a = ellipse.at(t0);
    const DevicePoint b = ellipse.at(t0 + sweep);
    if (kind == ArcKind::Chord) {
        painter.markSegment(a, b);
    } else if (kind == ArcKind::Pie) {
        painter.markSegment(centre, a);
        painter.markSegment(centre, b);
    }
    if (kind != ArcKind::Arc) {
        painter.markFill(box);
    }
    return TRUE;
}

}  // namespace

void FillWithBrush(Surface& surface, const PixelRect& rect, HBRUSH brush) {
    const Brush* object = LookupAs<Brush>(brush, HandleKind::Brush);
    if (object == nullptr || object->hollow || rect.width <= 0 || rect.height <= 0) {
        return;
    }
    cairo_t* cr = surface.cr();
    cairo_identity_matrix(cr);
    cairo_reset_clip(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    const COLORREF color = object->color;
    cairo_set_source_rgb(cr, (color & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0, ((color >> 16) & 0xFF) / 255.0);
    cairo_new_path(cr);
    cairo_rectangle(cr, rect.x, rect.y, rect.width, rect.height);
    cairo_fill(cr);
    surface.markRect(rect.x, rect.y, rect.x + rect.width, rect.y + rect.height);
}

}  // namespace win16::gdi

using namespace win16;
using namespace win16::gdi;

DWORD MoveTo(HDC hdc, int x, int y) {
    trace::Call c("MoveTo", true);
    if (c.recording()) {
        c.args(trace::Dc(hdc), x, y);
    }
    DWORD result = 0;
    if (DeviceContext* dc = LookupDc(hdc)) {
        result = static_cast<DWORD>(MAKELONG(static_cast<WORD>(dc->posX), static_cast<WORD>(dc->posY)));
        dc->posX = x;
        dc->posY = y;
    }
    if (c.recording()) {
        c.result(static_cast<long>(result));
    }
    return result;
}

BOOL LineTo(HDC hdc, int x, int y) {
    trace::Call c("LineTo", true);
    if (c.recording()) {
        c.args(trace::Dc(hdc), x, y);
    }
    Painter painter(hdc);
    BOOL result = FALSE;
    if (painter.ok()) {
        DeviceContext& dc = painter.dc();
        const DevicePoint a = painter.point(dc.posX, dc.posY);
        const DevicePoint b = painter.point(x, y);
        cairo_move_to(painter.cr(), a.x, a.y);
        cairo_line_to(painter.cr(), b.x, b.y);
        painter.finish(false);
        painter.markSegment(a, b);
        dc.posX = x;
        dc.posY = y;
        result = TRUE;
    }
    if (c.recording()) {
        c.result(result);
    }
    return result;
}

BOOL Polyline(HDC hdc, const POINT* points, int count) {
    trace::Call c("Polyline", true);
    if (c.recording()) {
        c.args(trace::Dc(hdc));
        for (int i = 0; points != nullptr && i < count; ++i) {
            c.args(points[i].x, points[i].y);
        }
        c.args(count);
    }
    Painter painter(hdc);
    BOOL result = FALSE;
    if (painter.ok() && points != nullptr && count >= 2) {
        DevicePoint a = painter.point(points[0].x, points[0].y);
        cairo_move_to(painter.cr(), a.x, a.y);
        for (int i = 1; i < count; ++i) {
            const DevicePoint b = painter.point(points[i].x, points[i].y);
            cairo_line_to(painter.cr(), b.x, b.y);
        }
        // A polyline is never filled, whatever the brush.
        painter.finish(false);
        for (int i = 1; i < count; ++i) {
            const DevicePoint b = painter.point(points[i].x, points[i].y);
            painter.markSegment(a, b);
            a = b;
        }
        result = TRUE;
    }
    if (c.recording()) {
        c.result(result);
    }
    return result;
}

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
    trace::Call c("Rectangle", true);
    if (c.recording()) {
        c.args(trace::Dc(hdc), left, top, right, bottom);
    }
    Painter painter(hdc);
    BOOL result = FALSE;
    if (painter.ok()) {
        const Box box = painter.box(left, top, right, bottom);
        const double x0 = box.left + 0.5;
        const double y0 = box.top + 0.5;
        const double x1 = std::max(box.right - 0.5, x0);
        const double y1 = std::max(box.bottom - 0.5, y0);
        cairo_t* cr = painter.cr();
        cairo_move_to(cr, x0, y0);
        cairo_line_to(cr, x1, y0);
        cairo_line_to(cr, x1, y1);
        cairo_line_to(cr, x0, y1);
        cairo_close_path(cr);
        painter.finish(true);
        const DevicePoint corners[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
        for (int i = 0; i < 4; ++i) {
            painter.markSegment(corners[i], corners[(i + 1) % 4]);
        }
        painter.markFill(box);
        result = TRUE;
    }
    if (c.recording()) {
        c.result(result);
    }
    return result;
}

BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom) {
    trace::Call c("Ellipse", true);
    if (c.recording()) {
        c.args(trace::Dc(hdc), left, top, right, bottom);
    }
    Painter painter(hdc);
    BOOL result = FALSE;
    if (painter.ok()) {
        const Box box = painter.box(left, top, right, bottom);
        const EllipseShape ellipse(box);
        ellipse.addArc(painter.cr(), 0, 2 * std::numbers::pi, true);
        cairo_close_path(painter.cr());
        painter.finish(true);
        ellipse.markArc(painter, 0, 2 * std::numbers::pi);
        painter.markFill(box);
        result = TRUE;
    }
    if (c.recording()) {
        c.result(result);
    }
    return result;
}

namespace {

// Arc, Chord and Pie differ only in the figure they close.
BOOL TracedArcFigure(const char* name, ArcKind kind, HDC hdc, int left, int top, int right, int bottom, int xStart,
                     int yStart, int xEnd, int yEnd) {
    trace::Call c(name, true);
    if (c.recording()) {
        c.args(trace::Dc(hdc), left, top, right, bottom, xStart, yStart, xEnd, yEnd);
    }
    const BOOL result = DrawArcFigure(kind, hdc, left, top, right, bottom, xStart, yStart, xEnd, yEnd);
    c.result(result);
    return result;
}

}  // namespace

BOOL Arc(HDC hdc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd) {
    return TracedArcFigure("Arc", ArcKind::Arc, hdc, left, top, right, bottom, xStart, yStart, xEnd, yEnd);
}

BOOL Chord(HDC hdc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd) {
    return TracedArcFigure("Chord", ArcKind::Chord, hdc, left, top, right, bottom, xStart, yStart, xEnd, yEnd);
}

BOOL Pie(HDC hdc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd) {
    return TracedArcFigure("Pie", ArcKind::Pie, hdc, left, top, right, bottom, xStart, yStart, xEnd, yEnd);
}
