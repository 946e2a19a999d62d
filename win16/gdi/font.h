// The system font: a bold proportional sans drawn through FreeType without
// antialiasing, sized like the VGA system font (a 16-pixel cell, 13 above the
// baseline; on a screen of tall pixels an 8-pixel cell, 7 above) times the
// desktop's scale. Text is Windows-1252 bytes.
#pragma once
#include <cairo.h>

#include <array>

#include "win16/types.h"

namespace win16::gdi {

struct SystemFont {
    cairo_scaled_font_t* font;
    int pixelSize;        // the face's size
    int pixelHeight;      // and its height (less where the cell is 8 lines)
    int lineHeight;       // the cell: what one line of text takes
    int ascent;           // cell top to baseline
    int underlineOffset;  // cell top to the mnemonic underline's top row
    int underlineHeight;
    std::array<unsigned long, 256> glyph;  // by byte
    std::array<int, 256> advance;          // by byte, whole pixels
};

// The system font at the current scale and screen (loaded the first time).
const SystemFont& CurrentFont();

// Draws `count` bytes with the cell's top-left corner at surface pixel
// (x, top), in the source already set on `cr`.
void ShowBytes(cairo_t* cr, const SystemFont& font, int x, int top, const char* text, int count);

// One byte of the same face at `pixelSize` (the marks of the message icons),
// `pixelHeight` high when given, its ink centred on `cx`, its baseline at
// `baseline` (surface pixels).
void ShowMark(cairo_t* cr, char byte, int pixelSize, double cx, double baseline, int pixelHeight = 0);

// The largest pixel size, at most `largest`, at which the ink of `byte` is
// no wider than `maxWidth` pixels (1 when none is).
int MarkSizeWithin(char byte, int maxWidth, int largest);

}  // namespace win16::gdi
