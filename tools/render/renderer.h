// Runs the saver's display on the headless desktop: the saver window made
// as at start-up, the display put up at the given tick count, and its
// paints, one frame each, taken from the message loop as the pattern timer
// causes them.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>

#include "tools/render/options.h"
#include "win16/backend/headless/headless.h"
#include "win16/gdi/surface.h"

namespace render {

class Renderer {
public:
    // `trace`: where the drawing calls of each frame go; nullptr for none.
    Renderer(const Options& options, std::FILE* trace);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Returns false to end the run after this frame.
    using FrameHandler = std::function<bool(int frame, std::uint32_t time, win16::Surface& screen)>;
    // Paints up to options.frames frames (only the first for None, whose
    // display has no timer); returns how many.
    int run(const FrameHandler& onFrame);

    // The screen as the desktop shows it: the saver window, maximised, has
    // its border off the screen's edges.
    win16::Surface& screen();
    // Milliseconds between frames: the pattern timer's period at the layer's resolution.
    int framePeriod() const;

private:
    Options options_;
    std::FILE* trace_;
    win16::backend::HeadlessBackend desktop_;
    win16::Surface screen_;
};

}  // namespace render
