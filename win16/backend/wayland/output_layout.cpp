/*
 * Computes the monitors' pixel rectangles from the outputs' logical ones in a single pass without
 * kept state. Outputs without a size are left out, and if none remains the result is an empty
 * layout with factor 1.
 */
#include "win16/backend/wayland/output_layout.h"

#include <algorithm>
#include <climits>

namespace win16::backend {

ScreenLayout LayOutOutputs(const std::vector<OutputGeometry>& outputs) {
    ScreenLayout layout;
    std::vector<std::size_t> usable;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (outputs[i].width > 0 && outputs[i].height > 0) {
            usable.push_back(i);
        }
    }
    if (usable.empty()) {
        return layout;
    }
    std::size_t primary = usable.front();
    for (std::size_t i : usable) {
        if (outputs[i].x == 0 && outputs[i].y == 0) {
            primary = i;
            break;
        }
    }
    layout.factor = std::max(1, outputs[primary].scale);
    int minX = INT_MAX;
    int minY = INT_MAX;
    for (std::size_t i : usable) {
        minX = std::min(minX, outputs[i].x);
        minY = std::min(minY, outputs[i].y);
    }
    layout.originX = minX;
    layout.originY = minY;
    // Brings the primary to the front and leaves the others in the order announced.
    std::stable_partition(usable.begin(), usable.end(), [&](std::size_t i) { return i == primary; });
    int f = layout.factor;
    for (std::size_t i : usable) {
        const OutputGeometry& o = outputs[i];
        // With a 1920x1080 primary at (0, 0) of scale 2 and a 1280 wide output at x = -1280, minX
        // is -1280: the primary lands at x = 2560, 3840 wide, the other at 0, 2560 wide, and the
        // screen is 6400 wide.
        ScreenRect r{(o.x - minX) * f, (o.y - minY) * f, o.width * f, o.height * f};
        layout.monitors.push_back(r);
        layout.outputs.push_back(i);
        layout.screen.width = std::max(layout.screen.width, r.x + r.width);
        layout.screen.height = std::max(layout.screen.height, r.y + r.height);
    }
    return layout;
}

}  // namespace win16::backend
