// The outline rule against the X server: a table of figures drawn by the
// layer's stroker into a surface and by the server as wide lines (CapRound,
// JoinRound, the same width) into a pixmap read back with XGetImage, pixel
// by pixel. The server's coordinates are pixel centres, the stroker's are
// pixel corners: a point (x, y) of the server is (x + 0.5, y + 0.5) here.
//
// Straight figures must light the same pixels. Curves are compared two ways:
// their chords (the points rounded to pixel centres) sent as lines, which
// must match too, and the server's own wide arc, whose differences are only
// reported. Prints one line a figure; exits 1 when a figure that must match
// does not, 2 without a display.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "win16/gdi/stroke.h"
#include "win16/gdi/surface.h"

namespace {

constexpr int SIZE = 320;
constexpr double PI = std::numbers::pi;

struct Figure {
    std::string name;
    int width;                 // the pen, in pixels
    std::vector<XPoint> points;  // a polyline through them
    bool mustMatch = true;
    // A wide arc instead of the polyline, when `arc` (in the server's terms).
    bool arc = false;
    int arcX = 0, arcY = 0, arcW = 0, arcH = 0, arcFrom = 0, arcSweep = 0;
};

// The chords of the ellipse in the box of the server's arc (x, y, w, h),
// within a tenth of a pixel of the curve, their ends rounded to pixels.
std::vector<XPoint> Chords(int x, int y, int w, int h, double from, double sweep) {
    const double cx = x + w / 2.0;
    const double cy = y + h / 2.0;
    const double rx = w / 2.0;
    const double ry = h / 2.0;
    const double radius = std::max(rx, ry);
    const double step = radius > 0.1 ? 2 * std::acos(1 - 0.1 / radius) : PI / 2;
    const int chords = std::max(1, static_cast<int>(std::ceil(sweep / step - 1e-9)));
    std::vector<XPoint> points;
    for (int i = 0; i <= chords; ++i) {
        const double t = from + sweep * i / chords;
        points.push_back({static_cast<short>(std::lround(cx + rx * std::cos(t))),
                          static_cast<short>(std::lround(cy - ry * std::sin(t)))});
    }
    return points;
}

std::vector<Figure> Table() {
    std::vector<Figure> table;
    const int widths[] = {1, 2, 3, 4, 5, 8, 20};
    // Segments of every slope: 24 directions and the two axes' near misses.
    for (int w : widths) {
        for (int k = 0; k < 24; ++k) {
            const double t = 2 * PI * k / 24;
            const short x1 = static_cast<short>(160 + std::lround(120 * std::cos(t)));
            const short y1 = static_cast<short>(160 - std::lround(97 * std::sin(t)));
            table.push_back({"segment w" + std::to_string(w) + " dir" + std::to_string(k), w, {{160, 160}, {x1, y1}}});
        }
        table.push_back({"segment w" + std::to_string(w) + " slope 1/100", w, {{30, 100}, {290, 103}}});
        table.push_back({"segment w" + std::to_string(w) + " slope 100", w, {{100, 30}, {103, 290}}});
        table.push_back({"dot w" + std::to_string(w), w, {{100, 100}, {100, 100}}});
        // Polylines: a sharp join, a flat one, a right angle, a closed triangle.
        table.push_back({"sharp join w" + std::to_string(w), w, {{40, 40}, {280, 60}, {40, 80}}});
        table.push_back({"flat join w" + std::to_string(w), w, {{20, 200}, {160, 190}, {300, 200}}});
        table.push_back({"rectangle w" + std::to_string(w), w, {{50, 60}, {250, 60}, {250, 240}, {50, 240}, {50, 60}}});
        table.push_back({"triangle w" + std::to_string(w), w, {{30, 290}, {160, 20}, {300, 250}, {30, 290}}});
    }
    // Ellipses and half arcs of the sizes the patterns draw, by the pens they use (1080p: 4, 4K: 8).
    const int boxes[][2] = {{2, 2}, {5, 3}, {16, 16}, {40, 90}, {150, 60}, {300, 300}};
    for (int w : {1, 4, 8}) {
        for (const auto& b : boxes) {
            const int x = (SIZE - b[0]) / 2;
            const int y = (SIZE - b[1]) / 2;
            const std::string size = std::to_string(b[0]) + "x" + std::to_string(b[1]) + " w" + std::to_string(w);
            table.push_back({"ellipse chords " + size, w, Chords(x, y, b[0], b[1], 0, 2 * PI)});
            table.push_back({"half arc chords " + size, w, Chords(x, y, b[0], b[1], PI / 2, PI)});
            Figure full{"ellipse arc " + size, w, {}, false, true, x, y, b[0], b[1], 0, 360 * 64};
            table.push_back(full);
            Figure half{"half arc arc " + size, w, {}, false, true, x, y, b[0], b[1], 90 * 64, 180 * 64};
            table.push_back(half);
        }
    }
    return table;
}

// The pixels the stroker lights for a figure, 1 where lit.
std::vector<std::uint8_t> Raster(const Figure& f) {
    win16::Surface surface(SIZE, SIZE);
    {
        win16::gdi::Stroker stroker(surface, {0, 0, SIZE, SIZE}, 0xFFFFFF, f.width / 2.0);
        std::vector<win16::gdi::StrokePoint> points;
        if (f.arc) {
            for (const XPoint& p : Chords(f.arcX, f.arcY, f.arcW, f.arcH, f.arcFrom / 64.0 * PI / 180,
                                          f.arcSweep / 64.0 * PI / 180)) {
                points.push_back({p.x + 0.5, p.y + 0.5});
            }
        } else {
            for (const XPoint& p : f.points) {
                points.push_back({p.x + 0.5, p.y + 0.5});
            }
        }
        stroker.polyline(points.data(), static_cast<int>(points.size()));
    }
    int stride = 0;
    const std::uint32_t* pixels = surface.pixels(stride);
    std::vector<std::uint8_t> lit(SIZE * SIZE);
    for (int y = 0; y < SIZE; ++y) {
        for (int x = 0; x < SIZE; ++x) {
            lit[y * SIZE + x] = (pixels[y * stride + x] & 0xFFFFFF) != 0;
        }
    }
    return lit;
}

std::vector<std::uint8_t> Server(Display* d, Pixmap pixmap, GC gc, const Figure& f) {
    XSetForeground(d, gc, 0);
    XFillRectangle(d, pixmap, gc, 0, 0, SIZE, SIZE);
    XSetForeground(d, gc, 0xFFFFFF);
    XSetLineAttributes(d, gc, static_cast<unsigned>(f.width), LineSolid, CapRound, JoinRound);
    if (f.arc) {
        XDrawArc(d, pixmap, gc, f.arcX, f.arcY, static_cast<unsigned>(f.arcW), static_cast<unsigned>(f.arcH),
                 f.arcFrom, f.arcSweep);
    } else {
        std::vector<XPoint> points = f.points;
        XDrawLines(d, pixmap, gc, points.data(), static_cast<int>(points.size()), CoordModeOrigin);
    }
    XImage* image = XGetImage(d, pixmap, 0, 0, SIZE, SIZE, AllPlanes, ZPixmap);
    std::vector<std::uint8_t> lit(SIZE * SIZE);
    for (int y = 0; y < SIZE; ++y) {
        for (int x = 0; x < SIZE; ++x) {
            lit[y * SIZE + x] = (XGetPixel(image, x, y) & 0xFFFFFF) != 0;
        }
    }
    XDestroyImage(image);
    return lit;
}

}  // namespace

