// The look's shapes where they matter to a user: a push button's cut corners,
// the default button's thicker frame and the pressed label's shift, the
// check box's cross, the caption's colours and centred title, the message
// icons inside their square, and everything twice as large at scale 2.
#include <cstdint>
#include <set>
#include <vector>

#include "tests/win16/gdi_desktop_support.h"
#include "win16/gdi/look.h"

namespace {

using gdi_test::DesktopDc;
using namespace win16;

constexpr std::uint32_t BLACK = 0x000000;
constexpr std::uint32_t WHITE = 0xFFFFFF;
constexpr std::uint32_t FACE = 0xC0C0C0;
constexpr std::uint32_t NAVY = 0x000080;

RECT Rect(int l, int t, int r, int b) {
    return RECT{static_cast<std::int16_t>(l), static_cast<std::int16_t>(t), static_cast<std::int16_t>(r),
                static_cast<std::int16_t>(b)};
}

class GdiLook : public DesktopDc {
protected:
    void blank(int width, int height) {
        makeSurface(width, height);
        RECT all = Rect(0, 0, width, height);
        FillRect(hdc, &all, look::Brush(look::SysColor::Window));
    }
    // The black pixels strictly inside `r` (a label's ink on a face).
    Ink blackInside(const RECT& r) { return inkInside(BLACK, r); }
};

TEST_F(GdiLook, PushButtonFrameCornersBevelAndPress) {
    for (int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        startAt(scale);
        const int s = scale;
        const RECT button = Rect(4 * s, 4 * s, 60 * s, 28 * s);
        const int midY = 16 * s;
        blank(64 * s, 32 * s);
        look::PushButton(hdc, button, "OK", false, false, false, true);
        EXPECT_EQ(pixel(4 * s, midY), BLACK);      // the frame
        EXPECT_EQ(pixel(4 * s, 4 * s), WHITE);     // its corner cut
        EXPECT_EQ(pixel(5 * s, midY), WHITE);      // the highlight inside a one-pixel frame
        EXPECT_EQ(pixel(58 * s, midY), 0x808080u); // the shadow
        EXPECT_EQ(pixel(30 * s, 6 * s), WHITE);    // a two-pixel bevel
        EXPECT_EQ(pixel(30 * s, 7 * s), FACE);
        const RECT face = Rect(7 * s, 7 * s, 57 * s, 25 * s);
        const Ink up = blackInside(face);
        EXPECT_GT(up.count, 0);

        blank(64 * s, 32 * s);
        look::PushButton(hdc, button, "OK", false, true, false, true);
        EXPECT_EQ(pixel(5 * s, midY), BLACK);  // the default button's frame: a pixel thicker
        EXPECT_EQ(pixel(6 * s, midY), WHITE);

        blank(64 * s, 32 * s);
        look::PushButton(hdc, button, "OK", true, false, false, true);
        const Ink down = blackInside(face);
        EXPECT_EQ(down.left, up.left + s);  // the label moves right and down
        EXPECT_EQ(down.top, up.top + s);
        EXPECT_EQ(down.count, up.count);
        EXPECT_EQ(litOutsideDirtyTiles(), 0);
    }
}

TEST_F(GdiLook, FocusAndDisabledLabels) {
    blank(64, 32);
    const RECT button = Rect(0, 0, 64, 32);
    look::PushButton(hdc, button, "OK", false, false, false, true);
    const Ink plain = blackInside(Rect(3, 3, 61, 29));
    blank(64, 32);
    look::PushButton(hdc, button, "OK", false, false, true, true);
    const Ink focused = blackInside(Rect(3, 3, 61, 29));
    EXPECT_GT(focused.count, plain.count);  // the dotted rectangle
    EXPECT_LT(focused.left, plain.left);
    EXPECT_GT(focused.right, plain.right);
    blank(64, 32);
    look::PushButton(hdc, button, "OK", false, false, false, false);
    EXPECT_EQ(blackInside(Rect(3, 3, 61, 29)).count, 0);  // grey text, no black
    EXPECT_GT(ink(0x808080).count, 0);
}

TEST_F(GdiLook, CheckBoxCrossWhenChecked) {
    const RECT box = Rect(0, 0, 80, 16);
    blank(80, 16);
    look::CheckBox(hdc, box, "", false, false, false, true);
    EXPECT_EQ(pixel(0, 2), BLACK);  // the square: 12 pixels, centred
    EXPECT_EQ(pixel(11, 13), BLACK);
    EXPECT_EQ(pixel(6, 8), WHITE);
    EXPECT_EQ(pixel(12, 8), WHITE);
    blank(80, 16);
    look::CheckBox(hdc, box, "", true, false, false, true);
    EXPECT_EQ(pixel(1, 3), BLACK);  // the cross, corner to corner
    EXPECT_EQ(pixel(10, 3), BLACK);
    EXPECT_EQ(pixel(5, 7), BLACK);
    EXPECT_EQ(pixel(6, 7), BLACK);
    EXPECT_EQ(pixel(3, 7), WHITE);
    blank(80, 16);
    look::CheckBox(hdc, box, "Protect", false, false, false, true);
    const Ink label = blackInside(Rect(13, 0, 80, 16));
    EXPECT_GE(label.left, 16);  // the label right of the square
}

TEST_F(GdiLook, CaptionBarAndSystemMenuBox) {
    const RECT bar = Rect(0, 0, 200, 20);
    blank(200, 20);
    look::Caption(hdc, bar, "Velvet Shadow", true, true, false);
    const RECT box = look::SystemMenuBox(bar);
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.right - box.left, 19);
    EXPECT_EQ(box.bottom - box.top, 19);
    EXPECT_EQ(pixel(100, 1), NAVY);
    EXPECT_EQ(pixel(100, 19), BLACK);  // the bar's bottom line
    EXPECT_EQ(pixel(2, 2), FACE);
    EXPECT_EQ(pixel(18, 5), BLACK);  // the box's right edge
    // The title: white, centred between the box and the bar's end.
    Ink title;
    for (int y = 0; y < 19; ++y) {
        for (int x = 19; x < 200; ++x) {
            if (pixel(x, y) == WHITE) {
                title.left = std::min(title.left, x);
                title.right = std::max(title.right, x);
                ++title.count;
            }
        }
    }
    EXPECT_GT(title.count, 0);
    EXPECT_NEAR((title.left + title.right) / 2.0, (19 + 200) / 2.0, 2);

