// The renderer's command line.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "shell/saver.h"

namespace render {

struct Options {
    PatternKind pattern = PATTERN_LINES;
    int frames = 300;
    int width = 640;
    int height = 480;
    std::uint32_t clock = 0;  // GetCurrentTime when the display starts
    int speed = 50;
    int every = 1;            // GIF: one picture every this many frames
    std::string out;          // .png or .gif; empty: none
    std::string trace;        // "-": standard output; empty: none
    bool help = false;
};

// The options, or the one-line reason they are wrong in `error`.
std::optional<Options> ParseOptions(int argc, char** argv, std::string& error);

extern const char USAGE[];

}  // namespace render
