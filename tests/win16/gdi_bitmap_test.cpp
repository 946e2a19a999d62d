// Brushes, fills, bitmaps and memory device contexts: FillRect and FrameRect
// leave out the right and bottom edges, bitmap resources load in the
// standard palette, memory device contexts draw into their bitmap, a
// selected bitmap cannot be deleted, DPtoLP inverts the mapping, and the
// block transfers and icons scale by nearest pixel within the clip.
#include <cstdint>

#include "tests/win16/gdi_desktop_support.h"
#include "win16/resource_registry.h"

namespace {

using gdi_test::DesktopDc;

constexpr std::uint32_t RED = 0xFF0000;  // as 0x00RRGGBB
constexpr std::uint32_t BLUE = 0x0000FF;
constexpr std::uint32_t WHITE = 0xFFFFFF;
constexpr std::uint32_t DARK_RED = 0x800000;
constexpr std::uint32_t LIGHT_GREY = 0xC0C0C0;

// 2 x 1: red, blue. 3 x 2: the first six palette entries after black.
constexpr BYTE RED_BLUE[] = {9, 12};
constexpr BYTE SIX[] = {1, 2, 3, 4, 5, 6};

class GdiBitmap : public DesktopDc {
protected:
    void SetUp() override {
        DesktopDc::SetUp();
        win16::AddBitmapResource("RedBlue", 2, 1, RED_BLUE);
        win16::AddBitmapResource("six", 3, 2, SIX);
    }
};

TEST_F(GdiBitmap, FillAndFrameLeaveOutTheRightAndBottomEdges) {
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    ASSERT_NE(red, 0);
    const RECT r{4, 3, 10, 8};
    EXPECT_EQ(FillRect(hdc, &r, red), 1);
    auto box = ink(RED);
    EXPECT_EQ(box.left, 4);
    EXPECT_EQ(box.top, 3);
    EXPECT_EQ(box.right, 9);
    EXPECT_EQ(box.bottom, 7);
    EXPECT_EQ(box.count, 6 * 5);

    makeSurface(64, 48);
    EXPECT_EQ(FrameRect(hdc, &r, red), 1);
    box = ink(RED);
    EXPECT_EQ(box.left, 4);
    EXPECT_EQ(box.right, 9);
    EXPECT_EQ(box.count, 2 * 6 + 2 * 3);  // the ring only
    EXPECT_FALSE(lit(6, 5));
    EXPECT_EQ(FillRect(hdc, &r, GetStockObject(NULL_BRUSH)), 1);
    EXPECT_EQ(ink(RED).count, 2 * 6 + 2 * 3);
    EXPECT_EQ(FillRect(hdc, &r, 0), 0);
    EXPECT_EQ(litOutsideDirtyTiles(), 0);

    EXPECT_TRUE(DeleteObject(red));
    EXPECT_FALSE(DeleteObject(red));
    EXPECT_EQ(FillRect(hdc, &r, red), 0);
}

TEST_F(GdiBitmap, LoadsInThePaletteAndTellsItsSize) {
    HBITMAP a = LoadBitmap(0, "SIX");
    HBITMAP b = LoadBitmap(0, "Six");
    ASSERT_NE(a, 0);
    EXPECT_NE(a, b);  // each load a bitmap of its own
    EXPECT_EQ(LoadBitmap(0, "seven"), 0);
    BITMAP bm{};
    EXPECT_EQ(GetObject(a, sizeof bm, &bm), static_cast<int>(sizeof bm));
    EXPECT_EQ(bm.bmType, 0);
    EXPECT_EQ(bm.bmWidth, 3);
    EXPECT_EQ(bm.bmHeight, 2);
    EXPECT_EQ(bm.bmWidthBytes, 2);  // 3 pixels of 4 bits, in whole words
    EXPECT_EQ(bm.bmPlanes, 1);
    EXPECT_EQ(bm.bmBitsPixel, 4);
    EXPECT_EQ(bm.bmBits, nullptr);
    EXPECT_EQ(GetObject(GetStockObject(BLACK_PEN), sizeof bm, &bm), 0);
    EXPECT_EQ(GetObject(0, sizeof bm, &bm), 0);

    HDC memory = CreateCompatibleDC(hdc);
    ASSERT_NE(memory, 0);
    SelectObject(memory, a);
    EXPECT_TRUE(BitBlt(hdc, 10, 10, 3, 2, memory, 0, 0, SRCCOPY));
    const std::uint32_t palette[] = {0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(pixel(10 + i % 3, 10 + i / 3), palette[i]) << i;
    }
    EXPECT_FALSE(lit(13, 10));
    EXPECT_FALSE(lit(10, 12));
    DeleteDC(memory);
}

TEST_F(GdiBitmap, MemoryDcHoldsItsBitmapAndASelectedBitmapStays) {
    HDC memory = CreateCompatibleDC(hdc);
    ASSERT_NE(memory, 0);
    HBITMAP logo = LoadBitmap(0, "redblue");
    const HBITMAP first = SelectObject(memory, logo);
    ASSERT_NE(first, 0);
    BITMAP bm{};
    EXPECT_EQ(GetObject(first, sizeof bm, &bm), static_cast<int>(sizeof bm));
    EXPECT_EQ(bm.bmWidth, 1);  // the 1 x 1 bitmap a memory device context starts with
    EXPECT_EQ(bm.bmHeight, 1);

    EXPECT_FALSE(DeleteObject(logo));  // still selected: refused, nothing freed
    EXPECT_EQ(GetObject(logo, sizeof bm, &bm), static_cast<int>(sizeof bm));
    EXPECT_EQ(bm.bmWidth, 2);
    EXPECT_EQ(SelectObject(memory, first), logo);
    EXPECT_FALSE(DeleteObject(first));  // the layer's own
    EXPECT_TRUE(DeleteObject(logo));
    EXPECT_EQ(GetObject(logo, sizeof bm, &bm), 0);

    // Drawing calls draw into the selected bitmap, clipped to it.
    HBITMAP canvas = LoadBitmap(0, "six");
    SelectObject(memory, canvas);
    RECT all{-5, -5, 50, 50};
    EXPECT_EQ(FillRect(memory, &all, GetStockObject(WHITE_BRUSH)), 1);
    EXPECT_TRUE(StretchBlt(hdc, 0, 0, 6, 4, memory, 0, 0, 3, 2, SRCCOPY));
    EXPECT_EQ(ink(WHITE).count, 6 * 4);
    EXPECT_FALSE(DeleteObject(canvas));
    EXPECT_TRUE(DeleteDC(memory));
    EXPECT_TRUE(DeleteObject(canvas));  // the device context gave it back
    EXPECT_FALSE(DeleteDC(memory));
    EXPECT_FALSE(DeleteDC(hdc));  // a window's device context goes back through ReleaseDC
}

TEST_F(GdiBitmap, StretchCopiesByNearestPixelInsideTheClipAndTheMapping) {
    HDC memory = CreateCompatibleDC(hdc);
    SelectObject(memory, LoadBitmap(0, "RedBlue"));
    EXPECT_TRUE(StretchBlt(hdc, 1, 1, 4, 2, memory, 0, 0, 2, 1, SRCCOPY));
    const std::uint32_t expected[2][4] = {{RED, RED, BLUE, BLUE}, {RED, RED, BLUE, BLUE}};
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(pixel(1 + x, 1 + y), expected[y][x]) << x << "," << y;
        }
    }
    EXPECT_EQ(litCount(), 8);
    EXPECT_EQ(litOutsideDirtyTiles(), 0);
    EXPECT_FALSE(StretchBlt(hdc, 1, 1, 4, 2, memory, 0, 0, 2, 1, 0x00EE0086));  // only SRCCOPY

    // A destination in MM_ANISOTROPIC (10 logical units a pixel), clipped.
    makeSurface(64, 48);
    win16::gdi::DeleteDeviceContext(hdc);
    hdc = win16::gdi::CreateDeviceContext(surface.get(), 0, 0, {0, 0, 7, 48}, 0);
    SetMapMode(hdc, MM_ANISOTROPIC);
    SetWindowExt(hdc, 640, 480);
    SetViewportExt(hdc, 64, 48);
    EXPECT_TRUE(StretchBlt(hdc, 20, 30, 80, 10, memory, 0, 0, 2, 1, SRCCOPY));
    EXPECT_EQ(pixel(2, 3), RED);
    EXPECT_EQ(pixel(5, 3), RED);
    EXPECT_EQ(pixel(6, 3), BLUE);
    EXPECT_FALSE(lit(7, 3));  // the clip ends at 7; the blue would reach 9
    EXPECT_EQ(litCount(), 5);
    DeleteDC(memory);
}