int main() {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) {
        std::fprintf(stderr, "vs-x11-stroke-rule: no display\n");
        return 2;
    }
    const int screen = DefaultScreen(d);
    const Pixmap pixmap = XCreatePixmap(d, RootWindow(d, screen), SIZE, SIZE, 24);
    const GC gc = XCreateGC(d, pixmap, 0, nullptr);
    int failed = 0;
    for (const Figure& f : Table()) {
        const std::vector<std::uint8_t> ours = Raster(f);
        const std::vector<std::uint8_t> theirs = Server(d, pixmap, gc, f);
        int onlyOurs = 0;
        int onlyTheirs = 0;
        int lit = 0;
        int firstX = -1;
        int firstY = -1;
        for (int i = 0; i < SIZE * SIZE; ++i) {
            lit += theirs[i];
            if (ours[i] != theirs[i]) {
                (ours[i] ? onlyOurs : onlyTheirs) += 1;
                if (firstX < 0) {
                    firstX = i % SIZE;
                    firstY = i / SIZE;
                }
            }
        }
        const bool same = onlyOurs == 0 && onlyTheirs == 0;
        if (!same && f.mustMatch) {
            ++failed;
        }
        std::printf("%s %s: %d lit by the server, %d only by the stroker, %d only by the server", 
                    same ? "same" : (f.mustMatch ? "DIFFERS" : "differs"), f.name.c_str(), lit, onlyOurs, onlyTheirs);
        if (!same) {
            std::printf(" (first at %d,%d)", firstX, firstY);
        }
        std::printf("\n");
    }
    XFreeGC(d, gc);
    XFreePixmap(d, pixmap);
    XCloseDisplay(d);
    std::printf("%d of the figures that must match differ\n", failed);
    return failed ? 1 : 0;
}
