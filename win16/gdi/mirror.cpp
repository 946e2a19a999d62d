// A full-screen picture stretched over another monitor.
#include "win16/gdi/mirror.h"

#include <algorithm>
#include <cmath>

namespace win16 {

Mirror::Mirror(const PixelRect& source, const PixelRect& target, unsigned char* pixels, int stride)
    : source_(source), target_(target) {
    int width = std::max(1, target.width);
    int height = std::max(1, target.height);
    image_ = pixels != nullptr
                 ? cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_RGB24, width, height, stride)
                 : cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cr_ = cairo_create(image_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
}

Mirror::~Mirror() {
    cairo_destroy(cr_);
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
    cairo_surface_t* picture = surface.image();
    cairo_surface_flush(picture);
    // Only the source's own pixels: past its edges the nearest one repeats.
    cairo_surface_t* part = cairo_surface_create_for_rectangle(picture, source_.x, source_.y, source_.width,
                                                                source_.height);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(part);
    cairo_matrix_t toSource;
    cairo_matrix_init_scale(&toSource, static_cast<double>(source_.width) / std::max(1, target_.width),
                            static_cast<double>(source_.height) / std::max(1, target_.height));
    cairo_pattern_set_matrix(pattern, &toSource);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_set_source(cr_, pattern);
    for (const PixelRect& r : changed_) {
        cairo_rectangle(cr_, r.x, r.y, r.width, r.height);
    }
    cairo_fill(cr_);
    cairo_pattern_destroy(pattern);
    cairo_surface_destroy(part);
    cairo_surface_flush(image_);
}

}  // namespace win16
