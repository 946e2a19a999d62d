// Pens, brushes, stock objects and device contexts: creating, selecting and
// deleting them, and the device context's mapping and background mode.
#include "win16/gdi/objects.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <memory>

#include "win16/gdi/gdi_internal.h"
#include "win16/trace.h"
#include "win16/windows.h"

namespace win16::gdi {
namespace {

// Keeps the GDI's selectable objects and device contexts as entries of one handle table, and holds
// the arithmetic that turns logical units into surface pixels. The stock objects are made together
// before the first pen, brush or device context made here, and selecting goes through Reselect,
// whose counts tell DeleteObject whether an object is still in use. A device context starts with a
// stock pen, brush and font and gives them back when it is deleted. The mode and extent setters
// only store numbers in it; the conversion functions read them at each drawing call. ResetGdi
// forgets the remembered handles, so the next use builds everything again.
enum class StockKind { None, Brush, HollowBrush, Pen, NullPen, Font };

// One row of the STOCK table. `color` matters for solid brushes and pens only; `name` is what
// DescribeObject prints, and is null just in the rows of kind None.
struct StockEntry {
    const char* name;
    StockKind kind;
    COLORREF color;
};

// By GetStockObject index; the gaps are fonts and palettes that nothing uses.
constexpr std::array<StockEntry, 14> STOCK = {{
    {"WHITE_BRUSH", StockKind::Brush, RGB(255, 255, 255)},
    {"LTGRAY_BRUSH", StockKind::Brush, RGB(192, 192, 192)},
    {"GRAY_BRUSH", StockKind::Brush, RGB(128, 128, 128)},
    {"DKGRAY_BRUSH", StockKind::Brush, RGB(64, 64, 64)},
    {"BLACK_BRUSH", StockKind::Brush, RGB(0, 0, 0)},
    {"NULL_BRUSH", StockKind::HollowBrush, 0},
    {"WHITE_PEN", StockKind::Pen, RGB(255, 255, 255)},
    {"BLACK_PEN", StockKind::Pen, RGB(0, 0, 0)},
    {"NULL_PEN", StockKind::NullPen, 0},
    {nullptr, StockKind::None, 0},
    {nullptr, StockKind::None, 0},
    {nullptr, StockKind::None, 0},
    {nullptr, StockKind::None, 0},
    {"SYSTEM_FONT", StockKind::Font, 0},
}};

// Indexed like STOCK. The gaps, indexes 9 to 12, keep the handle 0.
std::array<HGDIOBJ, STOCK.size()> stockHandles{};
bool stockMade = false;
// Filled on demand and emptied only by ResetGdi, so a colour keeps its handle until then.
std::map<COLORREF, HBRUSH> layerBrushes;  // SystemBrush's, by colour

// All stock objects at once, the first time any GDI service needs one, so
// that their handle numbers do not depend on which was asked for first.
void MakeStockObjects() {
    if (stockMade) {
        return;
    }
    stockMade = true;
    for (std::size_t i = 0; i < STOCK.size(); ++i) {
        const StockEntry& entry = STOCK[i];
        std::unique_ptr<GdiObject> object;
        HandleKind kind = HandleKind::Free;
        switch (entry.kind) {
        case StockKind::None:
            // Goes on to the next table row, not merely out of the switch: nothing is allocated
            // and the handle stays 0.
            continue;
        case StockKind::Brush:
        case StockKind::HollowBrush: {
            auto brush = std::make_unique<Brush>();
            brush->hollow = entry.kind == StockKind::HollowBrush;
            brush->color = entry.color;
            object = std::move(brush);
            kind = HandleKind::Brush;
            break;
        }
        case StockKind::Pen:
        case StockKind::NullPen: {
            auto pen = std::make_unique<Pen>();
            pen->style = entry.kind == StockKind::NullPen ? PS_NULL : PS_SOLID;
            pen->color = entry.color;
            object = std::move(pen);
            kind = HandleKind::Pen;
            break;
        }
        case StockKind::Font:
            object = std::make_unique<Font>();
            kind = HandleKind::Font;
            break;
        }
        // Marks the object as undeletable for DeleteObject, and leads DescribeObject back to its
        // row in STOCK.
        object->stockIndex = static_cast<int>(i);
        stockHandles[i] = AllocHandle(kind, std::move(object));
    }
}

// Does not check `index`: callers pass a stock constant or, as GetStockObject does, test the range
// first.
HGDIOBJ Stock(int index) {
    MakeStockObjects();
    return stockHandles[index];
}

// Finds any object that can be selected, as its common base. Other kinds, device contexts among
// them, give null, which is why DeleteObject cannot free a device context.
GdiObject* LookupObject(HGDIOBJ object) {
    switch (KindOf(object)) {
    case HandleKind::Pen:
        return LookupAs<Pen>(object, HandleKind::Pen);
    case HandleKind::Brush:
        return LookupAs<Brush>(object, HandleKind::Brush);
    case HandleKind::Font:
        return LookupAs<Font>(object, HandleKind::Font);
    case HandleKind::Bitmap:
        return LookupAs<Bitmap>(object, HandleKind::Bitmap);
    default:
        return nullptr;
    }
}

// Moves a selection from `from` to `to` and returns `from`.
HGDIOBJ Reselect(HGDIOBJ& slot, HGDIOBJ to) {
    HGDIOBJ from = slot;
    if (GdiObject* old = LookupObject(from)) {
        --old->selections;
    }
    if (GdiObject* now = LookupObject(to)) {
        ++now->selections;
    }
    slot = to;
    return from;
}

// x goes into the low word and y into the high one, each cut to 16 bits: 640 and 480 give
// 0x01E00280.
DWORD PackExtent(int x, int y) {
    return static_cast<DWORD>(MAKELONG(static_cast<WORD>(x), static_cast<WORD>(y)));
}

}  // namespace

// Adds half the divisor before an integer division that cuts toward zero: 7 * 1 / 2 is (7 + 1) / 2
// = 4. A negative product is rounded as its positive twin and negated, so -7 gives -4. A zero
// divisor gives 0.
int MulDivRounded(int a, int b, int c) {
    if (c == 0) {
        return 0;
    }
    // The product is taken in 64 bits, since two ints can overflow an int before the division
    // brings the value down again.
    std::int64_t num = static_cast<std::int64_t>(a) * b;
    std::int64_t den = c;
    // With the sign moved to the numerator, the rounding below has only that one sign to look at.
    if (den < 0) {
        num = -num;
        den = -den;
    }
    const std::int64_t q = num >= 0 ? (num + den / 2) / den : -((-num + den / 2) / den);
    return static_cast<int>(q);
}

DeviceContext* LookupDc(HDC hdc) {
    return LookupAs<DeviceContext>(hdc, HandleKind::Dc);
}

// Gives pixels from the device origin; the caller adds originX, as SurfaceBox does. With a window
// extent of 320 and a viewport extent of 640, x = 10 becomes 20.
int DeviceX(const DeviceContext& dc, int x) {
    return dc.mapMode == MM_ANISOTROPIC ? MulDivRounded(x, dc.viewportExtX, dc.windowExtX) : x;
}

int DeviceY(const DeviceContext& dc, int y) {
    return dc.mapMode == MM_ANISOTROPIC ? MulDivRounded(y, dc.viewportExtY, dc.windowExtY) : y;
}

// The same ratio turned over. Both ways round, so a round trip may not return to its start: with
// window 2 and viewport 1, logical 1 becomes device 1, which comes back as 2.
int LogicalX(const DeviceContext& dc, int x) {
    return dc.mapMode == MM_ANISOTROPIC ? MulDivRounded(x, dc.windowExtX, dc.viewportExtX) : x;
}

int LogicalY(const DeviceContext& dc, int y) {
    return dc.mapMode == MM_ANISOTROPIC ? MulDivRounded(y, dc.windowExtY, dc.viewportExtY) : y;
}

// Divides by the window extent with no check for zero: it relies on the default of 1 and on
// SetExtent refusing zero.
double ExactDeviceX(const DeviceContext& dc, int x) {
    return dc.mapMode == MM_ANISOTROPIC ? static_cast<double>(x) * dc.viewportExtX / dc.windowExtX : x;
}

double ExactDeviceY(const DeviceContext& dc, int y) {
    return dc.mapMode == MM_ANISOTROPIC ? static_cast<double>(y) * dc.viewportExtY / dc.windowExtY : y;
}

// Rounds the edges, not the width, so neighbouring boxes share an edge without gap or overlap. At
// window 2 and viewport 3, logical 0 to 1 covers pixels 0 to 2, and 1 to 2 covers 2 to 3.
PixelRect SurfaceBox(const DeviceContext& dc, int left, int top, int right, int bottom) {
    const int l = dc.originX + DeviceX(dc, left);
    const int r = dc.originX + DeviceX(dc, right);
    const int t = dc.originY + DeviceY(dc, top);
    const int b = dc.originY + DeviceY(dc, bottom);
    // Extents of opposite sign mirror an axis and swap its edges, as may the caller's own order,
    // hence the minimum and the absolute difference.
    return {std::min(l, r), std::min(t, b), std::abs(r - l), std::abs(b - t)};
}

// Rectangles that do not meet give a width or height of 0, never a negative one; x and y may then
// lie outside both, so test the size before using the corner.
PixelRect Intersect(const PixelRect& a, const PixelRect& b) {
    const int x0 = std::max(a.x, b.x);
    const int y0 = std::max(a.y, b.y);
    const int x1 = std::min(a.x + a.width, b.x + b.width);
    const int y1 = std::min(a.y + a.height, b.y + b.height);
    return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

// Undoes what an earlier call may have left in the surface's cairo context. The matrix is reset
// before the clip is drawn, because the rectangle passes through it, and the old clip goes first,
// because cairo_clip can only narrow the current one. cairo_clip also uses up the path, so the
// caller starts with an empty one.
cairo_t* BeginDrawing(Surface& surface, const PixelRect& clip) {
    cairo_t* cr = surface.cr();
    cairo_identity_matrix(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_reset_clip(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, clip.x, clip.y, clip.width, clip.height);
    cairo_clip(cr);
    return cr;
}

void SetSourceColor(cairo_t* cr, COLORREF color) {
    cairo_set_source_rgb(cr, (color & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0, ((color >> 16) & 0xFF) / 255.0);
}

// Swaps red and blue, as a COLORREF has red in its lowest byte: 0x00112233 becomes 0xFF332211.
std::uint32_t Opaque(COLORREF color) {
    return 0xFF000000u | ((color & 0xFF) << 16) | (color & 0xFF00) | ((color >> 16) & 0xFF);
}

void FillBox(Surface& surface, const PixelRect& box, const PixelRect& clip, COLORREF color) {
    // The surface's own bounds limit the box too, so the driver and markRect get only pixels that
    // exist.
    const PixelRect r = Intersect(Intersect(box, clip), {0, 0, surface.width(), surface.height()});
    if (r.width <= 0 || r.height <= 0) {
        return;
    }
    // As FillWithBrush: a surface's driver fills it in order with the outlines.
    OutlineDriver* driver = surface.outlineDriver();
    const bool driven = driver != nullptr && driver->fillRect(surface, r, color);
    // The driver gives two separate answers: holdsPicture decides whether cairo paints here as
    // well, and the result of fillRect whether the tiles still have to be marked below.
    if (driver != nullptr && driver->holdsPicture(surface)) {
        return;
    }
    cairo_t* cr = BeginDrawing(surface, r);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    SetSourceColor(cr, color);
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    cairo_fill(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    if (!driven) {
        surface.markRect(r.x, r.y, r.x + r.width, r.y + r.height);
    }
}

// Gives one shared brush for each colour, a stock one where the colour matches: 0x808080 gives
// GRAY_BRUSH. The layer keeps ownership, so callers need not delete what they get.
HBRUSH SystemBrush(COLORREF color) {
    // The top byte is dropped first, so that it can neither hide a match with a stock colour nor
    // make a second map entry for the same colour.
    color &= 0xFFFFFF;
    for (int index : {WHITE_BRUSH, LTGRAY_BRUSH, GRAY_BRUSH, DKGRAY_BRUSH, BLACK_BRUSH}) {
        if (STOCK[index].color == color) {
            return Stock(index);
        }
    }
    if (auto it = layerBrushes.find(color); it != layerBrushes.end()) {
        return it->second;
    }
    // The search above compares table rows without making any handle, so the stock objects may not
    // exist yet; they must take their handle numbers before this brush does.
    MakeStockObjects();
    auto brush = std::make_unique<Brush>();
    brush->color = color;
    brush->stockIndex = LAYER_OWNED;
    const HBRUSH handle = AllocHandle(HandleKind::Brush, std::move(brush));
    layerBrushes[color] = handle;
    return handle;
}

// Makes a device context that draws into `surface`, which it only points to. The stock objects
// come first so that they take their handle numbers ahead of it. Returns 0 when no handle can be
// had.
HDC CreateDeviceContext(Surface* surface, int originX, int originY, const PixelRect& clip, HWND window) {
    MakeStockObjects();
    auto dc = std::make_unique<DeviceContext>();
    dc->surface = surface;
    dc->originX = originX;
    dc->originY = originY;
    dc->clip = clip;
    dc->window = window;
    // Taken before the move, which empties `dc`; the object itself stays where it is. It is used
    // only once the handle is known to be good.
    DeviceContext* raw = dc.get();
    HDC hdc = AllocHandle(HandleKind::Dc, std::move(dc));
    if (hdc == 0) {
        return 0;
    }
    // Selected through Reselect and not simply assigned, so that the counts match what
    // DeleteDeviceContext takes off again.
    Reselect(raw->pen, Stock(BLACK_PEN));
    Reselect(raw->brush, Stock(WHITE_BRUSH));
    Reselect(raw->font, Stock(SYSTEM_FONT));
    return hdc;
}

void DeleteDeviceContext(HDC hdc) {
    DeviceContext* dc = LookupDc(hdc);
    if (dc == nullptr) {
        return;
    }
    // Every selection is released before the handle goes; otherwise the counts would stay up and
    // DeleteObject would refuse those objects from then on.
    Reselect(dc->pen, 0);
    Reselect(dc->brush, 0);
    Reselect(dc->font, 0);
    Reselect(dc->bitmap, 0);
    FreeHandle(hdc);
}

HWND DeviceContextWindow(HDC hdc) {
    DeviceContext* dc = LookupDc(hdc);
    return dc != nullptr ? dc->window : 0;
}

// Names an object for reading: a stock object by its table name, other pens and brushes by their
// values, anything else by its handle number.
std::string DescribeObject(HGDIOBJ object) {
    GdiObject* gdiObject = LookupObject(object);
    if (gdiObject == nullptr) {
        return std::to_string(object);
    }
    // Tests for 0 or more, as NOT_STOCK and LAYER_OWNED are negative and must not index the table;
    // a layer brush is described by its colour below.
    if (gdiObject->stockIndex >= 0) {
        return STOCK[gdiObject->stockIndex].name;
    }
    if (KindOf(object) == HandleKind::Pen) {
        const Pen* pen = static_cast<const Pen*>(gdiObject);
        char text[40];
        std::snprintf(text, sizeof text, "pen(%d, 0x%06X)", pen->width, static_cast<unsigned>(pen->color & 0xFFFFFF));
        return text;
    }
    if (KindOf(object) == HandleKind::Brush) {
        const Brush* brush = static_cast<const Brush*>(gdiObject);
        char text[40];
        std::snprintf(text, sizeof text, "brush(0x%06X)", static_cast<unsigned>(brush->color & 0xFFFFFF));
        return text;
    }
    return std::to_string(object);
}

void ResetGdi() {
    // The handle table has been emptied already; only our memory of it goes.
    stockHandles.fill(0);
    stockMade = false;
    // Kept entries would make SystemBrush hand out handles from the emptied table.
    layerBrushes.clear();
    ResetBitmaps();
}

}  // namespace win16::gdi

using namespace win16;
using namespace win16::gdi;

HGDIOBJ GetStockObject(int object) {
    trace::Call c("GetStockObject");
    c.args(object);
    HGDIOBJ result = 0;
    // Stock indexes its array unchecked, so the range is settled here. A gap answers 0 without
    // causing the stock objects to be made.
    if (object >= 0 && object < static_cast<int>(STOCK.size()) && STOCK[object].kind != StockKind::None) {
        result = Stock(object);
    }
    return c.result(result, trace::Object(result));
}

// Accepts solid and null pens only; any other style answers 0. The caller owns the pen and gives
// it up through DeleteObject.
HPEN CreatePen(int style, int width, COLORREF color) {
    trace::Call c("CreatePen");
    c.args(style, width, static_cast<long>(color));
    HPEN result = 0;
    if (style == PS_SOLID || style == PS_NULL) {
        MakeStockObjects();
        auto pen = std::make_unique<Pen>();
        pen->style = style;
        // A negative width counts as its size: -3 is stored as 3.
        pen->width = width < 0 ? -width : width;
        pen->color = color & 0xFFFFFF;
        result = AllocHandle(HandleKind::Pen, std::move(pen));
    }
    return c.result(result, trace::Object(result));
}

BOOL DeleteObject(HGDIOBJ object) {
    trace::Call c("DeleteObject");
    c.args(trace::Object(object));
    BOOL result = FALSE;
    GdiObject* gdiObject = LookupObject(object);
    // Stock objects are never deleted; a selected object stays until it is
    // selected out.
    if (gdiObject != nullptr && gdiObject->stockIndex == NOT_STOCK && gdiObject->selections == 0) {
        FreeHandle(object);
        result = TRUE;
    }
    return c.result(result);
}

// Returns the handle that was selected before, for the caller to put back later, or 0 when nothing
// was selected or the call was refused. The kind of `object` alone decides which slot changes.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
    trace::Call c("SelectObject", true);
    c.args(trace::Dc(hdc), trace::Object(object));
    HGDIOBJ result = 0;
    if (DeviceContext* dc = LookupDc(hdc)) {
        switch (KindOf(object)) {
        case HandleKind::Pen:
            result = Reselect(dc->pen, object);
            break;
        case HandleKind::Brush:
            result = Reselect(dc->brush, object);
            break;
        case HandleKind::Font:
            result = Reselect(dc->font, object);
            break;
        case HandleKind::Bitmap:
            // Only a memory device context holds a bitmap; its pixels become the surface drawn into.
            // A bitmap is in one device context at a time, but for the shared first one.
            if (Bitmap* bitmap = LookupAs<Bitmap>(object, HandleKind::Bitmap);
                bitmap != nullptr && dc->memory &&
                (bitmap->selections == 0 || dc->bitmap == object || bitmap->stockIndex == LAYER_OWNED)) {
                result = Reselect(dc->bitmap, object);
                // A bare pointer into the bitmap. It stays good because the selection just counted
                // keeps DeleteObject from freeing the bitmap. The clip is replaced with it, as the
                // old one was measured for another surface.
                dc->surface = bitmap->pixels.get();
                dc->clip = PixelRect{0, 0, bitmap->pixels->width(), bitmap->pixels->height()};
            }
            break;
        default:
            break;
        }
    }
    return c.result(result, trace::Object(result));
}

namespace {

// SetMapMode and SetBkMode, traced as `name`: a mode that `valid` accepts
// replaces the one in `slot`; the previous one is returned (never 0), or 0
// when nothing changed.
int SetMode(const char* name, HDC hdc, int mode, bool valid, int DeviceContext::*slot) {
    trace::Call c(name, true);
    c.args(trace::Dc(hdc), mode);
    int result = 0;
    DeviceContext* dc = LookupDc(hdc);
    if (dc != nullptr && valid) {
        result = dc->*slot;
        dc->*slot = mode;
    }
    return c.result(result);
}

}  // namespace

int SetMapMode(HDC hdc, int mode) {
    const int previous = SetMode("SetMapMode", hdc, mode, mode == MM_TEXT || mode == MM_ANISOTROPIC,
                                 &DeviceContext::mapMode);
    // A previous mode other than 0 proves that the device context exists, so the lookup below
    // needs no null check. The extents go back to 1, so that a later MM_ANISOTROPIC starts as the
    // identity and not with an old scale.
    if (previous != 0 && mode == MM_TEXT) {
        DeviceContext* dc = LookupDc(hdc);
        dc->windowExtX = dc->windowExtY = dc->viewportExtX = dc->viewportExtY = 1;
    }
    return previous;
}

int GetMapMode(HDC hdc) {
    trace::Call c("GetMapMode", true);
    c.args(trace::Dc(hdc));
    DeviceContext* dc = LookupDc(hdc);
    int result = dc != nullptr ? dc->mapMode : 0;
    return c.result(result);
}

namespace {

// The extents change only in MM_ANISOTROPIC; either way the previous ones are
// returned. A zero extent is refused.
DWORD SetExtent(const char* name, HDC hdc, int x, int y, int DeviceContext::*extX, int DeviceContext::*extY) {
    trace::Call c(name, true);
    c.args(trace::Dc(hdc), x, y);
    DWORD result = 0;
    DeviceContext* dc = LookupDc(hdc);
    // Zero is turned away because extents serve as divisors in both directions of the mapping.
    if (dc != nullptr && x != 0 && y != 0) {
        // Packed before the new values overwrite them. In MM_TEXT the extents are 1 and 1, so the
        // answer is 0x00010001, which still differs from the 0 of a refused call.
        result = PackExtent(dc->*extX, dc->*extY);
        if (dc->mapMode == MM_ANISOTROPIC) {
            dc->*extX = x;
            dc->*extY = y;
        }
    }
    return c.result(result);
}

}  // namespace

// Sets the logical side of the ratio, the divisor in DeviceX and DeviceY. Call it after
// SetMapMode(MM_ANISOTROPIC); in MM_TEXT the values are dropped.
DWORD SetWindowExt(HDC hdc, int x, int y) {
    return SetExtent("SetWindowExt", hdc, x, y, &DeviceContext::windowExtX, &DeviceContext::windowExtY);
}

// Sets the device side of the ratio. It is independent of the window extent, so the two may be set
// in either order, but the scale is right only once both are.
DWORD SetViewportExt(HDC hdc, int x, int y) {
    return SetExtent("SetViewportExt", hdc, x, y, &DeviceContext::viewportExtX, &DeviceContext::viewportExtY);
}

int SetBkMode(HDC hdc, int mode) {
    return SetMode("SetBkMode", hdc, mode, mode == TRANSPARENT || mode == OPAQUE, &DeviceContext::bkMode);
}
