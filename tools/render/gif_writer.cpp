// Writes the pictures of an animation as palette indices with giflib as
// they come. The palette grows as colours appear: the screen's colour map
// holds those of the first picture, and a picture that brings new ones
// carries a colour map of its own with the whole palette so far.
#include "tools/render/gif_writer.h"

#include <gif_lib.h>
#include <unistd.h>

#include <algorithm>
#include <cairo.h>

namespace render {
namespace {

// Each picture is turned into palette indices, compared with the one before it, and stored as the
// smallest rectangle that holds the changes. The calls run open, addFrame for each picture, then
// finish, which closes the file. The file's opening part is held back until the first picture has
// been scanned, so that its colour map can hold that picture's colours. Palette entries are only
// appended, so an index means the same colour in every picture and the comparison can work on
// indices alone.
constexpr std::uint8_t TRANSPARENT_INDEX = 0;  // unchanged pixels of a picture
constexpr std::uint8_t BLACK_INDEX = 1;
constexpr int MAX_COLOURS = 256;
// Browsers show shorter delays as a tenth of a second.
constexpr int MIN_DELAY_CS = 2;

std::string GifError(int code) {
    const char* text = GifErrorString(code);
    return text != nullptr ? text : "GIF error " + std::to_string(code);
}

// A colour map of the palette, its size rounded up to a power of two as GIF
// asks; the caller frees it.
ColorMapObject* MapOf(const std::vector<std::uint32_t>& colours) {
    // Five colours give a map of 8, its last three entries filled with black.
    int mapSize = 2;
    while (mapSize < static_cast<int>(colours.size())) {
        mapSize *= 2;
    }
    ColorMapObject* map = GifMakeMapObject(mapSize, nullptr);
    if (map == nullptr) {
        return nullptr;
    }
    for (int i = 0; i < mapSize; ++i) {
        const std::uint32_t c = i < static_cast<int>(colours.size()) ? colours[i] : 0;
        map->Colors[i] = {static_cast<GifByteType>(c >> 16), static_cast<GifByteType>(c >> 8),
                          static_cast<GifByteType>(c)};
    }
    return map;
}

}  // namespace

// The palette starts with two entries, both 0x000000: index 0 is kept for transparency, so black
// is looked up as index 1 and the first new colour gets index 2.
GifWriter::GifWriter(int width, int height)
    : width_(width),
      height_(height),
      shown_(static_cast<std::size_t>(width) * height, BLACK_INDEX),
      next_(static_cast<std::size_t>(width) * height, BLACK_INDEX),
      line_(static_cast<std::size_t>(width)),
      palette_{0x000000, 0x000000} {
    lookup_.emplace(0x000000, BLACK_INDEX);
}

// Closes a file that finish never reached; finish clears gif_, so nothing is closed twice.
GifWriter::~GifWriter() {
    if (gif_ != nullptr) {
        int code = 0;
        EGifCloseFile(gif_, &code);
    }
}

// Takes over the file whether or not it succeeds: the caller's stream is closed in both cases. The
// descriptor is duplicated first because fclose closes the original, and the flush puts bytes
// already buffered ahead of what giflib writes.
bool GifWriter::open(std::FILE* file, std::string& error) {
    std::fflush(file);
    const int fd = dup(fileno(file));
    std::fclose(file);
    int code = 0;
    gif_ = fd >= 0 ? EGifOpenFileHandle(fd, &code) : nullptr;
    if (gif_ == nullptr) {
        if (fd >= 0) {
            close(fd);
        }
        error = fd >= 0 ? GifError(code) : "cannot open the file again";
        return false;
    }
    EGifSetGifVersion(gif_, true);  // 89a: delays, transparency and looping
    return true;
}

// Returns false so that a caller can report giflib's last error and leave in one statement; gif_
// stays open for finish or the destructor to close.
bool GifWriter::failed(std::string& error) {
    error = GifError(gif_->Error);
    return false;
}

bool GifWriter::writeScreen(std::string& error) {
    ColorMapObject* map = MapOf(palette_);
    if (map == nullptr) {
        error = "out of memory";
        return false;
    }
    const bool ok = EGifPutScreenDesc(gif_, width_, height_, 8, 0, map) == GIF_OK;
    GifFreeMapObject(map);
    // addFrame compares the palette with this count to see whether a picture needs its own map.
    globalColours_ = palette_.size();
    screenWritten_ = true;
    // Loop for ever.
    static const GifByteType NETSCAPE[] = "NETSCAPE2.0";
    // Sub-block number 1, then a 16-bit repeat count, low byte first; 0 means endless.
    static const GifByteType LOOP[] = {1, 0, 0};
    if (!ok || EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
        EGifPutExtensionBlock(gif_, 11, NETSCAPE) != GIF_OK || EGifPutExtensionBlock(gif_, 3, LOOP) != GIF_OK ||
        EGifPutExtensionTrailer(gif_) != GIF_OK) {
        return failed(error);
    }
    return true;
}

// Answers are remembered in lookup_, the nearest matches too, so the search over a full palette
// runs once for each colour.
std::uint8_t GifWriter::indexOf(std::uint32_t rgb) {
    if (auto it = lookup_.find(rgb); it != lookup_.end()) {
        return it->second;
    }
    std::uint8_t index;
    if (palette_.size() < MAX_COLOURS) {
        index = static_cast<std::uint8_t>(palette_.size());
        palette_.push_back(rgb);
    } else {
        // A full palette: the nearest colour it has.
        long best = -1;
        index = BLACK_INDEX;
        // Starts at 1, as index 0 would make the pixel transparent.
        for (std::size_t i = BLACK_INDEX; i < palette_.size(); ++i) {
            const long dr = static_cast<long>((rgb >> 16) & 0xFF) - ((palette_[i] >> 16) & 0xFF);
            const long dg = static_cast<long>((rgb >> 8) & 0xFF) - ((palette_[i] >> 8) & 0xFF);
            const long db = static_cast<long>(rgb & 0xFF) - (palette_[i] & 0xFF);
            const long d = dr * dr + dg * dg + db * db;
            if (best < 0 || d < best) {
                best = d;
                index = static_cast<std::uint8_t>(i);
            }
        }
    }
    lookup_.emplace(rgb, index);
    return index;
}

// The surface must be at least width_ by height_ pixels, since rows and columns are read without a
// check against its size.
bool GifWriter::addFrame(win16::Surface& surface, int delayMs, std::string& error) {
    if (gif_ == nullptr) {
        error = "the animation is not open";
        return false;
    }
    cairo_surface_flush(surface.image());
    const unsigned char* data = cairo_image_surface_get_data(surface.image());
    const int stride = cairo_image_surface_get_stride(surface.image());
    const bool first = pictures_ == 0;
    // No masked 24-bit colour equals this, so the first pixel is looked up; after that a run of
    // one colour costs a single lookup.
    std::uint32_t lastRgb = 0xFFFFFFFF;
    std::uint8_t lastIndex = 0;
    int left = width_, top = height_, right = -1, bottom = -1;
    for (int y = 0; y < height_; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
        std::uint8_t* out = &next_[static_cast<std::size_t>(y) * width_];
        const std::uint8_t* before = &shown_[static_cast<std::size_t>(y) * width_];
        for (int x = 0; x < width_; ++x) {
            const std::uint32_t rgb = row[x] & 0xFFFFFF;
            if (rgb != lastRgb) {
                lastRgb = rgb;
                lastIndex = indexOf(rgb);
            }
            out[x] = lastIndex;
            // The first picture counts as changed everywhere, so its rectangle covers the whole
            // screen.
            if (lastIndex != before[x] || first) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    if (!screenWritten_ && !writeScreen(error)) {
        return false;
    }
    GraphicsControlBlock gcb{};
    // The picture stays in place after its delay, which is what lets transparent pixels in the
    // next one show it through.
    gcb.DisposalMode = DISPOSE_DO_NOT;
    // Milliseconds are rounded to hundredths of a second: 33 gives 3, while 4 gives 0 and is
    // raised to 2.
    gcb.DelayTime = std::max(MIN_DELAY_CS, (delayMs + 5) / 10);
    gcb.TransparentColor = TRANSPARENT_INDEX;
    GifByteType extension[4];
    EGifGCBToExtension(&gcb, extension);
    if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, 4, extension) != GIF_OK) {
        return failed(error);
    }
    const bool changed = right >= 0;
    if (!changed) {
        // Nothing changed: one transparent pixel carries the delay.
        left = top = right = bottom = 0;
    }
    // Must follow writeScreen, which sets globalColours_. The screen's map never grows, so once a
    // later picture adds a colour, that picture and those after it need a map of their own.
    ColorMapObject* local = palette_.size() > globalColours_ ? MapOf(palette_) : nullptr;
    const bool described =
        EGifPutImageDesc(gif_, left, top, right - left + 1, bottom - top + 1, false, local) == GIF_OK;
    if (local != nullptr) {
        GifFreeMapObject(local);
    }
    if (!described) {
        return failed(error);
    }
    const int width = right - left + 1;
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * width_ + x;
            line_[x - left] = !changed || (!first && next_[i] == shown_[i]) ? TRANSPARENT_INDEX : next_[i];
        }
        if (EGifPutLine(gif_, line_.data(), width) != GIF_OK) {
            return failed(error);
        }
    }
    ++pictures_;
    // The old picture's buffer becomes next_; its stale contents do no harm because the next scan
    // overwrites every pixel.
    shown_.swap(next_);
    return true;
}

bool GifWriter::finish(std::string& error) {
    if (gif_ == nullptr) {
        error = "the animation is not open";
        return false;
    }
    // With no pictures added, the screen is still written, with the two starting palette entries.
    // The file is closed even if this fails, and the earlier error is the one kept.
    bool ok = screenWritten_ || writeScreen(error);
    int code = 0;
    const bool closed = EGifCloseFile(gif_, &code) == GIF_OK;
    gif_ = nullptr;
    if (!closed && ok) {
        error = GifError(code);
        ok = false;
    }
    return ok;
}

}  // namespace render
