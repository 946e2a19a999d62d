// What a surface's two shared-memory buffers owe: the compositor reads one
// buffer while the program fills the other, so a buffer that comes back
// holds the picture of two frames ago. Each keeps the rectangles changed
// since it was last filled; the buffer about to be filled gets exactly those
// copied from the surface, and its list starts again. Nothing here knows
// Wayland.
#pragma once
#include <cstdint>
#include <vector>

#include "win16/gdi/surface.h"

namespace win16::backend {

class FrameLedger {
public:
    static constexpr int BUFFERS = 2;
    // Past this many rectangles owed, a buffer is filled whole.
    static constexpr std::size_t MOST_RECTS = 256;

    // The buffers are `width` x `height`; each owes the whole picture.
    void reset(int width, int height);
    // Buffer `index` is new (or lost its pixels): it owes the whole picture.
    void owesAll(int index);
    // A frame changed `rects` (buffer coordinates, inside the buffer).
    void changed(const std::vector<PixelRect>& rects);
    // What buffer `index` must be given before it is shown; cleared by the call.
    std::vector<PixelRect> take(int index);

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<PixelRect> owed_[BUFFERS];
    bool all_[BUFFERS] = {true, true};
};

// The parts of `rects` (surface coordinates) inside `source`, moved to
// coordinates from the source's corner.
std::vector<PixelRect> ClipToSource(const std::vector<PixelRect>& rects, const PixelRect& source);

// At most `most` rectangles that cover `rects`: the rows they span cut into
// `most` equal bands, each band's parts of them joined into one box. For a
// frame of many small changes, sent as fewer larger ones rather than whole.
std::vector<PixelRect> MergeIntoBands(const std::vector<PixelRect>& rects, std::size_t most);

// Copies the rectangles (destination coordinates) from the surface's pixels
// (`src`, `srcStride` pixels a row, the destination's (0, 0) at the source's
// (srcX, srcY)) into `dst` (`dstStride` bytes a row).
void CopyRects(const std::uint32_t* src, int srcStride, int srcX, int srcY, unsigned char* dst, int dstStride,
               const std::vector<PixelRect>& rects);

}  // namespace win16::backend
