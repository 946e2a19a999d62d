// A full-screen picture shown on another monitor as well: the part of a
// surface that lies on its own monitor, stretched over the other monitor (each
// axis on its own, as the logical drawing surface stretches over a window).
// Each mirror pixel shows the source pixel under its centre (a centre on the
// edge between two takes the later one), so the mirror shows the same pure
// colours. It follows the surface through what changed there: a frame costs
// what its figures cover, not a whole monitor.
#pragma once
#include <cairo.h>

#include <cstdint>
#include <vector>

#include "win16/gdi/surface.h"

namespace win16 {

class Mirror {
public:
    // `source`: the surface's pixels that it copies; `target`: where it shows
    // (screen or window coordinates: the mirror keeps it for its owner).
    // Draws into `pixels` (`stride` bytes a row) when given, memory that a
    // display reads directly; otherwise into memory of its own.
    Mirror(const PixelRect& source, const PixelRect& target, unsigned char* pixels = nullptr, int stride = 0);
    ~Mirror();
    Mirror(const Mirror&) = delete;
    Mirror& operator=(const Mirror&) = delete;

    const PixelRect& source() const { return source_; }
    const PixelRect& target() const { return target_; }
    cairo_surface_t* image() { return image_; }

    // The whole source copied anew; changed() is then the whole mirror.
    void refresh(Surface& surface);
    // What the rectangles and runs (surface pixels) cover copied anew;
    // changed() then holds the mirror's rectangles that this touched, in the
    // order of theirs (banded rectangles give banded ones).
    void update(Surface& surface, const std::vector<PixelRect>& rects, const std::vector<PixelSpan>& spans);
    // In the mirror's own pixels, from (0, 0); reused from one call to the next.
    const std::vector<PixelRect>& changed() const { return changed_; }

private:
    void addChanged(int x0, int y0, int x1, int y1);
    void copyChanged(Surface& surface);

    PixelRect source_;
    PixelRect target_;
    cairo_surface_t* image_ = nullptr;
    // The source column of each mirror column, the source row of each mirror row.
    std::vector<int> columns_;
    std::vector<int> rows_;
    std::vector<PixelRect> changed_;
};

}  // namespace win16
