// Drawing through a device context: where figures land (right and bottom
// edges left out, arcs counter-clockwise), the logical-to-device mapping and
// pen widths, clipping, and the two properties the patterns rest on: a
// figure drawn again in black leaves nothing, and no changed pixel lies
// outside the tiles marked dirty.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/win16/gdi_test_support.h"
#include "win16/gdi/stroke.h"

namespace {

using gdi_test::SurfaceDc;

class GdiDraw : public SurfaceDc {
protected:
    void useWhiteOutline(int width = 0) {
        SelectObject(hdc, CreatePen(PS_SOLID, width, RGB(255, 255, 255)));
        SelectObject(hdc, GetStockObject(NULL_BRUSH));
    }
    // Any pixel lit within `r` of (x, y).
    bool litNear(int x, int y, int r = 1) {
        for (int dy = -r; dy <= r; ++dy) {
            for (int dx = -r; dx <= r; ++dx) {
                if (lit(x + dx, y + dy)) {
                    return true;
                }
            }
        }
        return false;
    }
    struct Bounds {
        int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    };
    Bounds litBounds() {
        Bounds b;
        for (int y = 0; y < surface->height(); ++y) {
            for (int x = 0; x < surface->width(); ++x) {
                if (lit(x, y)) {
                    b.left = std::min(b.left, x);
                    b.top = std::min(b.top, y);
                    b.right = std::max(b.right, x);
                    b.bottom = std::max(b.bottom, y);
                }
            }
        }
        return b;
    }
};

TEST_F(GdiDraw, RectangleCoversLeftToRightMinusOneInAnyCornerOrder) {
    const int corners[][4] = {{2, 2, 6, 5}, {6, 5, 2, 2}, {2, 5, 6, 2}, {6, 2, 2, 5}};
    for (const auto& c : corners) {
        SCOPED_TRACE(testing::Message() << c[0] << "," << c[1] << "," << c[2] << "," << c[3]);
        makeSurface(16, 16);
        SelectObject(hdc, GetStockObject(WHITE_PEN));  // width 0: one pixel
        Rectangle(hdc, c[0], c[1], c[2], c[3]);        // the default white brush fills
        const Bounds b = litBounds();
        EXPECT_EQ(b.left, 2);
        EXPECT_EQ(b.top, 2);
        EXPECT_EQ(b.right, 5);
        EXPECT_EQ(b.bottom, 4);
        EXPECT_EQ(litCount(), 4 * 3);
    }
}

TEST_F(GdiDraw, HollowBrushDrawsOutlinesOnly) {
    useWhiteOutline();
    Rectangle(hdc, 2, 2, 8, 7);
    EXPECT_TRUE(lit(2, 4));
    EXPECT_TRUE(lit(7, 4));
    EXPECT_FALSE(lit(4, 4));
    EXPECT_FALSE(lit(8, 4));
    EXPECT_EQ(litCount(), 6 + 6 + 3 + 3);

    makeSurface(64, 48);
    useWhiteOutline();
    Ellipse(hdc, 10, 10, 41, 31);
    EXPECT_FALSE(lit(25, 20));  // the centre
    const Bounds b = litBounds();
    EXPECT_EQ(b.left, 10);
    EXPECT_EQ(b.right, 40);
    EXPECT_EQ(b.top, 10);
    EXPECT_EQ(b.bottom, 30);
}

// The circle in (0, 0, 41, 41) has its centre at pixel (20, 20) and radius 20;
// the radial points pick the rays to the right (40, 20) and upwards (20, 0).
TEST_F(GdiDraw, ArcsRunCounterClockwiseFromTheFirstRayToTheSecond) {
    struct Quadrants {
        bool upperRight, upperLeft, lowerLeft, lowerRight;
    };
    const struct {
        int xs, ys, xe, ye;
        Quadrants drawn;
    } cases[] = {
        {40, 20, 20, 0, {true, false, false, false}},  // right to top: a quarter
        {20, 0, 40, 20, {false, true, true, true}},    // top to right: the other three
        {0, 20, 40, 20, {false, false, true, true}},   // left to right: the lower half
        {40, 20, 40, 20, {true, true, true, true}},    // the same ray twice: all of it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.xs << "," << c.ys << " -> " << c.xe << "," << c.ye);
        makeSurface(48, 48);
        useWhiteOutline(3);
        Arc(hdc, 0, 0, 41, 41, c.xs, c.ys, c.xe, c.ye);
        // Points at 45 degrees on the circle: 20 +- 14.
        EXPECT_EQ(litNear(34, 6), c.drawn.upperRight);
        EXPECT_EQ(litNear(6, 6), c.drawn.upperLeft);
        EXPECT_EQ(litNear(6, 34), c.drawn.lowerLeft);
        EXPECT_EQ(litNear(34, 34), c.drawn.lowerRight);
    }
}

TEST_F(GdiDraw, ChordClosesWithItsChordAndPieWithTwoRadii) {
    const struct {
        const char* name;
        std::function<void(HDC)> draw;
        bool chordMidpoint, centre, radiusMidpoint;
    } cases[] = {
        {"Arc", [](HDC dc) { Arc(dc, 0, 0, 41, 41, 40, 20, 20, 0); }, false, false, false},
        {"Chord", [](HDC dc) { Chord(dc, 0, 0, 41, 41, 40, 20, 20, 0); }, true, false, false},
        {"Pie", [](HDC dc) { Pie(dc, 0, 0, 41, 41, 40, 20, 20, 0); }, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeSurface(48, 48);
        useWhiteOutline();
        c.draw(hdc);
        EXPECT_EQ(litNear(30, 10, 0), c.chordMidpoint);
        EXPECT_EQ(lit(20, 20), c.centre);
        EXPECT_EQ(lit(30, 20), c.radiusMidpoint);
    }
}

TEST_F(GdiDraw, AnisotropicMappingScalesPositionsAndPenWidthLikeX) {
    const struct {
        int width, height, logicalPen, expectedPixels;
    } cases[] = {
        {640, 480, 20, 1},    // 1.28 pixels
        {640, 480, 0, 1},     // width 0 is one pixel
        {1920, 1080, 20, 4},  // 3.84 pixels
        {200, 1000, 100, 2},  // scaled by x (2), not by y (10)
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " pen " << c.logicalPen);
        makeSurface(c.width, c.height);
        SetMapMode(hdc, MM_ANISOTROPIC);
        SetWindowExt(hdc, 10000, 10000);
        SetViewportExt(hdc, c.width, c.height);
        SelectObject(hdc, CreatePen(PS_SOLID, c.logicalPen, RGB(255, 255, 255)));
        MoveTo(hdc, 2500, 5000);
        LineTo(hdc, 7500, 5000);  // horizontal, from a quarter to three quarters
        const Bounds b = litBounds();
        const int midY = c.height / 2;
        EXPECT_LE(b.top, midY);
        EXPECT_GE(b.bottom, midY);
        EXPECT_EQ(b.bottom - b.top + 1, c.expectedPixels);
        EXPECT_TRUE(lit(c.width / 4 + 1, midY));
        EXPECT_TRUE(lit(3 * c.width / 4 - 1, midY));
        EXPECT_FALSE(lit(c.width / 4 - c.expectedPixels - 1, midY));
    }
}

TEST_F(GdiDraw, DeviceOriginAndClipHoldDrawingInside) {
    makeSurface(64, 64);
    win16::gdi::DeleteDeviceContext(hdc);
    hdc = win16::gdi::CreateDeviceContext(surface.get(), 10, 20, {10, 20, 30, 30}, 0);
    SelectObject(hdc, GetStockObject(WHITE_PEN));
    Rectangle(hdc, 0, 0, 100, 100);  // white brush: fills all it may
    EXPECT_EQ(litCount(), 30 * 30);
    EXPECT_TRUE(lit(10, 20));
    EXPECT_TRUE(lit(39, 49));
    EXPECT_FALSE(lit(9, 20));
    EXPECT_FALSE(lit(40, 49));
    // A line outside the clip changes nothing.
    MoveTo(hdc, -5, -5);
    LineTo(hdc, -5, 40);
    EXPECT_EQ(litCount(), 30 * 30);
}

TEST_F(GdiDraw, NullPenAndHollowBrushDrawNothing) {
    SelectObject(hdc, GetStockObject(NULL_PEN));
    SelectObject(hdc, GetStockObject(NULL_BRUSH));
    Rectangle(hdc, 1, 1, 30, 30);
    Ellipse(hdc, 1, 1, 30, 30);
    Pie(hdc, 1, 1, 30, 30, 30, 15, 15, 1);
    MoveTo(hdc, 0, 0);
    LineTo(hdc, 40, 40);
    EXPECT_EQ(litCount(), 0);
    EXPECT_FALSE(surface->anyDirty());
}

// Every figure, on a screen of odd size with the patterns' logical surface
// and a three-pixel pen: drawn, each changed pixel lies in a dirty tile;
// drawn again in black, not a pixel stays.
TEST_F(GdiDraw, FiguresEraseCleanlyAndStayWithinTheirDirtyTiles) {
    const POINT zigzag[] = {{100, 9000}, {5000, 200}, {9900, 9800}, {3000, 5000}, {100, 9000}};
    const struct {
        const char* name;
        std::function<void(HDC)> draw;
    } figures[] = {
        {"line", [](HDC dc) { MoveTo(dc, 0, 0); LineTo(dc, 10000, 10000); }},
        {"polyline", [&](HDC dc) { Polyline(dc, zigzag, 5); }},
        {"rectangle", [](HDC dc) { Rectangle(dc, 8000, 700, 1500, 9300); }},
        {"ellipse", [](HDC dc) { Ellipse(dc, 100, 100, 9900, 9900); }},
        {"thin ellipse", [](HDC dc) { Ellipse(dc, 4000, 100, 4030, 9900); }},
        {"arc", [](HDC dc) { Arc(dc, 9000, 8000, 1000, 500, 9000, 8000, 9000, 500); }},
        {"chord", [](HDC dc) { Chord(dc, 2000, 3000, 7000, 9000, 2000, 3000, 0, 10000); }},
        {"pie", [](HDC dc) { Pie(dc, 500, 500, 9500, 6000, 500, 6000, 500, 500); }},
        {"degenerate", [](HDC dc) { Ellipse(dc, 0, 0, 0, 0); Pie(dc, 0, 0, 0, 0, 0, 0, 0, 0); }},
    };
    for (const auto& f : figures) {
        SCOPED_TRACE(f.name);
        makeSurface(301, 223);
        SetMapMode(hdc, MM_ANISOTROPIC);
        SetWindowExt(hdc, 10000, 10000);
        SetViewportExt(hdc, 301, 223);
        SelectObject(hdc, GetStockObject(NULL_BRUSH));
        HPEN white = CreatePen(PS_SOLID, 100, RGB(255, 255, 255));
        HPEN black = CreatePen(PS_SOLID, 100, RGB(0, 0, 0));
        SelectObject(hdc, white);
        f.draw(hdc);
        int outside = 0;
        for (int y = 0; y < surface->height(); ++y) {
            for (int x = 0; x < surface->width(); ++x) {
                outside += lit(x, y) && !surface->tileDirty(x / win16::Surface::TILE, y / win16::Surface::TILE);
            }
        }
        EXPECT_EQ(outside, 0);
        SelectObject(hdc, black);
        f.draw(hdc);
        EXPECT_EQ(litCount(), 0);
    }
}

// A display kept up to date the way the X11 backend does it: the recorded
// runs filled in their order over the last frame's picture, then the dirty
// tiles copied from the surface. Frames of outlines along the axes and
// across them, overlapping, in colours and in black, and a brush fill, must
// leave that copy equal to the surface, pixel for pixel.
TEST_F(GdiDraw, RecordedRunsAndDirtyTilesTogetherRebuildTheFrame) {
    makeSurface(200, 150);
    int stride = 0;
    std::vector<std::uint32_t> screen(200 * 150, 0xFF000000u);
    const auto present = [&] {
        for (const win16::PixelSpan& span : surface->takeSpans()) {
            for (int y = span.row; y < span.row + span.rows; ++y) {
                std::fill(&screen[y * 200 + span.x0], &screen[y * 200 + span.x1], span.argb);
            }
        }
        const std::uint32_t* pixels = surface->pixels(stride);
        for (const win16::PixelRect& r : surface->takeDirty()) {
            for (int y = r.y; y < r.y + r.height; ++y) {
                std::copy(&pixels[y * stride + r.x], &pixels[y * stride + r.x + r.width], &screen[y * 200 + r.x]);
            }
        }
        int differ = 0;
        for (int y = 0; y < 150; ++y) {
            for (int x = 0; x < 200; ++x) {
                differ += screen[y * 200 + x] != pixels[y * stride + x];
            }
        }
        return differ;
    };
    SelectObject(hdc, GetStockObject(NULL_BRUSH));
    HPEN pens[] = {CreatePen(PS_SOLID, 5, RGB(255, 0, 0)), CreatePen(PS_SOLID, 3, RGB(0, 255, 0)),
                   CreatePen(PS_SOLID, 5, RGB(0, 0, 0))};
    const std::function<void()> frames[] = {
        [&] { SelectObject(hdc, pens[0]); Rectangle(hdc, 10, 10, 120, 90); },
        // A diagonal (tiles) drawn over a rectangle (runs): the tiles' final pixels must win.
        [&] { SelectObject(hdc, pens[1]); Rectangle(hdc, 40, 30, 160, 140);
              SelectObject(hdc, pens[0]); MoveTo(hdc, 0, 0); LineTo(hdc, 199, 149); },
        [&] { SelectObject(hdc, pens[2]); Rectangle(hdc, 10, 10, 120, 90);   // erase over the others
              SelectObject(hdc, pens[0]); MoveTo(hdc, 60, 0); LineTo(hdc, 60, 149); },
        [&] { RECT r{50, 50, 90, 70}; FillRect(hdc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
              SelectObject(hdc, pens[1]); MoveTo(hdc, 0, 60); LineTo(hdc, 199, 60); },
        [&] { SelectObject(hdc, pens[2]); Rectangle(hdc, 40, 30, 160, 140); MoveTo(hdc, 0, 0); LineTo(hdc, 199, 149); },
    };
    int frame = 0;
    for (const auto& draw : frames) {
        SCOPED_TRACE(frame++);
        draw();
        EXPECT_EQ(present(), 0);
    }
}

TEST_F(GdiDraw, CurvesMarkAlongTheCurveNotTheirBox) {
    makeSurface(1920, 1080);
    SetMapMode(hdc, MM_ANISOTROPIC);
    SetWindowExt(hdc, 10000, 10000);
    SetViewportExt(hdc, 1920, 1080);
    useWhiteOutline(20);
    Ellipse(hdc, 0, 0, 10000, 10000);
    const std::size_t total = static_cast<std::size_t>(surface->tilesX()) * surface->tilesY();
    EXPECT_LT(surface->dirtyTileCount(), total / 4);
    EXPECT_FALSE(surface->tileDirty(surface->tilesX() / 2, surface->tilesY() / 2));
}


// A surface with an outline driver: the outlines, curves too, go to the
// driver as whole pixels, with the pen's width and the device context's
// clip, and nothing of them into the surface's pixels; the driver here
// strokes what it gets into a surface of its own, which must then show what
// the stroker draws without a driver. Fills go to the driver too.
class RecordingDriver : public win16::OutlineDriver {
public:
    explicit RecordingDriver(int width, int height) : drawn(width, height) {}
    bool polyline(const win16::Surface&, const win16::PixelRect& clip, const int* xy, int count, int width,
                  std::uint32_t rgb) override {
        win16::gdi::Stroker stroker(drawn, clip, rgb, width / 2.0);
        std::vector<win16::gdi::StrokePoint> points;
        for (int i = 0; i < count; ++i) {
            points.push_back({xy[2 * i] + 0.5, xy[2 * i + 1] + 0.5});
        }
        stroker.polyline(points.data(), count);
        ++polylines;
        return true;
    }
    bool fillRect(const win16::Surface&, const win16::PixelRect& rect, std::uint32_t) override {
        fills.push_back(rect);
        return true;
    }
    void surfaceGone(const win16::Surface&) override { ++gone; }

    win16::Surface drawn;
    int polylines = 0;
    std::vector<win16::PixelRect> fills;
    int gone = 0;
};

TEST_F(GdiDraw, AnOutlineDriverDrawsTheOutlinesAsTheStrokerWould) {
    const struct {
        const char* name;
        std::function<void(HDC)> draw;
    } figures[] = {
        {"line", [](HDC dc) { MoveTo(dc, 3, 4), LineTo(dc, 50, 30); }},
        {"dot", [](HDC dc) { MoveTo(dc, 20, 20), LineTo(dc, 20, 20); }},
        {"polyline", [](HDC dc) {
             const POINT p[] = {{5, 40}, {30, 2}, {60, 44}, {5, 40}};
             Polyline(dc, p, 4);
         }},
        {"rectangle", [](HDC dc) { Rectangle(dc, 50, 40, 8, 6); }},
        {"ellipse", [](HDC dc) { Ellipse(dc, 4, 4, 60, 44); }},
        {"small ellipse", [](HDC dc) { Ellipse(dc, 20, 20, 23, 22); }},
        {"arc", [](HDC dc) { Arc(dc, 4, 4, 60, 44, 60, 4, 4, 30); }},
        {"chord", [](HDC dc) { Chord(dc, 4, 4, 60, 44, 4, 4, 0, 10000); }},
        {"pie", [](HDC dc) { Pie(dc, 5, 3, 59, 45, 0, 44, 60, 4); }},
    };
    for (int width : {1, 4, 5}) {
        for (const auto& f : figures) {
            SCOPED_TRACE(testing::Message() << f.name << " w" << width);
            // Through a device context whose origin and clip are not the surface's.
            const auto drawWith = [&](win16::Surface& target) {
                const HDC dc = win16::gdi::CreateDeviceContext(&target, 2, 1, {1, 1, 60, 40}, 0);
                SelectObject(dc, CreatePen(PS_SOLID, width, RGB(255, 255, 255)));
                SelectObject(dc, GetStockObject(NULL_BRUSH));
                f.draw(dc);
                win16::gdi::DeleteDeviceContext(dc);
            };
            win16::Surface plain(64, 48);
            drawWith(plain);
            win16::Surface driven(64, 48);
            RecordingDriver driver(64, 48);
            driven.setOutlineDriver(&driver);
            drawWith(driven);
            int stride = 0;
            const std::uint32_t* want = plain.pixels(stride);
            const std::uint32_t* own = driven.pixels(stride);
            const std::uint32_t* got = driver.drawn.pixels(stride);
            int differ = 0;
            int ownLit = 0;
            int lit = 0;
            for (int y = 0; y < 48; ++y) {
                for (int x = 0; x < 64; ++x) {
                    const std::uint32_t w = want[y * stride + x];
                    lit += w != 0xFF000000u;
                    differ += got[y * stride + x] != w;
                    ownLit += own[y * stride + x] != 0xFF000000u;
                }
            }
            EXPECT_GT(lit, 0);
            EXPECT_EQ(differ, 0);
            EXPECT_EQ(ownLit, 0) << "drawn twice";
            EXPECT_GT(driver.polylines, 0);
            driven.setOutlineDriver(nullptr);
        }
    }
}

TEST_F(GdiDraw, AnOutlineDriverTakesTheFillsAndHearsOfTheSurfacesEnd) {
    RecordingDriver driver(64, 48);
    {
        win16::Surface driven(64, 48);
        driven.setOutlineDriver(&driver);
        win16::gdi::FillWithBrush(driven, {-5, 10, 100, 20}, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        ASSERT_EQ(driver.fills.size(), 1u);
        EXPECT_EQ(driver.fills[0].x, 0);  // within the surface
        EXPECT_EQ(driver.fills[0].width, 64);
        EXPECT_EQ(driver.fills[0].y, 10);
        EXPECT_EQ(driver.fills[0].height, 20);
        EXPECT_EQ(driven.dirtyTileCount(), 0u);
    }
    EXPECT_EQ(driver.gone, 1);
}

// A driver that holds the whole picture: the surface makes no pixels while
// only outlines and plain fills come, and the first figure the driver does
// not draw (a filled one) makes them, with the driver's picture drawn in
// first and the figure over it; the stroker draws from then on.
class HoldingDriver : public RecordingDriver {
public:
    using RecordingDriver::RecordingDriver;
    bool holdsPicture(const win16::Surface& surface) const override { return &surface == held; }
    void handBack(win16::Surface& surface) override {
        ++handedBack;
        held = nullptr;
        surface.setOutlineDriver(nullptr);
        int stride = 0;
        surface.pixels(stride)[0] = 0xFF00FF00u;  // the picture it held
        surface.pixelsChanged();
    }
    const win16::Surface* held = nullptr;
    int handedBack = 0;
};

TEST_F(GdiDraw, ADriverHoldingThePictureGetsEverythingUntilAFigureItCannotDraw) {
    win16::Surface surface(64, 48);
    HoldingDriver driver(64, 48);
    driver.held = &surface;
    surface.setOutlineDriver(&driver);
    const HDC dc = win16::gdi::CreateDeviceContext(&surface, 0, 0, {0, 0, 64, 48}, 0);
    win16::gdi::FillWithBrush(surface, {0, 0, 64, 48}, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    SelectObject(dc, CreatePen(PS_SOLID, 3, RGB(255, 255, 255)));
    SelectObject(dc, GetStockObject(NULL_BRUSH));
    Ellipse(dc, 4, 4, 60, 44);
    MoveTo(dc, 1, 1);
    LineTo(dc, 40, 30);
    EXPECT_EQ(driver.fills.size(), 1u);
    EXPECT_EQ(driver.polylines, 2);
    EXPECT_FALSE(surface.hasPixels());
    EXPECT_EQ(surface.dirtyTileCount(), 0u);

    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    Rectangle(dc, 10, 10, 20, 20);
    EXPECT_EQ(driver.handedBack, 1);
    int stride = 0;
    const std::uint32_t* pixels = surface.pixels(stride);
    EXPECT_EQ(pixels[0], 0xFF00FF00u) << "the held picture is under the figure";
    EXPECT_EQ(pixels[15 * stride + 15] & 0xFFFFFFu, 0xFFFFFFu);
    MoveTo(dc, 1, 40);
    LineTo(dc, 60, 40);
    EXPECT_EQ(driver.polylines, 2) << "the stroker draws once the pixels are back";
    EXPECT_EQ(pixels[40 * stride + 30] & 0xFFFFFFu, 0xFFFFFFu);
    win16::gdi::DeleteDeviceContext(dc);
}

}  // namespace
