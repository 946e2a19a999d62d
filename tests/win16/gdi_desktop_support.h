// A device context on a bare surface with the layer started on a headless
// desktop of a given scale: what the text, bitmap and look tests draw on
// (the system font and the look's sizes follow the desktop's scale).
#pragma once
#include <algorithm>
#include <memory>

#include "tests/support/ink.h"
#include "tests/win16/gdi_test_support.h"
#include "win16/backend/headless/headless.h"
#include "win16/host.h"

namespace gdi_test {

class DesktopDc : public SurfaceDc {
protected:
    void SetUp() override { startAt(1); }
    void TearDown() override {
        SurfaceDc::TearDown();
        win16::StopLayer();
    }
    // Starts the layer afresh on a desktop of `scale`, with a new 64 x 48 surface.
    void startAt(int scale) {
        if (desktop) {
            SurfaceDc::TearDown();
            win16::StopLayer();
        }
        // A screen that holds 640 x 480 at the scale: the layer keeps the scale there.
        desktop = std::make_unique<win16::backend::HeadlessBackend>(640 * scale, 480 * scale, true, scale);
        win16::StartLayer(*desktop);
        hdc = 0;
        SurfaceDc::SetUp();
    }
    // Ink of the colour `color` (0x00RRGGBB) within the surface, or strictly inside `r`, as a box.
    using Ink = test_support::Ink;
    Ink ink(std::uint32_t color) {
        return inkInside(color, RECT{0, 0, static_cast<std::int16_t>(surface->width()),
                                     static_cast<std::int16_t>(surface->height())});
    }
    Ink inkInside(std::uint32_t color, const RECT& r) {
        return test_support::FindInk([this](int x, int y) { return pixel(x, y); }, color, r.left, r.top, r.right,
                                     r.bottom);
    }
    // Changed (non-black) pixels that lie outside the tiles marked dirty.
    int litOutsideDirtyTiles() {
        int outside = 0;
        for (int y = 0; y < surface->height(); ++y) {
            for (int x = 0; x < surface->width(); ++x) {
                outside += lit(x, y) && !surface->tileDirty(x / win16::Surface::TILE, y / win16::Surface::TILE);
            }
        }
        return outside;
    }

    std::unique_ptr<win16::backend::HeadlessBackend> desktop;
};

}  // namespace gdi_test
