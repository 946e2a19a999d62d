// A full-screen picture stretched over another monitor.
#include "win16/gdi/mirror.h"

#include <algorithm>
#include <cstddef>

namespace win16 {

namespace {

// Under the centre of each of `to` pixels, one of `from` pixels from `first` on.
std::vector<int> Sampled(int first, int from, int to) {
    std::vector<int> out(static_cast<std::size_t>(std::max(0, to)));
    for (int i = 0; i < to; ++i) {
        out[static_cast<std::size_t>(i)] =
            first + static_cast<int>((2 * static_cast<long long>(i) + 1) * from / (2 * static_cast<long long>(to)));
    }
    return out;
}

}  // namespace

Mirror::Mirror(const PixelRect& source, const PixelRect& target, unsigned char* pixels, int stride)
    : source_(source),
      target_(target),
      columns_(Sampled(source.x, source.width, target.width)),
      rows_(Sampled(source.y, source.height, target.height)) {
    int width = std::max(1, target.width);
    int height = std::max(1, target.height);
    image_ = pixels != nullptr
                 ? cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_RGB24, width, height, stride)
                 : cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
}

Mirror::~Mirror() {
    cairo_surface_destroy(image_);
}

void Mirror::refresh(Surface& surface) {
    changed_.clear();
    addChanged(0, 0, target_.width, target_.height);
    copyChanged(surface);
}

void Mirror::update(Surface& surface, const std::vector<PixelRect>& rects, const std::vector<PixelSpan>& spans) {
    changed_.clear();
    // The mirror pixels whose source pixels lie in a box: the source columns
    // and rows only grow from one mirror pixel to the next, so each side is
    // the first mirror pixel at or past the box's side. Boxes that do not
    // overlap give rectangles that do not overlap.
    auto first = [](const std::vector<int>& sampled, int at) {
        return static_cast<int>(std::lower_bound(sampled.begin(), sampled.end(), at) - sampled.begin());
    };
    auto add = [&](int x0, int y0, int x1, int y1) {
        addChanged(first(columns_, x0), first(rows_, y0), first(columns_, x1), first(rows_, y1));
    };
    for (const PixelRect& r : rects) {
        add(r.x, r.y, r.x + r.width, r.y + r.height);
    }
    for (const PixelSpan& s : spans) {
        add(s.x0, s.row, s.x1, s.row + s.rows);
    }
    if (!changed_.empty()) {
        copyChanged(surface);
    }
}

void Mirror::addChanged(int x0, int y0, int x1, int y1) {
    x0 = std::max(0, x0);
    y0 = std::max(0, y0);
    x1 = std::min(target_.width, x1);
    y1 = std::min(target_.height, y1);
    if (x0 < x1 && y0 < y1) {
        changed_.push_back(PixelRect{x0, y0, x1 - x0, y1 - y0});
    }
}

void Mirror::copyChanged(Surface& surface) {
    int sourceStride = 0;
    const std::uint32_t* from = surface.pixels(sourceStride);
    if (from == nullptr || source_.x + source_.width > surface.width() || source_.y + source_.height > surface.height()) {
        return;
    }
    cairo_surface_flush(image_);
    auto* to = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(image_));
    const int stride = cairo_image_surface_get_stride(image_) / 4;
    for (const PixelRect& r : changed_) {
        for (int y = r.y; y < r.y + r.height; ++y) {
            const std::uint32_t* row = from + static_cast<std::size_t>(rows_[static_cast<std::size_t>(y)]) * sourceStride;
            std::uint32_t* out = to + static_cast<std::size_t>(y) * stride;
            const int* column = columns_.data();
            for (int x = r.x; x < r.x + r.width; ++x) {
                out[x] = row[column[x]];
            }
        }
    }
    cairo_surface_mark_dirty(image_);
}

}  // namespace win16
