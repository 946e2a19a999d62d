// The surface's dirty tiles and the stroker that marks them: an outline marks
// the tiles its pixels fall in, not its box, and the runs handed to a backend
// cover exactly the marked tiles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "win16/gdi/stroke.h"
#include "win16/gdi/surface.h"

using win16::PixelRect;
using win16::Surface;
using win16::gdi::Stroker;

namespace {

constexpr int T = Surface::TILE;

TEST(GdiSurface, StartsOpaqueBlackAndClean) {
    Surface s(T + 2, T);
    EXPECT_EQ(s.tilesX(), 2);
    EXPECT_EQ(s.tilesY(), 1);
    EXPECT_FALSE(s.anyDirty());
    cairo_surface_flush(s.image());
    const auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s.image()));
    EXPECT_EQ(row[0], 0xFF000000u);
    EXPECT_EQ(row[T + 1], 0xFF000000u);
}

// The tiles holding a lit pixel (any non-black one), and the marked tiles, must be the same set.
void ExpectMarksAreExact(Surface& s) {
    int stride = 0;
    const std::uint32_t* pixels = s.pixels(stride);
    std::vector<bool> lit(static_cast<std::size_t>(s.tilesX()) * s.tilesY(), false);
    for (int y = 0; y < s.height(); ++y) {
        for (int x = 0; x < s.width(); ++x) {
            if (pixels[y * stride + x] != 0xFF000000u) {
                lit[(y / T) * s.tilesX() + x / T] = true;
            }
        }
    }
    for (int ty = 0; ty < s.tilesY(); ++ty) {
        for (int tx = 0; tx < s.tilesX(); ++tx) {
            EXPECT_EQ(s.tileDirty(tx, ty), lit[ty * s.tilesX() + tx]) << "tile " << tx << "," << ty;
        }
    }
}

