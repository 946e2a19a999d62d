/*
 * Keeps account of which pixels each buffer lacks, and does the rectangle arithmetic and copying
 * for it. changed() adds a frame's rectangles to each buffer's list, and take() hands one buffer's
 * list over and empties it, so the caller must copy what it gets. ClipToSource() and
 * MergeIntoBands() shape the lists, and CopyRects() relies on clipped rectangles, as it checks no
 * bounds.
 */
#include "win16/backend/wayland/frame_copy.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace win16::backend {

void FrameLedger::reset(int width, int height) {
    width_ = width;
    height_ = height;
    for (int i = 0; i < BUFFERS; ++i) {
        owesAll(i);
    }
}

void FrameLedger::owesAll(int index) {
    owed_[index].clear();
    all_[index] = true;
}

void FrameLedger::changed(const std::vector<PixelRect>& rects) {
    for (int i = 0; i < BUFFERS; ++i) {
        if (all_[i]) {
            continue;
        }
        // 200 owed and 100 new pass 256, so the list gives way to one whole-picture flag.
        if (owed_[i].size() + rects.size() > MOST_RECTS) {
            owesAll(i);
            continue;
        }
        owed_[i].insert(owed_[i].end(), rects.begin(), rects.end());
    }
}

std::vector<PixelRect> FrameLedger::take(int index) {
    std::vector<PixelRect> out;
    if (all_[index]) {
        if (width_ > 0 && height_ > 0) {
            out.push_back(PixelRect{0, 0, width_, height_});
        }
    } else {
        out.swap(owed_[index]);
    }
    owed_[index].clear();
    all_[index] = false;
    return out;
}

std::vector<PixelRect> ClipToSource(const std::vector<PixelRect>& rects, const PixelRect& source) {
    std::vector<PixelRect> out;
    out.reserve(rects.size());
    for (const PixelRect& r : rects) {
        // Source {100, 50, 200, 100} and rectangle {90, 60, 30, 10} meet in x 100 to 120, y 60 to
        // 70, giving {0, 10, 20, 10}.
        int x0 = std::max(r.x, source.x);
        int y0 = std::max(r.y, source.y);
        int x1 = std::min(r.x + r.width, source.x + source.width);
        int y1 = std::min(r.y + r.height, source.y + source.height);
        if (x0 < x1 && y0 < y1) {
            out.push_back(PixelRect{x0 - source.x, y0 - source.y, x1 - x0, y1 - y0});
        }
    }
    return out;
}

std::vector<PixelRect> MergeIntoBands(const std::vector<PixelRect>& rects, std::size_t most) {
    int top = INT_MAX, bottom = INT_MIN;
    for (const PixelRect& r : rects) {
        if (r.width > 0 && r.height > 0) {
            top = std::min(top, r.y);
            bottom = std::max(bottom, r.y + r.height);
        }
    }
    if (top >= bottom || most == 0) {
        return {};
    }
    const int count = static_cast<int>(std::min<std::size_t>(most, static_cast<std::size_t>(bottom - top)));
    // Rounded up so that the last row's band exists: rows 10 to 19 in 4 bands give 3 rows each and
    // a highest index of 9 / 3 = 3, where 2 rows each would give 4.
    const int band = (bottom - top + count - 1) / count;
    std::vector<PixelRect> boxes(static_cast<std::size_t>(count), PixelRect{INT_MAX, INT_MAX, 0, 0});
    std::vector<PixelRect> ends(boxes.size(), PixelRect{INT_MIN, INT_MIN, 0, 0});  // x, y: the right and lower edges
    for (const PixelRect& r : rects) {
        if (r.width <= 0 || r.height <= 0) {
            continue;
        }
        for (int k = (r.y - top) / band; k <= (r.y + r.height - 1 - top) / band; ++k) {
            PixelRect& box = boxes[static_cast<std::size_t>(k)];
            PixelRect& end = ends[static_cast<std::size_t>(k)];
            box.x = std::min(box.x, r.x);
            // A rectangle across a border is cut there: with 3-row bands from row 10, rows 12 to
            // 14 give row 12 to band 0 and rows 13 and 14 to band 1.
            box.y = std::min(box.y, std::max(r.y, top + k * band));
            end.x = std::max(end.x, r.x + r.width);
            end.y = std::max(end.y, std::min(r.y + r.height, top + (k + 1) * band));
        }
    }
    std::vector<PixelRect> out;
    for (std::size_t k = 0; k < boxes.size(); ++k) {
        // A band that nothing touched still has its inside-out seeds and is left out.
        if (ends[k].x > boxes[k].x) {
            out.push_back(PixelRect{boxes[k].x, boxes[k].y, ends[k].x - boxes[k].x, ends[k].y - boxes[k].y});
        }
    }
    return out;
}

void CopyRects(const std::uint32_t* src, int srcStride, int srcX, int srcY, unsigned char* dst, int dstStride,
               const std::vector<PixelRect>& rects) {
    for (const PixelRect& r : rects) {
        for (int row = r.y; row < r.y + r.height; ++row) {
            // The source stride counts pixels and the destination's counts bytes, hence the factor
            // of 4 only there.
            const std::uint32_t* from =
                src + static_cast<std::size_t>(row + srcY) * static_cast<std::size_t>(srcStride) + (r.x + srcX);
            unsigned char* to = dst + static_cast<std::size_t>(row) * static_cast<std::size_t>(dstStride) +
                                static_cast<std::size_t>(r.x) * 4;
            std::memcpy(to, from, static_cast<std::size_t>(r.width) * 4);
        }
    }
}

}  // namespace win16::backend