TEST_F(GdiBitmap, DPtoLPInvertsTheMapping) {
    HDC memory = CreateCompatibleDC(hdc);
    EXPECT_EQ(GetMapMode(memory), MM_TEXT);
    POINT points[] = {{640, 480}, {-64, 3}};
    EXPECT_TRUE(DPtoLP(memory, points, 2));
    EXPECT_EQ(points[0].x, 640);  // MM_TEXT: the same
    EXPECT_EQ(points[1].y, 3);
    EXPECT_EQ(SetMapMode(memory, MM_ANISOTROPIC), MM_TEXT);
    SetWindowExt(memory, 10000, 10000);
    SetViewportExt(memory, 640, 480);
    EXPECT_TRUE(DPtoLP(memory, points, 2));
    EXPECT_EQ(points[0].x, 10000);
    EXPECT_EQ(points[0].y, 10000);
    EXPECT_EQ(points[1].x, -1000);
    EXPECT_EQ(points[1].y, 63);  // 3 * 10000 / 480 = 62.5, rounded
    EXPECT_FALSE(DPtoLP(0, points, 2));
    DeleteDC(memory);
}

TEST_F(GdiBitmap, IconsDrawTheirSizeByNearestPixel) {
    // 2 x 2: white, dark red / transparent, light grey.
    const std::uint32_t pixels[] = {0xFFFFFFFF, 0xFF800000, 0x00000000, 0xFFC0C0C0};
    win16::AddIconResource("tiny", 2, 2, pixels);
    HICON icon = LoadIcon(0, "tiny");
    for (int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        if (scale == 2) {
            startAt(2);
            win16::AddIconResource("tiny", 2, 2, pixels);
            icon = LoadIcon(0, "tiny");
        }
        const int half = 16 * scale;
        RECT all{0, 0, 64, 48};
        FillRect(hdc, &all, CreateSolidBrush(RGB(0, 0, 255)));  // shows through the transparent quarter
        EXPECT_TRUE(DrawIcon(hdc, 0, 0, icon));
        EXPECT_EQ(pixel(0, 0), WHITE);
        EXPECT_EQ(pixel(half - 1, half - 1), WHITE);
        EXPECT_EQ(pixel(half, 0), DARK_RED);
        EXPECT_EQ(pixel(0, half), BLUE);
        if (2 * half <= 48) {
            EXPECT_EQ(pixel(2 * half - 1, 2 * half - 1), LIGHT_GREY);
            EXPECT_EQ(pixel(2 * half, 0), BLUE);  // nothing past the icon's size
        }
    }
    EXPECT_FALSE(DrawIcon(hdc, 0, 0, 0));
}

}  // namespace
