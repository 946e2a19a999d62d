// A full-screen picture stretched over another monitor.
#include "win16/gdi/mirror.h"

#include <algorithm>
#include <cmath>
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
    // A mirror pixel shows the source pixel under its centre: a source box
    // maps to the mirror pixels whose centres fall in it, which one pixel of
    // margin on each side holds whatever the rounding.
    const double sx = static_cast<double>(target_.width) / std::max(1, source_.width);
    const double sy = static_cast<double>(target_.height) / std::max(1, source_.height);
    auto add = [&](int x0, int y0, int x1, int y1) {
        x0 = std::max(x0, source_.x) - source_.x;
        y0 = std::max(y0, source_.y) - source_.y;
        x1 = std::min(x1, source_.x + source_.width) - source_.x;
        y1 = std::min(y1, source_.y + source_.height) - source_.y;
        if (x0 >= x1 || y0 >= y1) {
            return;
        }
        addChanged(static_cast<int>(std::floor(x0 * sx)) - 1, static_cast<int>(std::floor(y0 * sy)) - 1,
                   static_cast<int>(std::ceil(x1 * sx)) + 1, static_cast<int>(std::ceil(y1 * sy)) + 1);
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
            for (int x = r.x; x < r.x + r.width; ++x) {
                out[x] = row[columns_[static_cast<std::size_t>(x)]];
            }
        }
        cairo_surface_mark_dirty_rectangle(image_, r.x, r.y, r.width, r.height);
    }
}

}  // namespace win16
