// An animated GIF of the screen, written through giflib a picture at a time,
// so that a long run holds no more than the screen. Each picture after the
// first holds only the box of pixels that changed, with the unchanged ones
// transparent, so that a trail drawn a figure at a time stays small.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "win16/gdi/surface.h"

struct GifFileType;

namespace render {

class GifWriter {
public:
    GifWriter(int width, int height);
    ~GifWriter();
    GifWriter(const GifWriter&) = delete;
    GifWriter& operator=(const GifWriter&) = delete;

    // Takes `file` (it is closed from here on) to write the animation into;
    // false with `error` on failure.
    bool open(std::FILE* file, std::string& error);
    // Writes the surface as the next picture, shown for `delayMs`; false with
    // `error` once a write has failed.
    bool addFrame(win16::Surface& surface, int delayMs, std::string& error);
    // Ends the animation and closes the file; false with `error` on failure.
    bool finish(std::string& error);

private:
    std::uint8_t indexOf(std::uint32_t rgb);
    bool writeScreen(std::string& error);
    bool failed(std::string& error);

    int width_;
    int height_;
    GifFileType* gif_ = nullptr;
    bool screenWritten_ = false;
    std::size_t globalColours_ = 0;  // the palette entries the screen's colour map holds
    int pictures_ = 0;
    std::vector<std::uint8_t> shown_;  // the palette indices on the screen so far
    std::vector<std::uint8_t> next_;
    std::vector<std::uint8_t> line_;
    // Indices stay what they were once given, so that a colour map written
    // with a picture holds for every picture before it too.
    std::vector<std::uint32_t> palette_;
    std::unordered_map<std::uint32_t, std::uint8_t> lookup_;
};

}  // namespace render
