// A device context on a bare surface with the layer started on a headless
// desktop of a given scale: what the text, bitmap and look tests draw on
// (the system font and the look's sizes follow the desktop's scale).
#pragma once
#include <algorithm>
#include <memory>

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
    // Ink of the colour `color` (0x00RRGGBB) within the surface, as a box.
    struct Ink {
        int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // inclusive
        int count = 0;
        int width() const { return right - left + 1; }
        int height() const { return bottom - top + 1; }
    };
    Ink ink(std::uint32_t color) {
        Ink b;
        for (int y = 0; y < surface->height(); ++y) {
            for (int x = 0; x < surface->width(); ++x) {
                if (pixel(x, y) == color) {
                    b.left = std::min(b.left, x);
                    b.top = std::min(b.top, y);
                    b.right = std::max(b.right, x);
                    b.bottom = std::max(b.bottom, y);
                    ++b.count;
                }
            }
        }
        return b;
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
