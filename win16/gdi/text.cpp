// Text in the system font: measuring, breaking into lines (hard breaks, and
// wrapping at blanks for DT_WORDBREAK), the '&' mnemonic prefix, and the
// public TextOut, DrawText and GetTextExtent with the device context's text
// and background colours.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "win16/gdi/font.h"
#include "win16/gdi/gdi_internal.h"
#include "win16/gdi/objects.h"
#include "win16/trace.h"
#include "win16/windows.h"

namespace win16::gdi {
namespace {

// Glyphs may stand out of their advance box by a pixel or so (a 'j's tail);
// a text's box is widened by this much (times the scale) on either side for
// drawing and for the dirty tiles.
constexpr int OVERHANG = 2;

// Bytes [start, end) of the text, the line break itself left out.
struct Line {
    // Both are offsets into the whole text, not into its paragraph, and an empty line has start
    // equal to end.
    int start;
    int end;
};

// What one line shows: the bytes without their prefixes, and the index of
// the underlined byte among them (-1 for none).
struct Shown {
    std::string bytes;
    int underline = -1;
};

// With `prefix`, "&File" shows "File" with byte 0 underlined, and "A&&B" shows "A&B" with no
// underline. When several bytes are marked the last one wins: "&A&B" underlines index 1.
Shown ShownBytes(const char* text, int start, int end, bool prefix) {
    Shown shown;
    for (int i = start; i < end; ++i) {
        if (prefix && text[i] == '&') {
            if (i + 1 >= end) {
                break;  // a lone '&' at the end shows nothing
            }
            ++i;
            if (text[i] != '&') {
                // The index is taken before the byte is appended, so it names a byte that is there
                // once the loop step ends.
                shown.underline = static_cast<int>(shown.bytes.size());
            }
        }
        shown.bytes.push_back(text[i]);
    }
    return shown;
}

int BytesWidth(const SystemFont& font, const char* bytes, int count) {
    int width = 0;
    for (int i = 0; i < count; ++i) {
        // The cast keeps bytes above 127 from indexing the table with a negative number where char
        // is signed.
        width += font.advance[static_cast<unsigned char>(bytes[i])];
    }
    return width;
}

int SpanWidth(const SystemFont& font, const char* text, int start, int end, bool prefix) {
    if (!prefix) {
        return BytesWidth(font, text + start, end - start);
    }
    // Measuring goes through the same prefix removal as drawing, so the widths used for wrapping
    // and aligning match what DrawShown puts out.
    const Shown shown = ShownBytes(text, start, end, true);
    return BytesWidth(font, shown.bytes.data(), static_cast<int>(shown.bytes.size()));
}

bool IsBreak(char c) { return c == '\r' || c == '\n'; }

// The lines of `text`: hard breaks (CR, LF, CR LF) unless `singleLine`, and
// with `width` >= 0 each paragraph wrapped at blanks so that its lines fit
// `width` pixels; a word wider than that stands alone on its line.
std::vector<Line> BreakLines(const SystemFont& font, const char* text, int count, bool singleLine, int width,
                             bool prefix) {
    // A negative `width` turns wrapping off, while 0 is a real width that puts each word on its
    // own line. No bytes give no lines, but an empty paragraph between two breaks still gives an
    // empty one.
    std::vector<Line> lines;
    if (count <= 0) {
        return lines;
    }
    int pos = 0;
    while (true) {
        int hardEnd = pos;
        while (hardEnd < count && (singleLine || !IsBreak(text[hardEnd]))) {
            ++hardEnd;
        }
        if (width < 0) {
            lines.push_back({pos, hardEnd});
        } else {
            int start = pos;
            // The body runs at least once, so an empty paragraph gets its line too.
            do {
                int fit = -1;  // end of the last word that fits
                int wordEnd = start;
                while (wordEnd < hardEnd) {
                    while (wordEnd < hardEnd && text[wordEnd] != ' ') {
                        ++wordEnd;
                    }
                    // The first word is taken without measuring, which is how an overlong word
                    // gets a line and the loop moves on. With bytes 8 pixels wide and a width of
                    // 60, "one two six" takes "one two" (56), finds the whole text too wide (88)
                    // and breaks at offset 7.
                    if (fit >= 0 && SpanWidth(font, text, start, wordEnd, prefix) > width) {
                        break;
                    }
                    fit = wordEnd;
                    while (wordEnd < hardEnd && text[wordEnd] == ' ') {
                        ++wordEnd;
                    }
                }
                // Reached when start equals hardEnd, that is, for an empty paragraph.
                if (fit < 0) {
                    fit = hardEnd;
                }
                lines.push_back({start, fit});
                start = fit;
                // The blanks at a wrap belong to neither line, so the next one starts at its word:
                // offset 8 for "six" in "one two six".
                while (start < hardEnd && text[start] == ' ') {
                    ++start;
                }
            } while (start < hardEnd);
        }
        // This test comes after the line is stored, so a text that ends in a break gets one more,
        // empty line: "ab\n" gives [0, 2) and [3, 3).
        if (hardEnd >= count) {
            break;
        }
        // CR LF counts as one break, whereas LF CR is two with an empty line between them.
        pos = hardEnd + (text[hardEnd] == '\r' && hardEnd + 1 < count && text[hardEnd + 1] == '\n' ? 2 : 1);
    }
    return lines;
}

int Length(const char* text, int count) {
    if (text == nullptr) {
        return 0;
    }
    // A negative count means that the text ends at its NUL.
    return count < 0 ? static_cast<int>(std::strlen(text)) : count;
}

std::string Bytes(const char* text, int count) {
    // A negative count becomes 0 here, since as a size_t it would turn into a huge length.
    return text != nullptr ? std::string(text, static_cast<std::size_t>(std::max(count, 0))) : std::string();
}

struct Colors {
    COLORREF text;
    // When false, `background` is not read.
    bool opaque;
    COLORREF background;
};

// One line of shown bytes with its cell's top-left at surface pixel (x, top),
// drawn inside `clip`: the background cell when opaque, the glyphs, the
// mnemonic's underline; marks what it touched.
void DrawShown(Surface& surface, const PixelRect& clip, const SystemFont& font, int x, int top, const Shown& shown,
               const Colors& colors) {
    const int count = static_cast<int>(shown.bytes.size());
    const int width = BytesWidth(font, shown.bytes.data(), count);
    const PixelRect cell{x, top, width, font.lineHeight};
    if (colors.opaque) {
        FillBox(surface, cell, clip, colors.background);
    }
    // The overhang follows the line height: 2 pixels at 16, 4 at 32.
    const int overhang = OVERHANG * font.lineHeight / 16;
    // Only the sides are widened, and the box is cut to the surface as well as to the clip. It
    // still covers the visible part of the background cell, so the one markRect at the end
    // accounts for cell, glyphs and underline.
    const PixelRect inked = Intersect(
        Intersect(PixelRect{x - overhang, top, width + 2 * overhang, font.lineHeight}, clip),
        PixelRect{0, 0, surface.width(), surface.height()});
    if (inked.width <= 0 || inked.height <= 0 || count == 0) {
        return;
    }
    cairo_t* cr = BeginDrawing(surface, inked);
    SetSourceColor(cr, colors.text);
    ShowBytes(cr, font, x, top, shown.bytes.data(), count);
    if (shown.underline >= 0) {
        // The underline starts where the bytes before it end and is as wide as its own byte's
        // advance.
        const int ux = x + BytesWidth(font, shown.bytes.data(), shown.underline);
        const int uw = font.advance[static_cast<unsigned char>(shown.bytes[shown.underline])];
        cairo_rectangle(cr, ux, top + font.underlineOffset, uw, font.underlineHeight);
        cairo_fill(cr);
    }
    surface.markRect(inked.x, inked.y, inked.x + inked.width, inked.y + inked.height);
}

// Shared by DrawText and DrawTextInColor. Layout is done in surface pixels, and the results are
// turned back into logical units for the caller. `forced` replaces the device context's colours;
// null means use them.
int DrawTextWith(HDC hdc, const char* text, int count, RECT* rect, UINT format, const Colors* forced) {
    DeviceContext* dc = LookupDc(hdc);
    if (dc == nullptr || rect == nullptr || text == nullptr) {
        return 0;
    }
    count = Length(text, count);
    const SystemFont& font = CurrentFont();
    const bool prefix = (format & DT_NOPREFIX) == 0;
    const bool singleLine = (format & DT_SINGLELINE) != 0;
    const PixelRect box = SurfaceBox(*dc, rect->left, rect->top, rect->right, rect->bottom);
    const bool wrap = (format & DT_WORDBREAK) != 0 && !singleLine;
    // A single line is not wrapped even with DT_WORDBREAK. When measuring, the wrap width is the
    // one the caller passed in, so the rectangle must be filled in beforehand.
    const std::vector<Line> lines = BreakLines(font, text, count, singleLine, wrap ? box.width : -1, prefix);
    const int height = static_cast<int>(lines.size()) * font.lineHeight;

    if (format & DT_CALCRECT) {
        int widest = 0;
        for (const Line& line : lines) {
            widest = std::max(widest, SpanWidth(font, text, line.start, line.end, prefix));
        }
        // Left and top stay put; right shrinks or grows to the widest line, whatever width came
        // in.
        rect->right = static_cast<std::int16_t>(rect->left + LogicalX(*dc, widest));
        rect->bottom = static_cast<std::int16_t>(rect->top + LogicalY(*dc, height));
        return LogicalY(*dc, height);
    }
    // A context without a surface still reports the height, as if the text had been drawn.
    if (dc->surface == nullptr) {
        return LogicalY(*dc, height);
    }
    // DT_NOCLIP lifts the limit of the rectangle, not that of the context's own clip.
    const PixelRect clip = (format & DT_NOCLIP) ? dc->clip : Intersect(dc->clip, box);
    const Colors colors = forced != nullptr ? *forced : Colors{dc->textColor, dc->bkMode == OPAQUE, dc->bkColor};
    int top = box.y;
    // Vertical centring needs DT_SINGLELINE; without it the lines start at the top of the box.
    if (singleLine && (format & DT_VCENTER)) {
        top = box.y + (box.height - font.lineHeight) / 2;
    }
    for (const Line& line : lines) {
        const Shown shown = ShownBytes(text, line.start, line.end, prefix);
        const int width = BytesWidth(font, shown.bytes.data(), static_cast<int>(shown.bytes.size()));
        int x = box.x;
        if (format & DT_CENTER) {
            // In a box 100 wide, a line of 40 starts 30 in. A line wider than the box gets a
            // negative offset and stands out on both sides: 60 in 40 starts at -10. DT_CENTER wins
            // over DT_RIGHT when both are set.
            x = box.x + (box.width - width) / 2;
        } else if (format & DT_RIGHT) {
            x = box.x + box.width - width;
        }
        DrawShown(*dc->surface, clip, font, x, top, shown, colors);
        top += font.lineHeight;
    }
    return LogicalY(*dc, height);
}

}  // namespace

// Stops at `count` bytes or at a NUL, whichever comes first, so a large count is fine for a
// terminated string. Line breaks are not honoured; their bytes are measured like others.
int TextWidth(const char* text, int count, bool prefix) {
    if (text == nullptr) {
        return 0;
    }
    int n = 0;
    while (n < count && text[n] != 0) {
        ++n;
    }
    return SpanWidth(CurrentFont(), text, 0, n, prefix);
}

int LineHeight() { return CurrentFont().lineHeight; }

void MeasureWrapped(const char* text, int width, int& height, int& widest) {
    const SystemFont& font = CurrentFont();
    const int count = Length(text, -1);
    // A negative width is raised to 0 because BreakLines would take it as no wrapping. Null text
    // has length 0 and gives a height and widest of 0.
    const std::vector<Line> lines = BreakLines(font, text, count, false, std::max(width, 0), false);
    height = static_cast<int>(lines.size()) * font.lineHeight;
    widest = 0;
    for (const Line& line : lines) {
        widest = std::max(widest, SpanWidth(font, text, line.start, line.end, false));
    }
}

int DrawTextInColor(HDC hdc, const char* text, int count, RECT& rect, UINT format, COLORREF color) {
    // The background is left alone whatever the context's mode, and the context's own text colour
    // does not change.
    const Colors colors{color, false, 0};
    return DrawTextWith(hdc, text, count, &rect, format, &colors);
}

}  // namespace win16::gdi

