// A device context on a bare surface, without a window, and helpers to read
// its pixels, shared by the GDI tests.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "win16/gdi/gdi_internal.h"
#include "win16/gdi/surface.h"
#include "win16/handles.h"
#include "win16/windows.h"

namespace gdi_test {

// Each test starts with a 64 by 48 surface and a DC that covers it. A test may replace either
// through makeSurface, or put its own DC in hdc, which TearDown then deletes.
class SurfaceDc : public ::testing::Test {
protected:
    // The old DC goes first because it draws on the surface being replaced. The new one has
    // default attributes, so colours and modes set earlier must be set again.
    void makeSurface(int width, int height) {
        if (hdc != 0) {
            win16::gdi::DeleteDeviceContext(hdc);
        }
        surface = std::make_unique<win16::Surface>(width, height);
        hdc = win16::gdi::CreateDeviceContext(surface.get(), 0, 0, {0, 0, width, height}, 0);
    }
    void SetUp() override {
        win16::ResetHandles();
        win16::gdi::ResetGdi();
        makeSurface(64, 48);
    }
    void TearDown() override {
        win16::gdi::DeleteDeviceContext(hdc);
        // Freed only after the DC that points at it.
        surface.reset();
        win16::ResetHandles();
        win16::gdi::ResetGdi();
    }

    // 0x00RRGGBB of a pixel, alpha dropped.
    std::uint32_t pixel(int x, int y) {
        // Cairo may hold back drawing, so it must be flushed before the bytes are read directly.
        cairo_surface_flush(surface->image());
        const unsigned char* data = cairo_image_surface_get_data(surface->image());
        const int stride = cairo_image_surface_get_stride(surface->image());
        // The stride counts bytes, so the row is found before the cast to 32-bit pixels.
        return reinterpret_cast<const std::uint32_t*>(data + y * stride)[x] & 0xFFFFFF;
    }
    // Black counts as unlit, which suits tests that draw on the initial black surface.
    bool lit(int x, int y) { return pixel(x, y) != 0; }
    int litCount() {
        int n = 0;
        for (int y = 0; y < surface->height(); ++y) {
            for (int x = 0; x < surface->width(); ++x) {
                n += lit(x, y);
            }
        }
        return n;
    }

    std::unique_ptr<win16::Surface> surface;
    HDC hdc = 0;
};

}  // namespace gdi_test
