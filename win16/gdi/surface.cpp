// A window's pixels and the tiles that drawing has touched since the last
// present. Marking is conservative (a tile may be marked that no pixel of it
// changed) but never misses a changed pixel.
#include "win16/gdi/surface.h"

#include <algorithm>
#include <cstring>

namespace win16 {

namespace {

// Copies the picture of `from` into `to`, both width x height.
void CopyPicture(cairo_surface_t* from, cairo_surface_t* to, int width, int height) {
    // Flushing makes cairo finish its pending drawing in both images before their memory is read
    // and written directly; otherwise the copy could miss late drawing or be overwritten by it.
    cairo_surface_flush(from);
    cairo_surface_flush(to);
    const unsigned char* src = cairo_image_surface_get_data(from);
    unsigned char* dst = cairo_image_surface_get_data(to);
    const int fromStride = cairo_image_surface_get_stride(from);
    const int toStride = cairo_image_surface_get_stride(to);
    if (src != nullptr && dst != nullptr) {
        // The two strides may differ, as handed memory can have padded rows, so the copy goes row
        // by row and leaves the padding alone.
        for (int y = 0; y < height; ++y) {
            std::memcpy(dst + static_cast<std::size_t>(y) * toStride, src + static_cast<std::size_t>(y) * fromStride,
                        static_cast<std::size_t>(width) * 4);
        }
    }
    cairo_surface_mark_dirty(to);
}

}  // namespace

// Negative sizes count as 0. Tile counts round up so that a partial tile at the right or lower
// edge has a flag too: a width of 20 gives (20 + 7) / 8 = 3 tiles. Later initialisers read width_
// and tilesX_, so the order in which the members are declared matters.
Surface::Surface(int width, int height)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      tilesX_((width_ + TILE - 1) / TILE),
      tilesY_((height_ + TILE - 1) / TILE),
      dirty_(static_cast<std::size_t>(tilesX_) * static_cast<std::size_t>(tilesY_), 0),
      rowDirty_(static_cast<std::size_t>(tilesY_), 0) {}

Surface::~Surface() {
    // The driver hears of it first, while the surface it is passed still has its size and pixels.
    if (outlineDriver_ != nullptr) {
        outlineDriver_->surfaceGone(*this);
    }
    release();
}

void Surface::release() {
    if (cr_ != nullptr) {
        cairo_destroy(cr_);
        cr_ = nullptr;
    }
    if (image_ != nullptr) {
        cairo_surface_destroy(image_);
        image_ = nullptr;
    }
}

// Takes over the caller's reference to `image`, which release() drops later. The old image goes
// first, so a picture worth keeping has to be copied out before this call.
void Surface::bind(cairo_surface_t* image) {
    release();
    image_ = image;
    cr_ = cairo_create(image_);
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
}

// A fresh window is opaque black until something paints it. A driver that
// held its picture draws that in, into memory its backend may hand over
// first (usePixels), so that the picture is never in two places at once.
void Surface::ensureImage() {
    if (image_ != nullptr) {
        return;
    }
    if (outlineDriver_ != nullptr && outlineDriver_->holdsPicture(*this)) {
        // By the time the driver asks for image() or calls usePixels, holdsPicture must answer
        // false, or the call would come back here without end. Whatever image those calls bound is
        // kept as it is.
        outlineDriver_->handBack(*this);
        if (image_ != nullptr) {
            return;
        }
    }
    bind(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_));
    cairo_set_source_rgb(cr_, 0, 0, 0);
    cairo_paint(cr_);
    cairo_surface_flush(image_);
}

std::size_t Surface::ownBytes() const {
    if (image_ == nullptr || external_ != nullptr) {
        return 0;
    }
    return static_cast<std::size_t>(cairo_image_surface_get_stride(image_)) * static_cast<std::size_t>(height_);
}

void Surface::usePixels(unsigned char* pixels, int stride) {
    // Refused memory leaves the surface as it was and nothing is reported; drawsInto(pixels) tells
    // the caller. The stride must divide by 4 because pixels() hands it out in whole pixels.
    if (pixels == nullptr || stride < width_ * 4 || stride % 4 != 0) {
        return;
    }
    if (image_ == nullptr && outlineDriver_ != nullptr && outlineDriver_->holdsPicture(*this)) {
        ensureImage();  // the driver's picture, to copy over
    }
    cairo_surface_t* handed = cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, width_, height_, stride);
    // Nothing drawn yet: the handed memory starts as the black a fresh surface is.
    const bool fresh = image_ == nullptr;
    if (!fresh) {
        CopyPicture(image_, handed, width_, height_);
    }
    bind(handed);
    external_ = pixels;
    if (fresh) {
        cairo_set_source_rgb(cr_, 0, 0, 0);
        cairo_paint(cr_);
        cairo_surface_flush(image_);
    }
}