    blank(200, 20);
    look::Caption(hdc, bar, "Velvet Shadow", false, false, false);
    EXPECT_EQ(pixel(2, 2), WHITE);  // inactive and without the box
    EXPECT_GT(blackInside(Rect(0, 0, 200, 19)).count, 0);
}

TEST_F(GdiLook, MessageIconsStayInTheirSquareAndDiffer) {
    std::set<std::vector<std::uint32_t>> seen;
    for (UINT icon : {MB_ICONHAND, MB_ICONQUESTION, MB_ICONEXCLAMATION, MB_ICONINFORMATION}) {
        SCOPED_TRACE(icon);
        blank(64, 48);
        look::MessageIcon(hdc, 10, 8, icon);
        std::vector<std::uint32_t> pixels;
        int outside = 0;
        for (int y = 0; y < 48; ++y) {
            for (int x = 0; x < 64; ++x) {
                pixels.push_back(pixel(x, y));
                const bool in = x >= 10 && x < 42 && y >= 8 && y < 40;
                outside += !in && pixel(x, y) != WHITE;
            }
        }
        EXPECT_EQ(outside, 0);
        EXPECT_GT(ink(BLACK).count, 20);
        seen.insert(pixels);
    }
    EXPECT_EQ(seen.size(), 4u);
}

}  // namespace