TEST(GdiSurface, StrokedSegmentsMarkExactlyTheTilesTheyLight) {
    const struct {
        const char* name;
        double x0, y0, x1, y1, halfWidth;
    } cases[] = {
        {"diagonal across the screen", 0.5, 0.5, 1919.5, 1079.5, 2},
        {"steep and wide", 700.25, 3.5, 760.75, 1070.5, 8},
        {"flat on a tile boundary", 10.5, 8.0 * T - 0.5, 300.5, 8.0 * T - 0.5, 1.5},
        {"a dot", 333.5, 444.5, 333.5, 444.5, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Surface s(1920, 1080);
        {
            Stroker stroker(s, PixelRect{0, 0, 1920, 1080}, 0xFFFFFF, c.halfWidth);
            stroker.segment({c.x0, c.y0}, {c.x1, c.y1});
        }
        EXPECT_TRUE(s.anyDirty());
        ExpectMarksAreExact(s);
    }
    // A line across the screen lights a thin band of tiles, not its box.
    Surface s(1920, 1080);
    Stroker(s, PixelRect{0, 0, 1920, 1080}, 0xFFFFFF, 2).segment({0.5, 0.5}, {1919.5, 1079.5});
    EXPECT_LT(s.dirtyTileCount(), 4u * static_cast<std::size_t>(s.tilesX()));
}

// Pixel centres inside the capsule, the right and lower boundaries left out:
// a pen of width w over a horizontal or vertical line covers w rows or columns.
TEST(GdiSurface, StrokeCoversThePenWidthAndRoundsItsEnds) {
    Surface s(64, 64);
    {
        Stroker stroker(s, PixelRect{0, 0, 64, 64}, 0x0000FF, 2);  // red, width 4
        stroker.segment({10.5, 20.5}, {40.5, 20.5});
        stroker.segment({50.5, 10.5}, {50.5, 40.5});
    }
    int stride = 0;
    const std::uint32_t* p = s.pixels(stride);
    auto lit = [&](int x, int y) { return p[y * stride + x] == 0xFFFF0000u; };
    for (int y = 17; y <= 23; ++y) {
        EXPECT_EQ(lit(25, y), y >= 18 && y <= 21) << y;  // 4 rows
    }
    for (int x = 47; x <= 53; ++x) {
        EXPECT_EQ(lit(x, 25), x >= 48 && x <= 51) << x;  // 4 columns
    }
    // The round ends reach half the width past the end points (columns 8 to
    // 41 on the centre row: 30 + 4), but not into the corners.
    EXPECT_TRUE(lit(8, 20));
    EXPECT_TRUE(lit(41, 20));
    EXPECT_FALSE(lit(7, 20));
    EXPECT_FALSE(lit(42, 20));
    EXPECT_FALSE(lit(41, 18));
    EXPECT_FALSE(lit(9, 18));
}

// Centres on the boundary, as the X protocol's wide lines take them: lit
// where the inside lies to the right or, at a level point, below. An even
// pen puts centres on the very top, bottom, left and right of its round ends.
TEST(GdiSurface, StrokeBoundaryCentresFollowTheWideLineRule) {
    const struct {
        const char* where;
        double x0, y0, x1, y1;
        int x, y;
        bool lit;
    } cases[] = {
        {"top of a dot", 20.5, 20.5, 20.5, 20.5, 20, 18, true},
        {"bottom of a dot", 20.5, 20.5, 20.5, 20.5, 20, 22, false},
        {"left of a dot", 20.5, 20.5, 20.5, 20.5, 18, 20, true},
        {"right of a dot", 20.5, 20.5, 20.5, 20.5, 22, 20, false},
        {"top of the right end, left to right", 10.5, 20.5, 40.5, 20.5, 40, 18, true},
        {"top of the right end, right to left", 40.5, 20.5, 10.5, 20.5, 40, 18, true},
        {"past the top of the right end", 40.5, 20.5, 10.5, 20.5, 41, 18, false},
        {"bottom edge", 10.5, 20.5, 40.5, 20.5, 25, 22, false},
        {"top of the lower end of a slope", 10.5, 10.5, 30.5, 40.5, 30, 38, true},
    };
    for (const auto& c : cases) {
        Surface s(64, 64);
        Stroker(s, PixelRect{0, 0, 64, 64}, 0xFFFFFF, 2).segment({c.x0, c.y0}, {c.x1, c.y1});
        int stride = 0;
        const std::uint32_t* p = s.pixels(stride);
        EXPECT_EQ(p[c.y * stride + c.x] != 0xFF000000u, c.lit) << c.where;
    }
}

// Against the definition: a pixel is lit when its centre lies within half
// the width of the segment. Only centres that lie on the boundary itself,
// to rounding, may go either way.
TEST(GdiSurface, StrokeLightsThePixelsWithinHalfTheWidthOfTheSegment) {
    const struct {
        double x0, y0, x1, y1, halfWidth;
    } cases[] = {
        {10.5, 10.5, 50.5, 20.5, 2},     // shallow
        {30.3, 5.7, 33.9, 58.2, 3.5},    // steep, off the pixel centres
        {60.5, 10.5, 12.5, 50.5, 4},     // right to left, upwards in y order
        {20.5, 30.5, 20.5, 30.5, 5},     // a dot
        {5.5, 40.5, 58.5, 40.5, 0.5},    // one pixel wide, flat
        {40.5, 2.5, 40.5, 60.5, 1},      // vertical
        {8.25, 8.75, 9.0, 9.5, 6},       // shorter than the pen is wide
        {20.5, 30.2, 20.5, 30.4, 2},     // down a column between two row centres
        {10.5, 50.5, 10.5, 60.5, 2.5},   // down a column, its ends on row centres
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " to " << c.x1 << "," << c.y1 << " h " << c.halfWidth);
        Surface s(64, 64);
        Stroker(s, PixelRect{0, 0, 64, 64}, 0xFFFFFF, c.halfWidth).segment({c.x0, c.y0}, {c.x1, c.y1});
        int stride = 0;
        const std::uint32_t* p = s.pixels(stride);
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x) {
                const double px = x + 0.5, py = y + 0.5;
                const double dx = c.x1 - c.x0, dy = c.y1 - c.y0;
                const double len2 = dx * dx + dy * dy;
                const double t = len2 > 0 ? std::clamp(((px - c.x0) * dx + (py - c.y0) * dy) / len2, 0.0, 1.0) : 0.0;
                const double distance = std::hypot(px - (c.x0 + t * dx), py - (c.y0 + t * dy));
                if (std::fabs(distance - c.halfWidth) < 1e-6) {
                    continue;
                }
                EXPECT_EQ(p[y * stride + x] != 0xFF000000u, distance < c.halfWidth) << x << "," << y;
            }
        }
    }
}

TEST(GdiSurface, StrokesStayInsideTheClip) {
    Surface s(64, 64);
    Stroker stroker(s, PixelRect{16, 16, 16, 16}, 0xFFFFFF, 3);
    stroker.segment({-1000.5, 20.5}, {1000.5, 20.5});  // crosses the whole surface
    stroker.segment({-5e9, -5e9}, {5e9, 5e9});         // far outside the pixels' range
    stroker.segment({0, 0}, {std::nan(""), 3});
    int stride = 0;
    const std::uint32_t* p = s.pixels(stride);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            if (p[y * stride + x] != 0xFF000000u) {
                EXPECT_TRUE(x >= 16 && x < 32 && y >= 16 && y < 32) << x << "," << y;
            }
        }
    }
    EXPECT_TRUE(s.tileDirty(16 / T, 20 / T));
    EXPECT_FALSE(s.tileDirty(0, 20 / T));
}

TEST(GdiSurface, OffSurfaceMarksAreClipped) {
    Surface s(64, 64);
    s.markRect(-100, -100, -1, 10);
    s.markRect(64, 0, 100, 64);
    EXPECT_FALSE(s.anyDirty());
    s.markRect(-1000, 40, 1000, 41);  // crosses the whole surface
    EXPECT_EQ(s.dirtyTileCount(), static_cast<std::size_t>(64 / T));
}

