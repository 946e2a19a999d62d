// The system font, loaded by its path from the Debian package
// fonts-liberation2 (the same pixels on every machine: no font matching by
// family name) and drawn by cairo's FreeType backend, antialiasing off and
// hinting full, so that every stem is whole pixels as on a VGA screen.
#include "win16/gdi/font.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "win16/expect.h"
#include "win16/metrics.h"

namespace win16::gdi {
namespace {

constexpr const char* FONT_PATH = "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf";
// At scale 1: the font's pixel size (capitals 10 pixels high, stems 2 wide).
constexpr int PIXEL_SIZE = 14;
// The face drawn a little narrower than it is tall: the VGA system font set
// about 7 pixels a character, and the dialogs' texts were laid out for that.
// Hinting keeps the stems whole pixels.
constexpr double WIDTH_FACTOR = 0.93;

// The cells, at scale 1: the VGA system font's, and the 8 x 8 one of a
// screen of tall pixels, where the face keeps its width and is drawn half as
// high (the advances stay the same, so texts keep their widths).
struct Cell {
    int lineHeight;
    int pixelHeight;   // the face's vertical size
    int ascent;
    int underlineGap;  // blank rows between the baseline and the mnemonic underline
};
constexpr Cell CELLS[] = {
    {16, PIXEL_SIZE, 13, 1},
    {8, 8, 7, 0},
};

// Windows-1252's 0x80..0x9F as Unicode; the five unassigned bytes keep their
// C1 code points and show the font's missing-glyph box.
constexpr char32_t CP1252_HIGH[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr std::array<char32_t, 256> MakeCodePage() {
    std::array<char32_t, 256> table{};
    for (int b = 0; b < 256; ++b) {
        table[b] = b >= 0x80 && b < 0xA0 ? CP1252_HIGH[b - 0x80] : static_cast<char32_t>(b);
    }
    return table;
}
constexpr std::array<char32_t, 256> CODE_PAGE = MakeCodePage();

// The face lives for the whole process; one scaled font a scale.
FT_Library library = nullptr;
FT_Face face = nullptr;
cairo_font_face_t* fontFace = nullptr;
std::map<std::pair<int, int>, std::unique_ptr<SystemFont>> byScaleAndCell;
std::map<std::pair<int, int>, cairo_scaled_font_t*> marks;  // by pixel size and height

void LoadFace() {
    if (fontFace != nullptr) {
        return;
    }
    Expect(FT_Init_FreeType(&library) == 0, "FreeType could not start");
    Expect(FT_New_Face(library, FONT_PATH, 0, &face) == 0,
           "the system font /usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf is missing "
           "(install fonts-liberation2: scripts/install-deps)");
    fontFace = cairo_ft_font_face_create_for_ft_face(face, 0);
}

// The face at `pixelSize` (and `pixelHeight` high, when given), monochrome
// and fully hinted.
cairo_scaled_font_t* Sized(int pixelSize, int pixelHeight = 0) {
    LoadFace();
    cairo_matrix_t size;
    cairo_matrix_t identity;
    cairo_matrix_init_scale(&size, pixelSize * WIDTH_FACTOR, pixelHeight > 0 ? pixelHeight : pixelSize);
    cairo_matrix_init_identity(&identity);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_FULL);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    cairo_scaled_font_t* font = cairo_scaled_font_create(fontFace, &size, &identity, options);
    cairo_font_options_destroy(options);
    Expect(cairo_scaled_font_status(font) == CAIRO_STATUS_SUCCESS, "cairo could not size the system font");
    return font;
}

std::unique_ptr<SystemFont> MakeFont(int scale, const Cell& cell) {
    auto font = std::make_unique<SystemFont>();
    font->pixelSize = PIXEL_SIZE * scale;
    font->pixelHeight = cell.pixelHeight * scale;
    font->font = Sized(font->pixelSize, font->pixelHeight);
    font->lineHeight = cell.lineHeight * scale;
    font->ascent = cell.ascent * scale;
    font->underlineOffset = (cell.ascent + cell.underlineGap) * scale;
    font->underlineHeight = scale;

    FT_Face locked = cairo_ft_scaled_font_lock_face(font->font);
    for (int b = 0; b < 256; ++b) {
        font->glyph[b] = FT_Get_Char_Index(locked, CODE_PAGE[b]);
    }
    cairo_ft_scaled_font_unlock_face(font->font);
    for (int b = 0; b < 256; ++b) {
        cairo_glyph_t glyph{font->glyph[b], 0, 0};
        cairo_text_extents_t extents;
        cairo_scaled_font_glyph_extents(font->font, &glyph, 1, &extents);
        font->advance[b] = static_cast<int>(extents.x_advance + 0.5);
    }
    return font;
}

}  // namespace

const SystemFont& CurrentFont() {
    const int scale = metrics::Scale();
    const int line = metrics::CellHeight() / scale;
    std::unique_ptr<SystemFont>& font = byScaleAndCell[{scale, line}];
    if (!font) {
        const Cell* cell = &CELLS[0];
        for (const Cell& c : CELLS) {
            if (c.lineHeight == line) {
                cell = &c;
            }
        }
        font = MakeFont(scale, *cell);
    }
    return *font;
}

namespace {

cairo_scaled_font_t* MarkFont(int pixelSize, int pixelHeight = 0) {
    cairo_scaled_font_t*& font = marks[{pixelSize, pixelHeight}];
    if (font == nullptr) {
        font = Sized(pixelSize, pixelHeight);
    }
    return font;
}

// The glyph of `byte` in `font` and its ink's extents.
cairo_glyph_t MarkGlyph(cairo_scaled_font_t* font, char byte, cairo_text_extents_t& extents) {
    FT_Face locked = cairo_ft_scaled_font_lock_face(font);
    const unsigned long index = FT_Get_Char_Index(locked, CODE_PAGE[static_cast<unsigned char>(byte)]);
    cairo_ft_scaled_font_unlock_face(font);
    cairo_glyph_t glyph{index, 0, 0};
    cairo_scaled_font_glyph_extents(font, &glyph, 1, &extents);
    return glyph;
}

}  // namespace

int MarkSizeWithin(char byte, int maxWidth, int largest) {
    for (int size = largest; size > 1; --size) {
        cairo_text_extents_t extents;
        MarkGlyph(MarkFont(size), byte, extents);
        if (std::ceil(extents.width) <= maxWidth) {
            return size;
        }
    }
    return 1;
}

void ShowMark(cairo_t* cr, char byte, int pixelSize, double cx, double baseline, int pixelHeight) {
    cairo_scaled_font_t* font = MarkFont(pixelSize, pixelHeight);
    cairo_text_extents_t extents;
    cairo_glyph_t glyph = MarkGlyph(font, byte, extents);
    glyph.x = std::floor(cx - extents.x_bearing - extents.width / 2);
    glyph.y = baseline;
    cairo_set_scaled_font(cr, font);
    cairo_show_glyphs(cr, &glyph, 1);
}

void ShowBytes(cairo_t* cr, const SystemFont& font, int x, int top, const char* text, int count) {
    if (count <= 0) {
        return;
    }
    std::vector<cairo_glyph_t> glyphs(static_cast<std::size_t>(count));
    double pen = x;
    for (int i = 0; i < count; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        glyphs[i] = cairo_glyph_t{font.glyph[byte], pen, static_cast<double>(top + font.ascent)};
        pen += font.advance[byte];
    }
    cairo_set_scaled_font(cr, font.font);
    cairo_show_glyphs(cr, glyphs.data(), count);
}

}  // namespace win16::gdi
