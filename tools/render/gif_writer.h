// An animated GIF of the screen, written through giflib. Each picture after
// the first holds only the box of pixels that changed, with the unchanged
// ones transparent, so that a trail drawn a figure at a time stays small.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "win16/gdi/surface.h"

namespace render {

class GifWriter {
public:
    GifWriter(int width, int height);
    ~GifWriter();
    GifWriter(const GifWriter&) = delete;
    GifWriter& operator=(const GifWriter&) = delete;

    // Adds the surface as the next picture, shown for `delayMs`.
    void addFrame(win16::Surface& surface, int delayMs);
    // Writes the animation into `file` and closes it; false with `error` on failure.
    bool write(std::FILE* file, std::string& error);

private:
    struct Picture {
        int left, top, width, height;
        int delayCs;
        std::vector<std::uint8_t> pixels;
    };
    std::uint8_t indexOf(std::uint32_t rgb);

    int width_;
    int height_;
    std::vector<std::uint8_t> shown_;  // the palette indices on the screen so far
    std::vector<std::uint8_t> next_;
    std::vector<std::uint32_t> palette_;
    std::unordered_map<std::uint32_t, std::uint8_t> lookup_;
    std::vector<Picture> pictures_;
};

}  // namespace render
