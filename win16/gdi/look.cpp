// The Windows 3.0 look: the default colour scheme and every bevel, frame,
// button, check box, arrow, caption and message icon that the layer draws.
// All sizes are VGA pixels, times metrics::Scale(); the tables at the top
// hold every number but the bevel's, which the canvas (look_canvas.h) shares.
#include "win16/gdi/look.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "win16/gdi/font.h"
#include "win16/gdi/gdi_internal.h"
#include "win16/gdi/look_canvas.h"
#include "win16/gdi/objects.h"
#include "win16/metrics.h"
#include "win16/windows.h"

namespace win16::look {
namespace {

// The Windows 3.0 default scheme, by SysColor.
constexpr std::array<COLORREF, 18> COLORS = {
    RGB(0, 128, 128),    // Desktop
    RGB(255, 255, 255),  // Window
    RGB(0, 0, 0),        // WindowText
    RGB(0, 0, 0),        // WindowFrame
    RGB(192, 192, 192),  // ButtonFace
    RGB(128, 128, 128),  // ButtonShadow
    RGB(255, 255, 255),  // ButtonHighlight
    RGB(0, 0, 0),        // ButtonText
    RGB(128, 128, 128),  // GrayText
    RGB(0, 0, 128),      // Highlight
    RGB(255, 255, 255),  // HighlightText
    RGB(0, 0, 128),      // ActiveCaption
    RGB(255, 255, 255),  // InactiveCaption
    RGB(255, 255, 255),  // CaptionText
    RGB(0, 0, 0),        // InactiveCaptionText
    RGB(255, 255, 255),  // Menu
    RGB(0, 0, 0),        // MenuText
    RGB(192, 192, 192),  // ScrollBar
};

// Sizes at scale 1.
constexpr int LINE = 1;              // a frame line
constexpr int DEFAULT_LINE = 2;      // the default push button's frame
constexpr int PRESS_SHIFT = 1;       // a pressed button's label moves right and down
constexpr int FOCUS_MARGIN = 1;      // between a label and its focus rectangle
constexpr int FULL_CELL = 16;        // the VGA system font's line
constexpr int CHECK_SIZE = 12;       // the check box's square
constexpr int CHECK_GAP = 4;         // square to label
constexpr int PRESSED_CHECK_LINE = 2;  // the square's frame while the mouse holds it
constexpr int ITEM_PAD = 2;          // a list or menu row's text from its left edge
constexpr int ARROW_WIDTH = 7;       // a scroll arrow's triangle: base
constexpr int ARROW_HEIGHT = 4;      //   and height
constexpr int COMBO_BAR = 1;         // the bar under a combo box's arrow: height
constexpr int COMBO_BAR_GAP = 2;     //   and its gap below the arrow
constexpr int SYSMENU_BAR_W = 13;    // the system-menu box's bar: width
constexpr int SYSMENU_BAR_H = 3;     //   and height
constexpr int SHADOW = 1;            // the system-menu bar's shadow offset
constexpr int SYSMENU_BOX_W = 19;    // the system-menu box's width
constexpr int ICON = 32;             // a message icon
constexpr int ICON_GLYPH_PX = 24;    // the size of the mark inside a message icon
constexpr int ECHO_GAP = 1;          // the blank columns between two stars of a password field
constexpr char ECHO = '*';

// The message icons, inside their square: the stop sign's black edge, its
// white ring between two insets and its white bar; the marks' baselines.
constexpr int STOP_EDGE = 1;
constexpr int STOP_RING_OUTER = 3;
constexpr int STOP_RING_INNER = 5;
constexpr int STOP_BAR_X = 8;    // inset from the left and right
constexpr int STOP_BAR_Y = 14;   // inset from the top and bottom
constexpr double WARN_INSET = 1.5;  // the triangle's corners from the square's edges
constexpr int MARK_BASELINE = 25;
constexpr int WARN_MARK_BASELINE = 26;
constexpr COLORREF STOP_RED = RGB(255, 0, 0);
constexpr COLORREF MARK_BLUE = RGB(0, 0, 128);
constexpr COLORREF WARN_YELLOW = RGB(255, 255, 0);

int S() { return metrics::Scale(); }

// The VGA cell has blank rows above the capitals for the focus rectangle's
// line; the 8-line cell of a screen of tall pixels has none, so there the
// line goes a row outside it, where the control has the room.
int FocusMarginY() {
    return metrics::CellHeight() < FULL_CELL * S() ? S() : 0;
}

RECT Inset(const RECT& r, int by) {
    return RECT{static_cast<std::int16_t>(r.left + by), static_cast<std::int16_t>(r.top + by),
                static_cast<std::int16_t>(r.right - by), static_cast<std::int16_t>(r.bottom - by)};
}

RECT Box(int left, int top, int right, int bottom) {
    return RECT{static_cast<std::int16_t>(left), static_cast<std::int16_t>(top), static_cast<std::int16_t>(right),
                static_cast<std::int16_t>(bottom)};
}

// The box that a single-line label takes inside `rect` with `format`.
RECT LabelBox(const RECT& rect, const char* text, UINT format) {
    const int width = gdi::TextWidth(text, static_cast<int>(std::strlen(text)), (format & DT_NOPREFIX) == 0);
    const int height = gdi::LineHeight();
    int left = rect.left;
    if (format & DT_CENTER) {
        left = rect.left + (rect.right - rect.left - width) / 2;
    } else if (format & DT_RIGHT) {
        left = rect.right - width;
    }
    int top = rect.top;
    if (format & DT_VCENTER) {
        top = rect.top + (rect.bottom - rect.top - height) / 2;
    }
    return Box(left, top, left + width, top + height);
}

// A solid triangle pointing up or down, centred in `r`: rows of pixels, each
// one pixel narrower on either side than the one below it (or above).
void Arrow(Canvas& canvas, const RECT& r, bool up, COLORREF color) {
    const int s = S();
    const int left = (r.left + r.right - ARROW_WIDTH * s) / 2;
    const int top = (r.top + r.bottom - ARROW_HEIGHT * s) / 2;
    for (int row = 0; row < ARROW_HEIGHT; ++row) {
        const int narrowing = (up ? ARROW_HEIGHT - 1 - row : row) * s;
        canvas.fill(left + narrowing, top + row * s, left + ARROW_WIDTH * s - narrowing, top + (row + 1) * s, color);
    }
}

// The box of a scroll arrow or a combo box's drop button: a black frame
// around a face, raised or pressed. Returns the face; `shift` is how far
// right and down the picture on it moves while it is pressed.
RECT ArrowButtonFace(Canvas& canvas, const RECT& rect, bool pressed, int& shift) {
    const int s = S();
    canvas.frame(rect, LINE * s, Color(SysColor::WindowFrame));
    const RECT face = Inset(rect, LINE * s);
    canvas.face(face, pressed);
    shift = pressed ? PRESS_SHIFT * s : 0;
    return face;
}

}  // namespace

COLORREF Color(SysColor color) { return COLORS[static_cast<std::size_t>(color)]; }

HBRUSH Brush(SysColor color) { return gdi::SystemBrush(Color(color)); }

int Label(HDC hdc, const RECT& rect, const char* text, UINT format, bool enabled) {
    RECT r = rect;
    return gdi::DrawTextInColor(hdc, text, -1, r, format,
                                Color(enabled ? SysColor::WindowText : SysColor::GrayText));
}

void FocusRect(HDC hdc, const RECT& rect) {
    Canvas canvas(hdc);
    if (!canvas.ok()) {
        return;
    }
    // Every other pixel along the edges, starting at the corner.
    const int s = S();
    const COLORREF black = Color(SysColor::WindowText);
    for (int x = rect.left; x < rect.right; x += 2 * s) {
        canvas.fill(x, rect.top, std::min(x + s, static_cast<int>(rect.right)), rect.top + s, black);
        canvas.fill(x, rect.bottom - s, std::min(x + s, static_cast<int>(rect.right)), rect.bottom, black);
    }
    for (int y = rect.top; y < rect.bottom; y += 2 * s) {
        canvas.fill(rect.left, y, rect.left + s, std::min(y + s, static_cast<int>(rect.bottom)), black);
        canvas.fill(rect.right - s, y, rect.right, std::min(y + s, static_cast<int>(rect.bottom)), black);
    }
}

void BlackFrame(HDC hdc, const RECT& rect) {
    Canvas canvas(hdc);
    if (canvas.ok()) {
        canvas.frame(rect, LINE * S(), Color(SysColor::WindowFrame));
    }
}

void PushButton(HDC hdc, const RECT& rect, const char* text, bool pressed, bool isDefault, bool focused,
                bool enabled) {
    Canvas canvas(hdc);
    if (!canvas.ok()) {
        return;
    }
    const int s = S();
    const int line = (isDefault ? DEFAULT_LINE : LINE) * s;
    canvas.frame(rect, line, Color(SysColor::WindowFrame), true);
    const RECT face = Inset(rect, line);
    canvas.face(face, pressed);
    const int shift = pressed ? PRESS_SHIFT * s : 0;
    const RECT labelArea = Box(face.left + shift, face.top + shift, face.right + shift, face.bottom + shift);
    const UINT format = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
    RECT label = labelArea;
    gdi::DrawTextInColor(hdc, text, -1, label, format,
                         Color(enabled ? SysColor::ButtonText : SysColor::GrayText));
    if (focused) {
        const RECT box = LabelBox(labelArea, text, format);
        const int m = FOCUS_MARGIN * s;
        const int my = FocusMarginY();
        FocusRect(hdc, Box(std::max<int>(box.left - m - s, face.left + s), std::max<int>(box.top - my, face.top),
                           std::min<int>(box.right + m + s, face.right - s), std::min<int>(box.bottom + my, face.bottom)));
    }
}

void CheckBox(HDC hdc, const RECT& rect, const char* text, bool checked, bool pressed, bool focused, bool enabled) {
    Canvas canvas(hdc);
    if (!canvas.ok()) {
        return;
    }
    const int s = S();
    const int size = CHECK_SIZE * s;
    const int top = rect.top + (rect.bottom - rect.top - size) / 2;
    const RECT square = Box(rect.left, top, rect.left + size, top + size);
    const COLORREF black = Color(SysColor::WindowFrame);
    canvas.fill(square, Color(SysColor::Window));
    canvas.frame(square, (pressed ? PRESSED_CHECK_LINE : LINE) * s, black);
    if (checked) {
        // The X from corner to corner inside the frame, a pixel square at a time.
        const int inner = CHECK_SIZE - 2 * LINE;
        for (int i = 0; i < inner; ++i) {
            const int x = square.left + (LINE + i) * s;
            canvas.fill(x, square.top + (LINE + i) * s, x + s, square.top + (LINE + i + 1) * s, black);
            canvas.fill(x, square.bottom - (LINE + i + 1) * s, x + s, square.bottom - (LINE + i) * s, black);
        }
    }
    const RECT labelArea = Box(square.right + CHECK_GAP * s, rect.top, rect.right, rect.bottom);
    const UINT format = DT_LEFT | DT_VCENTER | DT_SINGLELINE;
    RECT label = labelArea;
    gdi::DrawTextInColor(hdc, text, -1, label, format, Color(enabled ? SysColor::WindowText : SysColor::GrayText));
    if (focused && text[0] != '\0') {
        const RECT box = LabelBox(labelArea, text, format);
        const int m = FOCUS_MARGIN * s;
        const int my = FocusMarginY();
        FocusRect(hdc, Box(box.left - m - s, std::max<int>(box.top - my, rect.top),
                           std::min<int>(box.right + m + s, rect.right), std::min<int>(box.bottom + my, rect.bottom)));
    }
}

void ScrollArrow(HDC hdc, const RECT& rect, bool up, bool pressed, bool enabled) {
    Canvas canvas(hdc);
    if (!canvas.ok()) {
        return;
    }
    int shift = 0;
    const RECT face = ArrowButtonFace(canvas, rect, pressed, shift);
    Arrow(canvas, Box(face.left + shift, face.top + shift, face.right + shift, face.bottom + shift), up,
          Color(enabled ? SysColor::ButtonText : SysColor::GrayText));
}

void ScrollTrack(HDC hdc, const RECT& rect) {
    Canvas canvas(hdc);
    if (canvas.ok()) {
        canvas.fill(rect, Color(SysColor::ScrollBar));
    }
}

void ScrollThumb(HDC hdc, const RECT& rect) {
    Canvas canvas(hdc);
    if (!canvas.ok()) {
        return;
    }
    const int s = S();
    canvas.frame(rect, LINE * s, Color(SysColor::WindowFrame));
    canvas.raised(Inset(rect, LINE * s), BEVEL * s);
}

void ComboButton(HDC hdc, const RECT& rect, bool pressed) {
    Canvas canvas(hdc);
    if (!canvas.ok()) {
        return;
    }
    const int s = S();
    int shift = 0;
    const RECT face = ArrowButtonFace(canvas, rect, pressed, shift);
    // The arrow and the bar under it, centred together.
    const int total = (ARROW_HEIGHT + COMBO_BAR_GAP + COMBO_BAR) * s;
    const int top = (face.top + face.bottom - total) / 2 + shift;
    const COLORREF black = Color(SysColor::ButtonText);
    Arrow(canvas, Box(face.left + shift, top, face.right + shift, top + ARROW_HEIGHT * s), false, black);
    const int barLeft = (face.left + face.right - ARROW_WIDTH * s) / 2 + shift;
    const int barTop = top + (ARROW_HEIGHT + COMBO_BAR_GAP) * s;
    canvas.fill(barLeft, barTop, barLeft + ARROW_WIDTH * s, barTop + COMBO_BAR * s, black);
}

void PasswordEcho(HDC hdc, const RECT& box, int left, int count, COLORREF color) {
    Canvas canvas(hdc);
    if (!canvas.ok() || count <= 0) {
        return;
    }
    // The cells keep the font's advance, so that a field holds as many
    // characters as it always did; the star shrinks to leave the gap.
    const int cell = gdi::TextWidth(&ECHO, 1);
    const gdi::SystemFont& font = gdi::CurrentFont();
    const int size = gdi::MarkSizeWithin(ECHO, cell - ECHO_GAP * S(), font.pixelSize);
    // As much less high as the font is (an 8-line cell).
    const int height = size * font.pixelHeight / font.pixelSize;
    for (int i = 0; i < count; ++i) {
        const int x = left + i * cell;
        if (x >= box.left && x + cell <= box.right) {
            canvas.mark(ECHO, size, x + cell / 2.0, box.top + font.ascent, color, height);
        }
    }
}

void ListItem(HDC hdc, const RECT& rect, const char* text, bool selected, bool enabled, bool prefix) {
    Canvas canvas(hdc);
    if (!canvas.ok()) {
        return;
    }
    canvas.fill(rect, Color(selected ? SysColor::Highlight : SysColor::Window));
    const COLORREF ink = !enabled ? Color(SysColor::GrayText)
                         : selected ? Color(SysColor::HighlightText)
                                    : Color(SysColor::WindowText);
    RECT label = Box(rect.left + ITEM_PAD * S(), rect.top, rect.right, rect.bottom);
    gdi::DrawTextInColor(hdc, text, -1, label, DT_LEFT | DT_VCENTER | DT_SINGLELINE | (prefix ? 0 : DT_NOPREFIX), ink);
}

void WindowFrame(HDC hdc, const RECT& window, bool thick) {
    Canvas canvas(hdc);
    if (!canvas.ok()) {
        return;
    }
    const int s = S();
    const COLORREF black = Color(SysColor::WindowFrame);
    canvas.frame(window, LINE * s, black);
    if (thick) {
        // The dialog frame: a band of the caption's colour inside the black
        // line, and a black line again at the client's edge.
        const int band = metrics::DialogFrame() - 2 * LINE * s;
        canvas.frame(Inset(window, LINE * s), band, Color(SysColor::ActiveCaption));
        canvas.frame(Inset(window, LINE * s + band), LINE * s, black);
    }
}

RECT SystemMenuBox(const RECT& bar) {
    // As high as the bar without its bottom line, and as wide as on a VGA
    // screen (a square there; wider than high where the caption is lower).
    const int height = bar.bottom - bar.top - LINE * S();
    const int width = std::max(height, SYSMENU_BOX_W * S());
    return Box(bar.left, bar.top, bar.left + width, bar.top + height);
}

void Caption(HDC hdc, const RECT& bar, const char* title, bool active, bool systemMenu, bool systemMenuOpen) {
    Canvas canvas(hdc);
    if (!canvas.ok()) {
        return;
    }
    const int s = S();
    const COLORREF black = Color(SysColor::WindowFrame);
    canvas.fill(bar.left, bar.top, bar.right, bar.bottom - LINE * s,
                Color(active ? SysColor::ActiveCaption : SysColor::InactiveCaption));
    canvas.fill(bar.left, bar.bottom - LINE * s, bar.right, bar.bottom, black);
    RECT titleArea = Box(bar.left, bar.top, bar.right, bar.bottom - LINE * s);
    if (systemMenu) {
        const RECT box = SystemMenuBox(bar);
        // Grey, its right edge a black line; inverted while its menu is open.
        canvas.fill(box.left, box.top, box.right - LINE * s, box.bottom,
                    systemMenuOpen ? Color(SysColor::ButtonShadow) : Color(SysColor::ButtonFace));
        canvas.fill(box.right - LINE * s, box.top, box.right, box.bottom, black);
        const int w = SYSMENU_BAR_W * s;
        const int h = SYSMENU_BAR_H * s;
        const int x = box.left + (box.right - LINE * s - box.left - w) / 2;
        const int y = box.top + (box.bottom - box.top - h) / 2;
        canvas.fill(x + SHADOW * s, y + SHADOW * s, x + w + SHADOW * s, y + h + SHADOW * s,
                    systemMenuOpen ? black : Color(SysColor::ButtonShadow));
        canvas.fill(x, y, x + w, y + h, black);
        canvas.fill(x + s, y + s, x + w - s, y + h - s, Color(SysColor::ButtonHighlight));
        titleArea.left = box.right;
    }
    if (title != nullptr && title[0] != '\0') {
        gdi::DrawTextInColor(hdc, title, -1, titleArea, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX,
                             Color(active ? SysColor::CaptionText : SysColor::InactiveCaptionText));
    }
}

namespace {

// The message icon in its square; its outlines `line` thick (thicker in a
// square that is to be squeezed, so that they stay whole).
void SquareMessageIcon(HDC hdc, int x, int y, UINT icon, int line) {
    Canvas canvas(hdc);
    if (!canvas.ok()) {
        return;
    }
    const int s = S();
    const int size = ICON * s;
    const double c = size / 2.0;
    const COLORREF black = Color(SysColor::WindowFrame);
    const COLORREF white = Color(SysColor::Window);
    switch (icon & MB_ICONMASK) {
    case MB_ICONHAND: {
        // A stop sign: a red octagon in a black edge, a white ring inside.
        auto octagon = [&](double inset, COLORREF color) {
            const double a = inset;
            const double b = size - inset;
            const double k = (b - a) * 0.2929;  // the corner cut of a regular octagon
            const double xy[] = {x + a + k, y + a,     x + b - k, y + a,     x + b,     y + a + k, x + b,     y + b - k,
                                 x + b - k, y + b,     x + a + k, y + b,     x + a,     y + b - k, x + a,     y + a + k};
            canvas.polygon(xy, 8, color);
        };
        octagon(0, black);
        octagon(STOP_EDGE * line, STOP_RED);
        octagon(STOP_RING_OUTER * s, white);
        octagon(STOP_RING_INNER * s, STOP_RED);
        // A white bar across, the sign's word reduced to its stroke.
        canvas.fill(x + STOP_BAR_X * s, y + STOP_BAR_Y * s, x + size - STOP_BAR_X * s, y + size - STOP_BAR_Y * s, white);
        break;
    }
    case MB_ICONQUESTION:
        canvas.disc(x, y, size, white, black, line);
        canvas.mark('?', ICON_GLYPH_PX * s, x + c, y + MARK_BASELINE * s, MARK_BLUE);
        break;
    case MB_ICONEXCLAMATION: {
        // A yellow warning triangle, its black edge inside the square.
        const double in = WARN_INSET * s;
        const double xy[] = {x + c, y + 2 * in, x + size - in, y + size - 2 * in, x + in, y + size - 2 * in};
        canvas.polygon(xy, 3, WARN_YELLOW, 2 * line, black);
        canvas.mark('!', ICON_GLYPH_PX * s, x + c, y + WARN_MARK_BASELINE * s, black);
        break;
    }
    case MB_ICONINFORMATION:
        canvas.disc(x, y, size, white, black, line);
        canvas.mark('i', ICON_GLYPH_PX * s, x + c, y + MARK_BASELINE * s, MARK_BLUE);
        break;
    default:
        break;
    }
}

}  // namespace

void MessageIcon(HDC hdc, int x, int y, UINT icon) {
    const int width = metrics::IconSize();
    const int height = metrics::IconHeight();
    if (height == width) {
        SquareMessageIcon(hdc, x, y, icon, S());
        return;
    }
    // Icons are less high than wide on a screen of tall pixels: the icon is
    // drawn in its square on the dialog's background, then squeezed.
    Surface square(width, width);
    HDC memory = gdi::CreateDeviceContext(&square, 0, 0, PixelRect{0, 0, width, width}, 0);
    RECT all = Box(0, 0, width, width);
    FillRect(memory, &all, Brush(SysColor::Window));
    SquareMessageIcon(memory, 0, 0, icon, S() * width / height);
    StretchBlt(hdc, x, y, width, height, memory, 0, 0, width, width, SRCCOPY);
    gdi::DeleteDeviceContext(memory);
}

}  // namespace win16::look