void Surface::leavePixels(const unsigned char* pixels, bool keepPicture) {
    // Naming memory that the surface has already left changes nothing.
    if (!drawsInto(pixels)) {
        return;
    }
    if (keepPicture) {
        cairo_surface_t* own = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_);
        CopyPicture(image_, own, width_, height_);
        bind(own);
    } else {
        // With no image left, the next image() or cr() goes through ensureImage() again.
        release();
    }
    external_ = nullptr;
}

std::uint32_t* Surface::pixels(int& stride) {
    cairo_surface_t* surface = image();
    cairo_surface_flush(surface);
    stride = cairo_image_surface_get_stride(surface) / 4;
    return reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(surface));
}

void Surface::pixelsChanged() {
    if (image_ != nullptr) {
        cairo_surface_mark_dirty(image_);
    }
}

void Surface::markRect(int x0, int y0, int x1, int y1) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, width_);
    y1 = std::min(y1, height_);
    if (x0 >= x1 || y0 >= y1) {
        return;
    }
    // markRow wants a pixel row, so each tile row is named by its first one: for y0 = 5 and y1 =
    // 17 the calls get rows 0, 8 and 16.
    for (int ty = y0 / TILE; ty <= (y1 - 1) / TILE; ++ty) {
        markRow(ty * TILE, x0, x1);
    }
}

void Surface::recordSpan(int row, int x0, int x1, std::uint32_t argb, int rows) {
    if (!spans_.empty()) {
        PixelSpan& last = spans_.back();
        // A run at row 13 lengthens one that covers rows 10 to 12, but a run above it starts a new
        // entry. Testing this before the limit lets a full list still grow its last run.
        if (last.x0 == x0 && last.x1 == x1 && last.argb == argb && last.row + last.rows == row) {
            last.rows += rows;
            return;
        }
    }
    if (spans_.size() >= MOST_SPANS) {
        markRect(x0, row, x1, row + rows);
        return;
    }
    spans_.push_back({row, rows, x0, x1, argb});
}

const std::vector<PixelSpan>& Surface::takeSpans() {
    // The swap keeps the memory of both vectors for later frames; the returned list holds until
    // the next take. Call this before takeDirty(), which turns recorded runs into tiles.
    takenSpans_.clear();
    takenSpans_.swap(spans_);
    return takenSpans_;
}

// dirtyTileCount() and tileDirty() fold as well, so after either of them takeSpans() finds
// nothing.
void Surface::foldSpans() {
    for (const PixelSpan& span : spans_) {
        markRect(span.x0, span.row, span.x1, span.row + span.rows);
    }
    spans_.clear();
}

void Surface::markAll() {
    spans_.clear();  // every tile goes, with the final pixels
    std::fill(dirty_.begin(), dirty_.end(), 1);
    std::fill(rowDirty_.begin(), rowDirty_.end(), 1);
    dirtyCount_ = dirty_.size();
}

const std::vector<PixelRect>& Surface::takeDirty() {
    foldSpans();
    runs_.clear();
    if (dirtyCount_ == 0) {
        return runs_;
    }
    for (int ty = 0; ty < tilesY_; ++ty) {
        if (!rowDirty_[ty]) {
            continue;
        }
        rowDirty_[ty] = 0;
        std::uint8_t* row = &dirty_[static_cast<std::size_t>(ty) * tilesX_];
        std::uint8_t* end = row + tilesX_;
        // Flags are just 0 or 1, so memchr finds both the start and the end of a run; a value not
        // found gives the row's end.
        const auto next = [end](std::uint8_t* from, int value) {
            auto* found = static_cast<std::uint8_t*>(std::memchr(from, value, static_cast<std::size_t>(end - from)));
            return found != nullptr ? found : end;
        };
        std::uint8_t* p = next(row, 1);
        while (p != end) {
            std::uint8_t* runEnd = next(p, 0);
            const int tx0 = static_cast<int>(p - row);
            const int tx1 = static_cast<int>(runEnd - row);
            const int x = tx0 * TILE;
            const int y = ty * TILE;
            // Edge tiles are cut to the surface: with a width of 20 and tiles 1 and 2 marked, x is
            // 8 and the width min(24, 20) - 8 = 12.
            runs_.push_back({x, y, std::min(tx1 * TILE, width_) - x, std::min(y + TILE, height_) - y});
            std::fill(p, runEnd, std::uint8_t{0});
            p = runEnd == end ? end : next(runEnd, 1);
        }
    }
    dirtyCount_ = 0;
    return runs_;
}

}  // namespace win16
