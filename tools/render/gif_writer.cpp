// Collects the pictures of an animation as palette indices and writes them
// with giflib once the palette is known.
#include "tools/render/gif_writer.h"

#include <gif_lib.h>
#include <unistd.h>

#include <algorithm>
#include <cairo.h>

namespace render {
namespace {

constexpr std::uint8_t TRANSPARENT_INDEX = 0;  // unchanged pixels of a picture
constexpr std::uint8_t BLACK_INDEX = 1;
constexpr int MAX_COLOURS = 256;
// Browsers show shorter delays as a tenth of a second.
constexpr int MIN_DELAY_CS = 2;

std::string GifError(int code) {
    const char* text = GifErrorString(code);
    return text != nullptr ? text : "GIF error " + std::to_string(code);
}

}  // namespace

GifWriter::GifWriter(int width, int height)
    : width_(width),
      height_(height),
      shown_(static_cast<std::size_t>(width) * height, BLACK_INDEX),
      next_(static_cast<std::size_t>(width) * height, BLACK_INDEX),
      palette_{0x000000, 0x000000} {
    lookup_.emplace(0x000000, BLACK_INDEX);
}

GifWriter::~GifWriter() = default;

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

void GifWriter::addFrame(win16::Surface& surface, int delayMs) {
    cairo_surface_flush(surface.image());
    const unsigned char* data = cairo_image_surface_get_data(surface.image());
    const int stride = cairo_image_surface_get_stride(surface.image());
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
            if (lastIndex != before[x] || pictures_.empty()) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    Picture picture{};
    picture.delayCs = std::max(MIN_DELAY_CS, (delayMs + 5) / 10);
    if (right < 0) {
        // Nothing changed: one transparent pixel carries the delay.
        left = top = right = bottom = 0;
        picture.pixels.push_back(TRANSPARENT_INDEX);
    } else {
        const bool first = pictures_.empty();
        for (int y = top; y <= bottom; ++y) {
            for (int x = left; x <= right; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * width_ + x;
                picture.pixels.push_back(!first && next_[i] == shown_[i] ? TRANSPARENT_INDEX : next_[i]);
            }
        }
    }
    picture.left = left;
    picture.top = top;
    picture.width = right - left + 1;
    picture.height = bottom - top + 1;
    pictures_.push_back(std::move(picture));
    shown_.swap(next_);
}

bool GifWriter::write(std::FILE* file, std::string& error) {
    std::fflush(file);
    int code = 0;
    const int fd = dup(fileno(file));
    std::fclose(file);
    GifFileType* gif = EGifOpenFileHandle(fd, &code);
    if (gif == nullptr) {
        error = GifError(code);
        return false;
    }
    const std::vector<std::uint32_t>& colours = palette_;
    int mapSize = 2;
    while (mapSize < static_cast<int>(colours.size())) {
        mapSize *= 2;
    }
    ColorMapObject* map = GifMakeMapObject(mapSize, nullptr);
    for (int i = 0; i < mapSize; ++i) {
        const std::uint32_t c = i < static_cast<int>(colours.size()) ? colours[i] : 0;
        map->Colors[i] = {static_cast<GifByteType>(c >> 16), static_cast<GifByteType>(c >> 8),
                          static_cast<GifByteType>(c)};
    }
    EGifSetGifVersion(gif, true);  // 89a: delays, transparency and looping
    bool ok = EGifPutScreenDesc(gif, width_, height_, 8, 0, map) == GIF_OK;
    GifFreeMapObject(map);
    // Loop for ever.
    static const GifByteType NETSCAPE[] = "NETSCAPE2.0";
    static const GifByteType LOOP[] = {1, 0, 0};
    ok = ok && EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
         EGifPutExtensionBlock(gif, 11, NETSCAPE) == GIF_OK && EGifPutExtensionBlock(gif, 3, LOOP) == GIF_OK &&
         EGifPutExtensionTrailer(gif) == GIF_OK;
    for (Picture& p : pictures_) {
        if (!ok) {
            break;
        }
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = DISPOSE_DO_NOT;
        gcb.DelayTime = p.delayCs;
        gcb.TransparentColor = TRANSPARENT_INDEX;
        GifByteType extension[4];
        EGifGCBToExtension(&gcb, extension);
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension) == GIF_OK &&
             EGifPutImageDesc(gif, p.left, p.top, p.width, p.height, false, nullptr) == GIF_OK;
        for (int y = 0; ok && y < p.height; ++y) {
            ok = EGifPutLine(gif, &p.pixels[static_cast<std::size_t>(y) * p.width], p.width) == GIF_OK;
        }
    }
    if (!ok) {
        error = GifError(gif->Error);
    }
    if (EGifCloseFile(gif, &code) != GIF_OK && ok) {
        error = GifError(code);
        ok = false;
    }
    return ok;
}

}  // namespace render