TEST(GdiSurface, TakeDirtyGivesRowRunsClippedToTheSurfaceAndClears) {
    Surface s(3 * T + 4, 2 * T + 6);  // 4 x 3 tiles, the last column and row partial
    s.markRect(0, 0, 1, 1);                          // tile (0,0)
    s.markRect(T + 1, 2, T + 2, 3);                  // tile (1,0)
    s.markRect(3 * T + 3, 2, 3 * T + 4, 3);          // tile (3,0): a second run in row 0
    s.markRect(3 * T, 2 * T + 5, 3 * T + 4, 2 * T + 6);  // tile (3,2)
    const auto& runs = s.takeDirty();
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].x, 0);
    EXPECT_EQ(runs[0].y, 0);
    EXPECT_EQ(runs[0].width, 2 * T);
    EXPECT_EQ(runs[0].height, T);
    EXPECT_EQ(runs[1].x, 3 * T);
    EXPECT_EQ(runs[1].width, 4);
    EXPECT_EQ(runs[2].y, 2 * T);
    EXPECT_EQ(runs[2].height, 6);
    EXPECT_FALSE(s.anyDirty());
    EXPECT_TRUE(s.takeDirty().empty());

    s.markAll();
    const auto& all = s.takeDirty();
    ASSERT_EQ(all.size(), 3u);  // one run per tile row
    EXPECT_EQ(all[0].width, 3 * T + 4);
    EXPECT_TRUE(s.takeDirty().empty());
}

// A backend may hand the surface memory the display reads: the picture moves
// there and back, and drawing lands in whichever memory is in use.
TEST(GdiSurface, DrawsIntoHandedMemoryAndBack) {
    Surface s(8, 4);
    cairo_set_source_rgb(s.cr(), 1, 0, 0);
    cairo_rectangle(s.cr(), 0, 0, 2, 1);
    cairo_fill(s.cr());
    std::vector<std::uint32_t> shared(10 * 4, 0);  // a wider stride than the surface needs
    auto* bytes = reinterpret_cast<unsigned char*>(shared.data());
    ASSERT_GT(s.ownBytes(), 0u);
    s.usePixels(bytes, 10 * 4);
    ASSERT_TRUE(s.drawsInto(bytes));
    EXPECT_EQ(s.ownBytes(), 0u);  // one picture, not two: its own memory went
    EXPECT_EQ(shared[0], 0xFFFF0000u);  // the picture came along
    EXPECT_EQ(shared[2], 0xFF000000u);
    cairo_set_source_rgb(s.cr(), 0, 0, 1);
    cairo_rectangle(s.cr(), 0, 1, 1, 1);
    cairo_fill(s.cr());
    cairo_surface_flush(s.image());
    EXPECT_EQ(shared[10], 0xFF0000FFu);  // second row, at the handed stride
    s.leavePixels(bytes);
    EXPECT_FALSE(s.drawsInto(bytes));
    shared.assign(shared.size(), 0);  // the handed memory may go now
    cairo_surface_flush(s.image());
    const auto* own = cairo_image_surface_get_data(s.image());
    const int stride = cairo_image_surface_get_stride(s.image());
    EXPECT_EQ(reinterpret_cast<const std::uint32_t*>(own)[0], 0xFFFF0000u);
    EXPECT_EQ(reinterpret_cast<const std::uint32_t*>(own + stride)[0], 0xFF0000FFu);
    EXPECT_GT(s.ownBytes(), 0u);
}

// A surface holds no image until something asks for one, so a backend can
// hand a new one its memory first; the picture there is the fresh black one.
// Leaving memory whose picture need not survive copies nothing and holds nothing.
TEST(GdiSurface, HandedMemoryBeforeTheFirstDrawingAndLeftWithoutThePicture) {
    Surface s(6, 3);
    EXPECT_EQ(s.ownBytes(), 0u);
    std::vector<std::uint32_t> shared(7 * 3, 0x12345678u);  // what the memory held before
    auto* bytes = reinterpret_cast<unsigned char*>(shared.data());
    s.usePixels(bytes, 7 * 4);
    EXPECT_EQ(s.ownBytes(), 0u);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 6; ++x) {
            EXPECT_EQ(shared[y * 7 + x], 0xFF000000u) << x << "," << y;
        }
        EXPECT_EQ(shared[y * 7 + 6], 0x12345678u);  // past the width: not the surface's
    }
    cairo_set_source_rgb(s.cr(), 1, 1, 1);
    cairo_paint(s.cr());
    cairo_surface_flush(s.image());
    EXPECT_EQ(shared[0], 0xFFFFFFFFu);

    s.leavePixels(bytes, false);
    EXPECT_FALSE(s.drawsInto(bytes));
    EXPECT_EQ(s.ownBytes(), 0u);
    cairo_surface_flush(s.image());  // asked for again: fresh black
    EXPECT_EQ(reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s.image()))[0], 0xFF000000u);
    EXPECT_GT(s.ownBytes(), 0u);
}

}  // namespace
