// The compositor's outputs as the layer's monitors. A Wayland client sees
// each output's place and size in the compositor's logical space and its
// integer scale; the layer's screen is in real pixels. The screen here is
// the logical space times one factor, the primary output's scale, moved so
// that it starts at (0, 0): the primary monitor is then its own pixels, and
// every place on the screen is one on an output. The primary is the output at
// the logical origin, else the first announced. Nothing here knows Wayland.
#pragma once
#include <vector>

#include "win16/backend/backend.h"

namespace win16::backend {

struct OutputGeometry {
    int x = 0;  // logical
    int y = 0;
    int width = 0;
    int height = 0;
    int scale = 1;
};

struct ScreenLayout {
    int factor = 1;                    // screen pixels per logical unit
    int originX = 0;                   // the logical point at screen (0, 0)
    int originY = 0;
    std::vector<ScreenRect> monitors;  // the primary first
    std::vector<std::size_t> outputs;  // which output each monitor is
    Size screen{0, 0};
};

ScreenLayout LayOutOutputs(const std::vector<OutputGeometry>& outputs);

}  // namespace win16::backend
