// The drawing calls: lines, rectangles, ellipses and the elliptic arc, chord
// and pie. Outlines are drawn by the stroker straight into the pixels, every
// segment with round ends, and mark exactly the tiles they change; curves are
// first cut into chords no further than a quarter of a pixel from the curve,
// their ends then put on the nearest pixel centres, so that a curve is a
// polyline of whole pixels like the straight figures. Fills go through cairo.
// On a surface that a backend draws on itself (an OutlineDriver, surface.h)
// the outlines and the plain fills go to it instead, by the same rule: the X
// server's wide lines light exactly the stroker's pixels for whole-pixel
// points, and measured, it draws them for no more than their rows cost as
// pixels put (for less at 4K). Nothing is antialiased, so that drawing a figure again in black
// removes every pixel of it.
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
#include <vector>

#include "win16/gdi/gdi_internal.h"
#include "win16/gdi/objects.h"
#include "win16/gdi/stroke.h"
#include "win16/trace.h"
#include "win16/windows.h"

namespace win16::gdi {
namespace {

constexpr double PI = std::numbers::pi;
// How far a chord may stray from the curve it stands for, in pixels, before
// its ends go to pixel centres (up to 0.71 further).
constexpr double CURVE_TOLERANCE = 0.25;
constexpr int MOST_CHORDS = 1 << 14;

using DevicePoint = StrokePoint;

struct Box {
    int left;  // surface pixels, left <= right, top <= bottom; right and bottom excluded
    int top;
    int right;
    int bottom;
};

// One drawing call's view of a device context: the mapping, the pen and the
// brush resolved once.
class Painter {
public:
    explicit Painter(HDC hdc) : dc_(LookupDc(hdc)) {
        if (dc_ == nullptr || dc_->surface == nullptr) {
            dc_ = nullptr;
            return;
        }
        surface_ = dc_->surface;
        const Pen* pen = LookupAs<Pen>(dc_->pen, HandleKind::Pen);
        if (pen != nullptr && pen->style != PS_NULL) {
            stroke_ = true;
            penColor_ = pen->color;
            // A pen's width is in logical units along x.
            penWidth_ = std::max(std::abs(DeviceX(*dc_, pen->width)), 1);
        }
        const Brush* brush = LookupAs<Brush>(dc_->brush, HandleKind::Brush);
        if (brush != nullptr && !brush->hollow) {
            fill_ = true;
            brushColor_ = brush->color;
        }
    }

    bool ok() const { return dc_ != nullptr; }
    DeviceContext& dc() { return *dc_; }

    // The centre of the pixel that a logical point maps onto.
    DevicePoint point(int x, int y) const {
        return {dc_->originX + DeviceX(*dc_, x) + 0.5, dc_->originY + DeviceY(*dc_, y) + 0.5};
    }
    // The same mapping without rounding, for the radial points of the arcs.
    DevicePoint exactPoint(int x, int y) const {
        return {dc_->originX + ExactDeviceX(*dc_, x) + 0.5, dc_->originY + ExactDeviceY(*dc_, y) + 0.5};
    }
    Box box(int left, int top, int right, int bottom) const {
        PixelRect r = SurfaceBox(*dc_, left, top, right, bottom);
        return {r.x, r.y, r.x + r.width, r.y + r.height};
    }

    // The outline through `points` (pixel centres): filled first when
    // `closed` and the brush is not hollow (inside `fillBox`, the tiles it
    // marks), then stroked when the pen is not null, closing it when
    // `closed`. It goes to the surface's outline driver when it has one and
    // nothing fills it.
    void figure(const std::vector<DevicePoint>& points, bool closed, const Box& fillBox) {
        if (points.empty()) {
            return;
        }
        if (fill_ && closed) {
            fill(points, fillBox);
        }
        if (stroke_ && byDriver(points, closed)) {
            return;
        }
        if (stroke_) {
            Stroker stroker(*surface_, dc_->clip, penColor_, penWidth_ / 2.0);
            stroker.polyline(points.data(), static_cast<int>(points.size()));
            if (closed && points.size() > 2) {
                stroker.segment(points.back(), points.front());
            }
        }
    }

private:
    bool byDriver(const std::vector<DevicePoint>& points, bool closed) {
        OutlineDriver* driver = surface_->outlineDriver();
        if (driver == nullptr || (fill_ && closed)) {
            return false;  // a filled figure stays in the pixels
        }
        // The stroker's clip: the device context's, within the surface.
        const int x0 = std::max(dc_->clip.x, 0);
        const int y0 = std::max(dc_->clip.y, 0);
        const int x1 = std::min(dc_->clip.x + dc_->clip.width, surface_->width());
        const int y1 = std::min(dc_->clip.y + dc_->clip.height, surface_->height());
        if (x0 >= x1 || y0 >= y1) {
            return true;  // nothing shows
        }
        std::vector<int>& xy = driverPoints_;
        xy.clear();
        for (const DevicePoint& p : points) {
            xy.push_back(static_cast<int>(std::floor(p.x)));
            xy.push_back(static_cast<int>(std::floor(p.y)));
        }
        if (closed && points.size() > 2 && (xy[0] != xy[xy.size() - 2] || xy[1] != xy.back())) {
            xy.push_back(xy[0]);
            xy.push_back(xy[1]);
        }
        return driver->polyline(*surface_, PixelRect{x0, y0, x1 - x0, y1 - y0}, xy.data(),
                                static_cast<int>(xy.size() / 2), penWidth_, penColor_);
    }

