// Where a colour lies in a picture: the box around its pixels and their
// number, for tests that check what was drawn rather than how.
#pragma once
#include <algorithm>
#include <cstdint>

namespace test_support {

struct Ink {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // inclusive; right < left when there is none
    int count = 0;
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
};

// The pixels of `color` (0x00RRGGBB) among those that `pixel(x, y)` gives in
// the columns [left, right) of the rows [top, bottom).
template <class PixelAt>
Ink FindInk(PixelAt pixel, std::uint32_t color, int left, int top, int right, int bottom) {
    Ink b;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            if (pixel(x, y) == color) {
                b.left = std::min(b.left, x);
                b.top = std::min(b.top, y);
                b.right = std::max(b.right, x);
                b.bottom = std::max(b.bottom, y);
                ++b.count;
            }
        }
    }
    return b;
}

}  // namespace test_support
