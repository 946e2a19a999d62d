// The GDI's objects as they live in the handle table: pens, brushes, the one
// font, and device contexts with their mapping, selection and position.
#pragma once
#include <cstdint>

#include "win16/gdi/surface.h"
#include "win16/handles.h"
#include "win16/types.h"

namespace win16::gdi {

// Stock objects carry their GetStockObject index; others have NOT_STOCK.
constexpr int NOT_STOCK = -1;

struct GdiObject : Object {
    int stockIndex = NOT_STOCK;
    int selections = 0;  // device contexts that hold it selected
};

struct Pen : GdiObject {
    int style = PS_SOLID;
    int width = 0;  // logical units; 0 is one pixel
    COLORREF color = 0;
};

struct Brush : GdiObject {
    bool hollow = false;
    COLORREF color = 0;
};

struct Font : GdiObject {};

struct DeviceContext : Object {
    Surface* surface = nullptr;
    int originX = 0;  // surface pixel of device point (0, 0)
    int originY = 0;
    PixelRect clip{};
    HWND window = 0;

    HPEN pen = 0;
    HBRUSH brush = 0;
    HGDIOBJ font = 0;
    int mapMode = MM_TEXT;
    int windowExtX = 1;
    int windowExtY = 1;
    int viewportExtX = 1;
    int viewportExtY = 1;
    int bkMode = OPAQUE;
    int posX = 0;  // current position, logical
    int posY = 0;
};

DeviceContext* LookupDc(HDC hdc);

}  // namespace win16::gdi