    void fill(const std::vector<DevicePoint>& points, const Box& box) {
        const PixelRect& clip = dc_->clip;
        cairo_t* cr = BeginDrawing(*surface_, clip);
        cairo_move_to(cr, points[0].x, points[0].y);
        for (std::size_t i = 1; i < points.size(); ++i) {
            cairo_line_to(cr, points[i].x, points[i].y);
        }
        cairo_close_path(cr);
        SetSourceColor(cr, brushColor_);
        cairo_fill(cr);
        surface_->markRect(std::max(box.left, clip.x), std::max(box.top, clip.y),
                           std::min(box.right, clip.x + clip.width), std::min(box.bottom, clip.y + clip.height));
    }

    DeviceContext* dc_;
    Surface* surface_ = nullptr;
    bool stroke_ = false;
    bool fill_ = false;
    int penWidth_ = 1;
    COLORREF penColor_ = 0;
    COLORREF brushColor_ = 0;
    static inline std::vector<int> driverPoints_;
};

// The points of one figure, reused from call to call.
std::vector<DevicePoint>& FigurePoints() {
    static std::vector<DevicePoint> points;
    points.clear();
    return points;
}

// Moves the points on to the centres of the pixels they lie in, leaving out
// a point that lands where the one before it did.
void OntoPixelCentres(std::vector<DevicePoint>& points) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const DevicePoint p{std::floor(points[i].x) + 0.5, std::floor(points[i].y) + 0.5};
        if (kept > 0 && points[kept - 1].x == p.x && points[kept - 1].y == p.y) {
            continue;
        }
        points[kept++] = p;
    }
    points.resize(kept);
}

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

    // Appends the arc from t0 over `sweep` (positive) as the ends of chords
    // that stray at most CURVE_TOLERANCE from it. The points come by
    // rotation, not a sine each; the last is placed exactly.
    void addArc(std::vector<DevicePoint>& points, double t0, double sweep) const {
        const double radius = std::max(rx, ry);
        const double step = radius > CURVE_TOLERANCE ? 2 * std::acos(1 - CURVE_TOLERANCE / radius) : PI / 2;
        const int chords = std::clamp(static_cast<int>(std::ceil(sweep / step - 1e-9)), 1, MOST_CHORDS);
        const double cosStep = std::cos(sweep / chords);
        const double sinStep = std::sin(sweep / chords);
        double c = std::cos(t0);
        double s = std::sin(t0);
        for (int i = 0; i < chords; ++i) {
            points.push_back({cx + rx * c, cy - ry * s});
            const double nc = c * cosStep - s * sinStep;
            s = s * cosStep + c * sinStep;
            c = nc;
        }
        points.push_back(at(t0 + sweep));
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
    std::vector<DevicePoint>& points = FigurePoints();
    if (kind == ArcKind::Pie) {
        points.push_back({ellipse.cx, ellipse.cy});
    }
    ellipse.addArc(points, t0, sweep);
    OntoPixelCentres(points);
    painter.figure(points, kind != ArcKind::Arc, box);
    return TRUE;
}

}  // namespace

