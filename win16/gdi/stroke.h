// Wide solid outlines drawn straight into a surface's pixels: every segment
// of a figure is a capsule (the points within half the pen's width of it),
// so a polyline gets round ends and round joins. A pixel is lit when its
// centre lies inside, the lower and right boundaries left out, so the same
// figure always lights the same pixels and drawing it again in black leaves
// nothing. Each row of lit pixels marks its own dirty tiles, exactly whatever
// the tile size; a segment along a row or a column records its rows as runs
// of one colour instead (see Surface::recordSpan).
#pragma once
#include <cstdint>

#include "win16/gdi/surface.h"

namespace win16::gdi {

struct StrokePoint {
    double x;  // surface pixel coordinates; a pixel's centre is at (x + 0.5, y + 0.5)
    double y;
};

class Stroker {
public:
    // `rgb` as a COLORREF (0x00BBGGRR); `clip` in surface pixels.
    Stroker(Surface& surface, const PixelRect& clip, std::uint32_t rgb, double halfWidth);
    ~Stroker();
    Stroker(const Stroker&) = delete;
    Stroker& operator=(const Stroker&) = delete;

    void segment(const StrokePoint& a, const StrokePoint& b);
    // The segments through `count` points in order.
    void polyline(const StrokePoint* points, int count);

private:
    Surface& surface_;
    std::uint32_t* pixels_ = nullptr;
    int stride_ = 0;  // in pixels
    int clipX0_;
    int clipY0_;
    int clipX1_;
    int clipY1_;
    std::uint32_t argb_;
    double half_;
    bool drew_ = false;
};

}  // namespace win16::gdi
