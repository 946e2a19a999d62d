// Solid brushes and the rectangle calls that paint with a brush: FillRect and
// the one-pixel FrameRect, both leaving out the right and bottom edges.
#include <memory>

#include "win16/gdi/gdi_internal.h"
#include "win16/gdi/objects.h"
#include "win16/trace.h"
#include "win16/windows.h"

namespace win16::gdi {
namespace {

// The brush's colour; false for a hollow brush or no brush at all.
bool BrushColor(HBRUSH brush, COLORREF& color) {
    const Brush* object = LookupAs<Brush>(brush, HandleKind::Brush);
    if (object == nullptr || object->hollow) {
        return false;
    }
    color = object->color;
    return true;
}

}  // namespace

}  // namespace win16::gdi

using namespace win16;
using namespace win16::gdi;

HBRUSH CreateSolidBrush(COLORREF color) {
    trace::Call c("CreateSolidBrush");
    c.args(static_cast<long>(color));
    GetStockObject(WHITE_BRUSH);  // the stock objects keep the lowest handles
    auto brush = std::make_unique<Brush>();
    brush->color = color & 0xFFFFFF;
    const HBRUSH result = AllocHandle(HandleKind::Brush, std::move(brush));
    return c.result(result, trace::Object(result));
}

namespace {

// FillRect and FrameRect, traced as `name`: 1 for a device context, a
// rectangle and a brush that are there, 0 otherwise. `paint` draws the
// rectangle's box (surface pixels) in the brush's colour, when the device
// context has a surface and the rectangle is not empty.
template <typename Paint>
int PaintRect(const char* name, HDC hdc, const RECT* rect, HBRUSH brush, Paint paint) {
    trace::Call c(name, true);
    c.args(trace::Dc(hdc), trace::Rect(rect), trace::Object(brush));
    DeviceContext* dc = LookupDc(hdc);
    if (dc == nullptr || rect == nullptr || LookupAs<Brush>(brush, HandleKind::Brush) == nullptr) {
        return c.result(0);
    }
    COLORREF color = 0;
    if (dc->surface != nullptr && BrushColor(brush, color) && rect->right > rect->left && rect->bottom > rect->top) {
        paint(*dc->surface, SurfaceBox(*dc, rect->left, rect->top, rect->right, rect->bottom), dc->clip, color);
    }
    return c.result(1);
}

}  // namespace

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
    return PaintRect("FillRect", hdc, rect, brush,
                     [](Surface& surface, const PixelRect& box, const PixelRect& clip, COLORREF color) {
                         FillBox(surface, box, clip, color);
                     });
}

int FrameRect(HDC hdc, const RECT* rect, HBRUSH brush) {
    return PaintRect("FrameRect", hdc, rect, brush,
                     [](Surface& surface, const PixelRect& box, const PixelRect& clip, COLORREF color) {
                         FillBox(surface, {box.x, box.y, box.width, 1}, clip, color);
                         FillBox(surface, {box.x, box.y + box.height - 1, box.width, 1}, clip, color);
                         FillBox(surface, {box.x, box.y, 1, box.height}, clip, color);
                         FillBox(surface, {box.x + box.width - 1, box.y, 1, box.height}, clip, color);
                     });
}
