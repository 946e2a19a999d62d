// Text in the system font: widths and extents, where DrawText puts its lines
// (wrapping, hard breaks, alignment, DT_CALCRECT), the '&' prefix, the code
// page's upper half, clipping, the background mode, and the scale.
#include <string>
#include <vector>

#include "tests/win16/gdi_desktop_support.h"

namespace {

using gdi_test::DesktopDc;
using win16::gdi::LineHeight;
using win16::gdi::TextWidth;

constexpr std::uint32_t WHITE = 0xFFFFFF;
constexpr std::uint32_t GREEN = 0x00FF00;  // as 0x00RRGGBB
// Green is the middle byte in both orders, so the value equals GREEN; red or blue would differ
// between a COLORREF and a pixel.
constexpr COLORREF GREEN_REF = RGB(0, 255, 0);

// Measures in pixels at the current scale, with '&' counted as an ordinary character.
int Width(const char* text) { return TextWidth(text, static_cast<int>(std::string(text).size())); }

class GdiText : public DesktopDc {
protected:
    void SetUp() override {
        DesktopDc::SetUp();
        whiteOnBlack();
    }
    // These attributes belong to the DC, so this must be called again whenever makeSurface or a
    // test creates a new one. Without TRANSPARENT the default opaque white background would fill
    // the cell and hide the white letters.
    void whiteOnBlack() {
        SetTextColor(hdc, RGB(255, 255, 255));
        SetBkMode(hdc, TRANSPARENT);
    }
    // The pixels of the surface, row by row.
    std::vector<std::uint32_t> pixels() {
        // Pixel (x, y) ends up at index y * width + x, which tests use to compare single pixels.
        std::vector<std::uint32_t> out;
        for (int y = 0; y < surface->height(); ++y) {
            for (int x = 0; x < surface->width(); ++x) {
                out.push_back(pixel(x, y));
            }
        }
        return out;
    }
    // Draws on a fresh surface with the box's corner at (2, 2) and returns a copy of the pixels.
    // The surface stays in place, so ink() and lit() afterwards describe the latest call only.
    std::vector<std::uint32_t> drawn(const char* text, UINT format = DT_NOPREFIX) {
        makeSurface(64, 48);
        whiteOnBlack();
        RECT r{2, 2, 62, 46};
        DrawText(hdc, text, -1, &r, format);
        return pixels();
    }
};

TEST_F(GdiText, MetricsOfTheSystemFont) {
    EXPECT_EQ(LineHeight(), 16);
    // A proportional font near the VGA system font's width.
    EXPECT_LT(Width("i"), Width("W"));
    const int average = Width("abcdefghijklmnopqrstuvwxyz") / 26;
    EXPECT_GE(average, 6);
    EXPECT_LE(average, 9);
    // Widths simply add up, with no kerning across the joins. The wrapping cases below rely on
    // such sums.
    EXPECT_EQ(Width("OK Cancel"), Width("OK") + Width(" ") + Width("Cancel"));
    // The extent packs the width in the low word and the height in the high word; the count, not
    // the terminator, decides how much text is measured.
    EXPECT_EQ(GetTextExtent(hdc, "Cancel", 6), static_cast<DWORD>(MAKELONG(Width("Cancel"), 16)));
    EXPECT_EQ(GetTextExtent(hdc, "Cancel", 3), static_cast<DWORD>(MAKELONG(Width("Can"), 16)));
    // With the prefix: '&' takes no room, "&&" is one '&', a last lone '&' nothing.
    EXPECT_EQ(TextWidth("&Test", 5, true), Width("Test"));
    EXPECT_EQ(TextWidth("A&&B", 4, true), Width("A&B"));
    EXPECT_EQ(TextWidth("AB&", 3, true), Width("AB"));
    EXPECT_EQ(TextWidth("&Test", 5, false), Width("&Test"));
}

TEST_F(GdiText, DrawTextBreaksWrapsAndMeasures) {
    const int oneTwo = Width("one two");
    // The widths are taken from the font itself, so a row sits exactly on a limit: at oneTwo
    // pixels "one two" fits and "three" wraps, giving 2 lines, while one pixel less puts each word
    // on its own line, giving 3.
    const struct {
        const char* text;
        int width;
        UINT format;
        int lines;
        int widest;
    } cases[] = {
        {"one two three", 1000, DT_WORDBREAK, 1, Width("one two three")},
        {"one two three", oneTwo, DT_WORDBREAK, 2, oneTwo},
        {"one two three", oneTwo - 1, DT_WORDBREAK, 3, Width("three")},
        {"one two three", 5, DT_WORDBREAK, 3, Width("three")},  // a word wider than the box stands alone
        {"one  two", Width("one"), DT_WORDBREAK, 2, Width("one")},  // blanks at the break vanish
        {"one\ntwo", 1000, 0, 2, Width("one")},
        {"one\r\ntwo\r\n\r\nthree", 1000, DT_WORDBREAK, 4, Width("three")},
        {"one two three", 5, 0, 1, Width("one two three")},  // no wrapping without DT_WORDBREAK
        {"&one two", Width("one"), DT_WORDBREAK, 2, Width("one")},
        {"", 100, DT_WORDBREAK, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The right edge is only the wrapping limit on input. DT_CALCRECT then moves it to the
        // widest line, which can be further left or, for a word wider than the box, further right.
        RECT r{10, 5, static_cast<std::int16_t>(10 + c.width), 500};
        EXPECT_EQ(DrawText(hdc, c.text, -1, &r, c.format | DT_CALCRECT), 16 * c.lines);
        EXPECT_EQ(r.left, 10);
        EXPECT_EQ(r.top, 5);
        EXPECT_EQ(r.right, 10 + c.widest);
        // The empty text gives no lines, so its rectangle collapses to the corner (10, 5) and the
        // returned height is 0.
        EXPECT_EQ(r.bottom, 5 + 16 * c.lines);
        EXPECT_EQ(litCount(), 0);  // DT_CALCRECT draws nothing
        // MeasureWrapped takes no format, so it is compared only on rows that wrap and do not
        // depend on the '&' prefix.
        if (!(c.format & DT_WORDBREAK) || c.text[0] == '&') {
            continue;
        }
        int height = 0;
        int widest = 0;
        win16::gdi::MeasureWrapped(c.text, c.width, height, widest);
        EXPECT_EQ(height, 16 * c.lines);
        EXPECT_EQ(widest, c.widest);
    }
    RECT single{0, 0, 100, 100};
    // DT_SINGLELINE ignores the line break: one line of 16 pixels, not 32.
    EXPECT_EQ(DrawText(hdc, "one\ntwo", -1, &single, DT_SINGLELINE | DT_CALCRECT), 16);
}

// With an opaque background the text's cells show exactly where each line went.
TEST_F(GdiText, AlignmentPlacesTheCells) {
    const int w = Width("Hi");
    // Expected cell corners in the box (4, 6) to (54, 42), which is 50 wide and 36 high. Vertical
    // centring of a 16-pixel line gives 6 + (36 - 16) / 2 = 16.
    const struct {
        UINT format;
        int left;
        int top;
    } cases[] = {
        {DT_LEFT, 4, 6},
        {DT_CENTER, 4 + (50 - w) / 2, 6},
        {DT_RIGHT, 54 - w, 6},
        {DT_SINGLELINE | DT_VCENTER, 4, 6 + (36 - 16) / 2},
        {DT_SINGLELINE | DT_VCENTER | DT_CENTER, 4 + (50 - w) / 2, 6 + (36 - 16) / 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        // A new surface for each case, or the green cell of the one before would widen the
        // measured bounds.
        makeSurface(64, 48);
        SetTextColor(hdc, RGB(255, 255, 255));
        SetBkMode(hdc, OPAQUE);
        SetBkColor(hdc, GREEN_REF);
        RECT r{4, 6, 54, 42};
        EXPECT_EQ(DrawText(hdc, "Hi", -1, &r, c.format), 16);
        const auto cell = ink(GREEN);
        EXPECT_EQ(cell.left, c.left);
        EXPECT_EQ(cell.top, c.top);
        EXPECT_EQ(cell.width(), w);
        EXPECT_EQ(cell.height(), 16);
        EXPECT_GT(ink(WHITE).count, 0);
    }
    // TextOut: the same cell at the point, through the device origin too.
    makeSurface(64, 48);
    win16::gdi::DeleteDeviceContext(hdc);
    // The device origin (10, 3) is added to the text position, so TextOut at (5, 7) must put the
    // cell at (15, 10).
    hdc = win16::gdi::CreateDeviceContext(surface.get(), 10, 3, {0, 0, 64, 48}, 0);
    SetBkColor(hdc, GREEN_REF);
    EXPECT_TRUE(TextOut(hdc, 5, 7, "Hi", 2));
    const auto cell = ink(GREEN);
    EXPECT_EQ(cell.left, 15);
    EXPECT_EQ(cell.top, 10);
    EXPECT_EQ(cell.width(), w);
    EXPECT_EQ(cell.height(), 16);
}

TEST_F(GdiText, ColoursAndBackgroundMode) {
    EXPECT_EQ(SetTextColor(hdc, RGB(1, 2, 3)), RGB(255, 255, 255));
    EXPECT_EQ(SetTextColor(hdc, RGB(255, 255, 255)), RGB(1, 2, 3));
    EXPECT_EQ(SetBkColor(hdc, GREEN_REF), RGB(255, 255, 255));  // white by default
    EXPECT_EQ(SetBkColor(hdc, GREEN_REF), GREEN_REF);
    // SetUp left the mode TRANSPARENT, so the green set above is stored but must not appear.
    TextOut(hdc, 0, 0, "Hi", 2);
    EXPECT_GT(ink(WHITE).count, 0);
    EXPECT_EQ(ink(GREEN).count, 0);  // transparent
    // The new DC also brings back the default attributes, which the OPAQUE check below needs.
    makeSurface(64, 48);
    SetTextColor(hdc, RGB(255, 255, 255));
    SetBkColor(hdc, GREEN_REF);
    EXPECT_EQ(SetBkMode(hdc, OPAQUE), OPAQUE);  // opaque by default
    TextOut(hdc, 0, 20, "Hi", 2);
    // The sum matches the cell's area only if each pixel is pure text or pure background colour,
    // so blended edges would fail here too.
    EXPECT_EQ(ink(GREEN).count + ink(WHITE).count, 16 * Width("Hi"));  // the whole cell
    EXPECT_EQ(SetTextColor(0, 0), 0u);
    EXPECT_FALSE(TextOut(0, 0, 0, "Hi", 2));
}

TEST_F(GdiText, PrefixUnderlinesTheNextLetter) {
    const auto plain = drawn("Test");
    const auto ampersands = drawn("A&&B", 0);
    const auto literal = drawn("A&B");
    EXPECT_EQ(ampersands, literal);  // "&&" shows one '&', nothing underlined

    // Called for what it leaves on the surface; the pixels are then read through lit() and
    // pixel().
    drawn("&Test", 0);
    // The underline: the row 14 below the cell top, under the 'T' only.
    int underline = 0;
    for (int x = 0; x < 64; ++x) {
        underline += lit(x, 2 + 14);
    }
    // "Test" has no descenders, so this row holds nothing but the underline, and its lit pixels
    // add up to the width of the 'T'.
    EXPECT_EQ(underline, Width("T"));
    EXPECT_TRUE(lit(2, 2 + 14));
    for (int y = 0; y < 48; ++y) {  // elsewhere the same pixels as without the prefix
        for (int x = 0; x < 64; ++x) {
            if (y != 2 + 14) {
                // The prefix must not move or change the letters; only the underline's row is left
                // out, and 64 is the surface width.
                EXPECT_EQ(pixel(x, y), plain[y * 64 + x]) << x << "," << y;
            }
        }
    }
    EXPECT_EQ(drawn("&Test", DT_NOPREFIX), drawn("&Test"));
    EXPECT_NE(drawn("&Test", DT_NOPREFIX), plain);
}

TEST_F(GdiText, UpperHalfOfTheCodePageHasGlyphs) {
    const auto missing = drawn("\x81");  // unassigned in Windows-1252: the missing-glyph box
    for (const char* text : {"\xE9", "\x80", "\xC4", "\x93", "\xDF"}) {
        // Going through unsigned char shows 0xE9 as 233 even where char is signed.
        SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(text[0])));
        const auto shown = drawn(text);
        // Reads the surface drawn() has just filled, so no other drawing may come between. Ink
        // alone is not enough, as the missing-glyph box has ink too; hence the comparison below.
        EXPECT_GT(ink(WHITE).count, 4);
        EXPECT_NE(shown, missing);
    }
    EXPECT_NE(drawn("\xE9"), drawn("e"));  // an accented e is not a plain one
}

TEST_F(GdiText, ClippedToTheDcAndTheRectangleAndMarkedDirty) {
    makeSurface(96, 64);
    win16::gdi::DeleteDeviceContext(hdc);
    // The clip is given as x, y, width and height: columns 8 to 47 and rows 4 to 15. Text starting
    // at (0, 0) is therefore cut on the left and at the top.
    hdc = win16::gdi::CreateDeviceContext(surface.get(), 0, 0, {8, 4, 40, 12}, 0);
    whiteOnBlack();
    TextOut(hdc, 0, 0, "Velvet Shadow", 13);
    const auto inked = ink(WHITE);
    EXPECT_GT(inked.count, 0);
    EXPECT_GE(inked.left, 8);
    EXPECT_LE(inked.right, 47);
    EXPECT_GE(inked.top, 4);
    EXPECT_LE(inked.bottom, 15);
    EXPECT_EQ(litOutsideDirtyTiles(), 0);

    makeSurface(96, 64);
    whiteOnBlack();
    // The box is 20 by 10 pixels, less than one 16-pixel line, so both the right and the bottom
    // limit cut the text.
    RECT r{10, 10, 30, 20};
    DrawText(hdc, "Velvet Shadow", -1, &r, DT_LEFT);
    const auto boxed = ink(WHITE);
    EXPECT_GT(boxed.count, 0);
    EXPECT_GE(boxed.left, 10);
    EXPECT_LE(boxed.right, 29);
    EXPECT_LE(boxed.bottom, 19);
    // Drawn over the clipped text: since that ended by column 29, ink further right can only come
    // from this call.
    DrawText(hdc, "Velvet Shadow", -1, &r, DT_LEFT | DT_NOCLIP);
    EXPECT_GT(ink(WHITE).right, 29);
    EXPECT_EQ(litOutsideDirtyTiles(), 0);
}

TEST_F(GdiText, TwiceTheSizeAtScaleTwo) {
    drawn("H");
    const auto small = ink(WHITE);
    // Taken before startAt, because Width measures at whatever scale is in force.
    const int smallWidth = Width("Hello");
    startAt(2);
    whiteOnBlack();
    EXPECT_EQ(LineHeight(), 32);
    EXPECT_EQ(HIWORD(GetTextExtent(hdc, "Hello", 5)), 32);
    EXPECT_NEAR(Width("Hello"), 2 * smallWidth, 3);
    drawn("H");
    const auto large = ink(WHITE);
    EXPECT_NEAR(large.height(), 2 * small.height(), 1);
    EXPECT_NEAR(large.width(), 2 * small.width(), 1);
    // drawn() puts the cell at row 2 at either scale, so that offset is removed before the
    // distance down to the glyph is doubled.
    EXPECT_NEAR(large.top - 2, 2 * (small.top - 2), 1);  // the same baseline, scaled
}

}  // namespace