using namespace win16;
using namespace win16::gdi;

BOOL TextOut(HDC hdc, int x, int y, LPCSTR text, int count) {
    trace::Call c("TextOut", true);
    c.args(trace::Dc(hdc), x, y, trace::Str(Bytes(text, count).c_str()), count);
    BOOL result = FALSE;
    DeviceContext* dc = LookupDc(hdc);
    if (dc != nullptr && text != nullptr && count >= 0) {
        if (dc->surface != nullptr) {
            // The bytes go out as one line: '&' and line breaks get no special treatment, and -1
            // means no underline.
            const Shown shown{Bytes(text, count), -1};
            const Colors colors{dc->textColor, dc->bkMode == OPAQUE, dc->bkColor};
            DrawShown(*dc->surface, dc->clip, CurrentFont(), dc->originX + DeviceX(*dc, x), dc->originY + DeviceY(*dc, y),
                      shown, colors);
        }
        // Valid arguments succeed even when there is no surface to draw on.
        result = TRUE;
    }
    return c.result(result);
}

int DrawText(HDC hdc, LPCSTR text, int count, RECT* rect, UINT format) {
    trace::Call c("DrawText", true);
    c.args(trace::Dc(hdc), trace::Str(Bytes(text, Length(text, count)).c_str()), count, trace::Rect(rect),
           static_cast<long>(format));
    // The arguments are traced before this call, because DT_CALCRECT overwrites the rectangle.
    const int result = DrawTextWith(hdc, text, count, rect, format, nullptr);
    if (format & DT_CALCRECT) {
        c.args(trace::Rect(rect));  // as measured
    }
    return c.result(result);
}