void FillWithBrush(Surface& surface, const PixelRect& rect, HBRUSH brush) {
    const Brush* object = LookupAs<Brush>(brush, HandleKind::Brush);
    if (object == nullptr || object->hollow || rect.width <= 0 || rect.height <= 0) {
        return;
    }
    const int x0 = std::max(rect.x, 0);
    const int y0 = std::max(rect.y, 0);
    const int x1 = std::min(rect.x + rect.width, surface.width());
    const int y1 = std::min(rect.y + rect.height, surface.height());
    // A driver fills at once, in order with the outlines; the pixels, where
    // the surface has its own beside the driver's, get the fill too, unmarked.
    OutlineDriver* driver = surface.outlineDriver();
    const bool driven = driver != nullptr && x0 < x1 && y0 < y1 &&
                        driver->fillRect(surface, PixelRect{x0, y0, x1 - x0, y1 - y0}, object->color);
    if (driver != nullptr && driver->holdsPicture(surface)) {
        return;  // the driver's picture is all there is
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
    if (!driven) {
        surface.markRect(rect.x, rect.y, rect.x + rect.width, rect.y + rect.height);
    }
}

}  // namespace win16::gdi

using namespace win16;
using namespace win16::gdi;

DWORD MoveTo(HDC hdc, int x, int y) {
    trace::Call c("MoveTo", true);
    c.args(trace::Dc(hdc), x, y);
    DWORD result = 0;
    if (DeviceContext* dc = LookupDc(hdc)) {
        result = static_cast<DWORD>(MAKELONG(static_cast<WORD>(dc->posX), static_cast<WORD>(dc->posY)));
        dc->posX = x;
        dc->posY = y;
    }
    return c.result(result);
}

BOOL LineTo(HDC hdc, int x, int y) {
    trace::Call c("LineTo", true);
    c.args(trace::Dc(hdc), x, y);
    Painter painter(hdc);
    BOOL result = FALSE;
    if (painter.ok()) {
        DeviceContext& dc = painter.dc();
        std::vector<DevicePoint>& points = FigurePoints();
        points.push_back(painter.point(dc.posX, dc.posY));
        points.push_back(painter.point(x, y));
        painter.figure(points, false, {});
        dc.posX = x;
        dc.posY = y;
        result = TRUE;
    }
    return c.result(result);
}

BOOL Polyline(HDC hdc, const POINT* points, int count) {
    trace::Call c("Polyline", true);
    c.args(trace::Dc(hdc), trace::Coordinates(points, count), count);
    Painter painter(hdc);
    BOOL result = FALSE;
    if (painter.ok() && points != nullptr && count >= 2) {
        std::vector<DevicePoint>& figure = FigurePoints();
        for (int i = 0; i < count; ++i) {
            figure.push_back(painter.point(points[i].x, points[i].y));
        }
        // A polyline is never filled, whatever the brush.
        painter.figure(figure, false, {});
        result = TRUE;
    }
    return c.result(result);
}

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
    trace::Call c("Rectangle", true);
    c.args(trace::Dc(hdc), left, top, right, bottom);
    Painter painter(hdc);
    BOOL result = FALSE;
    if (painter.ok()) {
        const Box box = painter.box(left, top, right, bottom);
        const double x0 = box.left + 0.5;
        const double y0 = box.top + 0.5;
        const double x1 = std::max(box.right - 0.5, x0);
        const double y1 = std::max(box.bottom - 0.5, y0);
        std::vector<DevicePoint>& corners = FigurePoints();
        corners.insert(corners.end(), {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
        painter.figure(corners, true, box);
        result = TRUE;
    }
    return c.result(result);
}

BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom) {
    trace::Call c("Ellipse", true);
    c.args(trace::Dc(hdc), left, top, right, bottom);
    Painter painter(hdc);
    BOOL result = FALSE;
    if (painter.ok()) {
        const Box box = painter.box(left, top, right, bottom);
        const EllipseShape ellipse(box);
        std::vector<DevicePoint>& points = FigurePoints();
        ellipse.addArc(points, 0, 2 * PI);
        OntoPixelCentres(points);
        painter.figure(points, true, box);
        result = TRUE;
    }
    return c.result(result);
}

namespace {

// Arc, Chord and Pie differ only in the figure they close.
BOOL TracedArcFigure(const char* name, ArcKind kind, HDC hdc, int left, int top, int right, int bottom, int xStart,
                     int yStart, int xEnd, int yEnd) {
    trace::Call c(name, true);
    c.args(trace::Dc(hdc), left, top, right, bottom, xStart, yStart, xEnd, yEnd);
    const BOOL result = DrawArcFigure(kind, hdc, left, top, right, bottom, xStart, yStart, xEnd, yEnd);
    return c.result(result);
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
