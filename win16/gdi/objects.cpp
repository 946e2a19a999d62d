// Pens, brushes, stock objects and device contexts: creating, selecting and
// deleting them, and the device context's mapping and background mode.
#include "win16/gdi/objects.h"

#include <array>
#include <cstdio>
#include <memory>

#include "win16/gdi/gdi_internal.h"
#include "win16/trace.h"
#include "win16/windows.h"

namespace win16::gdi {
namespace {

enum class StockKind { None, Brush, HollowBrush, Pen, NullPen, Font };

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

std::array<HGDIOBJ, STOCK.size()> stockHandles{};
bool stockMade = false;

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
        object->stockIndex = static_cast<int>(i);
        stockHandles[i] = AllocHandle(kind, std::move(object));
    }
}

HGDIOBJ Stock(int index) {
    MakeStockObjects();
    return stockHandles[index];
}

GdiObject* LookupObject(HGDIOBJ object) {
    switch (KindOf(object)) {
    case HandleKind::Pen:
        return LookupAs<Pen>(object, HandleKind::Pen);
    case HandleKind::Brush:
        return LookupAs<Brush>(object, HandleKind::Brush);
    case HandleKind::Font:
        return LookupAs<Font>(object, HandleKind::Font);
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

DWORD PackExtent(int x, int y) {
    return static_cast<DWORD>(MAKELONG(static_cast<WORD>(x), static_cast<WORD>(y)));
}

}  // namespace

DeviceContext* LookupDc(HDC hdc) {
    return LookupAs<DeviceContext>(hdc, HandleKind::Dc);
}

HDC CreateDeviceContext(Surface* surface, int originX, int originY, const PixelRect& clip, HWND window) {
    MakeStockObjects();
    auto dc = std::make_unique<DeviceContext>();
    dc->surface = surface;
    dc->originX = originX;
    dc->originY = originY;
    dc->clip = clip;
    dc->window = window;
    DeviceContext* raw = dc.get();
    HDC hdc = AllocHandle(HandleKind::Dc, std::move(dc));
    if (hdc == 0) {
        return 0;
    }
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
    Reselect(dc->pen, 0);
    Reselect(dc->brush, 0);
    Reselect(dc->font, 0);
    FreeHandle(hdc);
}

HWND DeviceContextWindow(HDC hdc) {
    DeviceContext* dc = LookupDc(hdc);
    return dc != nullptr ? dc->window : 0;
}

std::string DescribeObject(HGDIOBJ object) {
    GdiObject* gdiObject = LookupObject(object);
    if (gdiObject == nullptr) {
        return std::to_string(object);
    }
    if (gdiObject->stockIndex != NOT_STOCK) {
        return STOCK[gdiObject->stockIndex].name;
    }
    if (KindOf(object) == HandleKind::Pen) {
        const Pen* pen = static_cast<const Pen*>(gdiObject);
        char text[40];
        std::snprintf(text, sizeof text, "pen(%d, 0x%06X)", pen->width, static_cast<unsigned>(pen->color & 0xFFFFFF));
        return text;
    }
    return std::to_string(object);
}

void ResetGdi() {
    // The handle table has been emptied already; only our memory of it goes.
    stockHandles.fill(0);
    stockMade = false;
}

}  // namespace win16::gdi

using namespace win16;
using namespace win16::gdi;

HGDIOBJ GetStockObject(int object) {
    trace::Call c("GetStockObject");
    if (c.recording()) {
        c.args(object);
    }
    HGDIOBJ result = 0;
    if (object >= 0 && object < static_cast<int>(STOCK.size()) && STOCK[object].kind != StockKind::None) {
        result = Stock(object);
    }
    if (c.recording()) {
        c.result(trace::Object(result));
    }
    return result;
}

