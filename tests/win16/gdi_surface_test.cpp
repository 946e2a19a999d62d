// The surface's dirty tiles: segments mark the tiles along them, not their
// box, and the runs handed to a backend cover exactly the marked tiles.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "win16/gdi/surface.h"

using win16::Surface;

namespace {

constexpr int T = Surface::TILE;

TEST(GdiSurface, StartsOpaqueBlackAndClean) {
    Surface s(50, 40);
    EXPECT_EQ(s.tilesX(), 2);
    EXPECT_EQ(s.tilesY(), 2);
    EXPECT_FALSE(s.anyDirty());
    cairo_surface_flush(s.image());
    const auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s.image()));
    EXPECT_EQ(row[0], 0xFF000000u);
    EXPECT_EQ(row[49], 0xFF000000u);
}

TEST(GdiSurface, DiagonalSegmentMarksTilesAlongItOnly) {
    Surface s(1920, 1080);
    s.markSegment(0.5, 0.5, 1919.5, 1079.5, 3);
    // Every tile that a point of the line falls in is marked...
    for (int i = 0; i <= 1000; ++i) {
        const double x = 0.5 + 1919.0 * i / 1000;
        const double y = 0.5 + 1079.0 * i / 1000;
        EXPECT_TRUE(s.tileDirty(static_cast<int>(x) / T, static_cast<int>(y) / T)) << x << "," << y;
    }
    // ...and only a thin band of them: the box would be all 60 x 34 tiles.
    EXPECT_LT(s.dirtyTileCount(), 4u * 60);
    EXPECT_FALSE(s.tileDirty(59, 0));
    EXPECT_FALSE(s.tileDirty(0, 33));
}

TEST(GdiSurface, SegmentWidthReachesNeighbourTiles) {
    Surface s(128, 128);
    // A horizontal segment 2 px above a tile row boundary, 3 px either side.
    s.markSegment(10, 62, 100, 62, 3);
    EXPECT_TRUE(s.tileDirty(0, 1));
    EXPECT_TRUE(s.tileDirty(3, 2));  // 62 + 3 crosses into row 2
    EXPECT_FALSE(s.tileDirty(0, 0));
    EXPECT_FALSE(s.tileDirty(0, 3));
}

TEST(GdiSurface, OffSurfaceMarksAreClipped) {
    Surface s(64, 64);
    s.markRect(-100, -100, -1, 10);
    s.markSegment(-500, -500, -400, -400, 4);
    s.markSegment(1000, 10, 2000, 10, 4);
    EXPECT_FALSE(s.anyDirty());
    s.markSegment(-1000, 40, 1000, 40, 1);  // crosses the whole surface
    EXPECT_EQ(s.dirtyTileCount(), 2u);
}

TEST(GdiSurface, TakeDirtyGivesRowRunsClippedToTheSurfaceAndClears) {
    Surface s(100, 70);  // 4 x 3 tiles, the last column and row partial
    s.markRect(0, 0, 1, 1);      // tile (0,0)
    s.markRect(40, 10, 41, 11);  // tile (1,0)
    s.markRect(99, 10, 100, 11); // tile (3,0): a second run in row 0
    s.markRect(96, 69, 100, 70); // tile (3,2)
    const auto& runs = s.takeDirty();
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].x, 0);
    EXPECT_EQ(runs[0].y, 0);
    EXPECT_EQ(runs[0].width, 64);
    EXPECT_EQ(runs[0].height, 32);
    EXPECT_EQ(runs[1].x, 96);
    EXPECT_EQ(runs[1].width, 4);
    EXPECT_EQ(runs[2].y, 64);
    EXPECT_EQ(runs[2].height, 6);
    EXPECT_FALSE(s.anyDirty());
    EXPECT_TRUE(s.takeDirty().empty());

    s.markAll();
    const auto& all = s.takeDirty();
    ASSERT_EQ(all.size(), 3u);  // one run per tile row
    EXPECT_EQ(all[0].width, 100);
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
