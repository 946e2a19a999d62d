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

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
    trace::Call c("FillRect", true);
    c.args(trace::Dc(hdc), trace::Rect(rect), trace::Object(brush));
    int result = 0;
    DeviceContext* dc = LookupDc(hdc);
    COLORREF color = 0;
    if (dc != nullptr && rect != nullptr && LookupAs<Brush>(brush, HandleKind::Brush) != nullptr) {
        if (dc->surface != nullptr && BrushColor(brush, color) && rect->right > rect->left &&
            rect->bottom > rect->top) {
            FillBox(*dc->surface, SurfaceBox(*dc, rect->left, rect->top, rect->right, rect->bottom), dc->clip, color);
        }
        result = 1;
    }
    return c.result(result);
}

int FrameRect(HDC hdc, const RECT* rect, HBRUSH brush) {
    trace::Call c("FrameRect", true);
    c.args(trace::Dc(hdc), trace::Rect(rect), trace::Object(brush));
    int result = 0;
    DeviceContext* dc = LookupDc(hdc);
    COLORREF color = 0;
    if (dc != nullptr && rect != nullptr && LookupAs<Brush>(brush, HandleKind::Brush) != nullptr) {
        if (dc->surface != nullptr && BrushColor(brush, color) && rect->right > rect->left &&
            rect->bottom > rect->top) {
            const PixelRect box = SurfaceBox(*dc, rect->left, rect->top, rect->right, rect->bottom);
            Surface& surface = *dc->surface;
            FillBox(surface, {box.x, box.y, box.width, 1}, dc->clip, color);
            FillBox(surface, {box.x, box.y + box.height - 1, box.width, 1}, dc->clip, color);
            FillBox(surface, {box.x, box.y, 1, box.height}, dc->clip, color);
            FillBox(surface, {box.x + box.width - 1, box.y, 1, box.height}, dc->clip, color);
        }
        result = 1;
    }
    return c.result(result);
}