HPEN CreatePen(int style, int width, COLORREF color) {
    trace::Call c("CreatePen");
    if (c.recording()) {
        c.args(style, width, static_cast<long>(color));
    }
    HPEN result = 0;
    if (style == PS_SOLID || style == PS_NULL) {
        MakeStockObjects();
        auto pen = std::make_unique<Pen>();
        pen->style = style;
        pen->width = width < 0 ? -width : width;
        pen->color = color & 0xFFFFFF;
        result = AllocHandle(HandleKind::Pen, std::move(pen));
    }
    if (c.recording()) {
        c.result(trace::Object(result));
    }
    return result;
}

BOOL DeleteObject(HGDIOBJ object) {
    trace::Call c("DeleteObject");
    if (c.recording()) {
        c.args(trace::Object(object));
    }
    BOOL result = FALSE;
    GdiObject* gdiObject = LookupObject(object);
    // Stock objects are never deleted; a selected object stays until it is
    // selected out.
    if (gdiObject != nullptr && gdiObject->stockIndex == NOT_STOCK && gdiObject->selections == 0) {
        FreeHandle(object);
        result = TRUE;
    }
    c.result(result);
    return result;
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
    trace::Call c("SelectObject", true);
    if (c.recording()) {
        c.args(trace::Dc(hdc), trace::Object(object));
    }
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
        default:
            break;
        }
    }
    if (c.recording()) {
        c.result(trace::Object(result));
    }
    return result;
}

int SetMapMode(HDC hdc, int mode) {
    trace::Call c("SetMapMode", true);
    if (c.recording()) {
        c.args(trace::Dc(hdc), mode);
    }
    int result = 0;
    DeviceContext* dc = LookupDc(hdc);
    if (dc != nullptr && (mode == MM_TEXT || mode == MM_ANISOTROPIC)) {
        result = dc->mapMode;
        dc->mapMode = mode;
        if (mode == MM_TEXT) {
            dc->windowExtX = dc->windowExtY = dc->viewportExtX = dc->viewportExtY = 1;
        }
    }
    c.result(result);
    return result;
}

int GetMapMode(HDC hdc) {
    trace::Call c("GetMapMode", true);
    if (c.recording()) {
        c.args(trace::Dc(hdc));
    }
    DeviceContext* dc = LookupDc(hdc);
    int result = dc != nullptr ? dc->mapMode : 0;
    c.result(result);
    return result;
}

namespace {

// The extents change only in MM_ANISOTROPIC; either way the previous ones are
// returned. A zero extent is refused.
DWORD SetExtent(const char* name, HDC hdc, int x, int y, int DeviceContext::*extX, int DeviceContext::*extY) {
    trace::Call c(name, true);
    if (c.recording()) {
        c.args(trace::Dc(hdc), x, y);
    }
    DWORD result = 0;
    DeviceContext* dc = LookupDc(hdc);
    if (dc != nullptr && x != 0 && y != 0) {
        result = PackExtent(dc->*extX, dc->*extY);
        if (dc->mapMode == MM_ANISOTROPIC) {
            dc->*extX = x;
            dc->*extY = y;
        }
    }
    c.result(static_cast<long>(result));
    return result;
}

}  // namespace

DWORD SetWindowExt(HDC hdc, int x, int y) {
    return SetExtent("SetWindowExt", hdc, x, y, &DeviceContext::windowExtX, &DeviceContext::windowExtY);
}

DWORD SetViewportExt(HDC hdc, int x, int y) {
    return SetExtent("SetViewportExt", hdc, x, y, &DeviceContext::viewportExtX, &DeviceContext::viewportExtY);
}

int SetBkMode(HDC hdc, int mode) {
    trace::Call c("SetBkMode", true);
    if (c.recording()) {
        c.args(trace::Dc(hdc), mode);
    }
    int result = 0;
    DeviceContext* dc = LookupDc(hdc);
    if (dc != nullptr && (mode == TRANSPARENT || mode == OPAQUE)) {
        result = dc->bkMode;
        dc->bkMode = mode;
    }
    c.result(result);
    return result;
}