DWORD GetTextExtent(HDC hdc, LPCSTR text, int count) {
    trace::Call c("GetTextExtent", true);
    c.args(trace::Dc(hdc), trace::Str(Bytes(text, count).c_str()), count);
    DWORD result = 0;
    if (DeviceContext* dc = LookupDc(hdc); dc != nullptr && text != nullptr && count >= 0) {
        const SystemFont& font = CurrentFont();
        // The width goes in the low word and the height in the high word: 50 by 16 gives
        // 0x00100032. It is the sum of the advances, with '&' counted as a glyph and the overhang
        // left out.
        result = static_cast<DWORD>(MAKELONG(static_cast<WORD>(LogicalX(*dc, BytesWidth(font, text, count))),
                                             static_cast<WORD>(LogicalY(*dc, font.lineHeight))));
    }
    return c.result(result);
}

namespace {

// `slot` picks the member to change, so both setters share the lookup, trace and exchange. The old
// colour is returned; an unknown context gives 0, which is also what black looks like.
COLORREF SetColor(const char* name, COLORREF DeviceContext::*slot, HDC hdc, COLORREF color) {
    trace::Call c(name, true);
    c.args(trace::Dc(hdc), static_cast<long>(color));
    COLORREF result = 0;
    if (DeviceContext* dc = LookupDc(hdc)) {
        result = dc->*slot;
        // Keeps the three colour bytes and drops the top one, though the trace shows the value as
        // passed.
        dc->*slot = color & 0xFFFFFF;
    }
    return c.result(result);
}

}  // namespace

COLORREF SetTextColor(HDC hdc, COLORREF color) {
    return SetColor("SetTextColor", &DeviceContext::textColor, hdc, color);
}

COLORREF SetBkColor(HDC hdc, COLORREF color) {
    return SetColor("SetBkColor", &DeviceContext::bkColor, hdc, color);
}
