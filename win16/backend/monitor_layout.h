// How a full-screen surface spreads over the monitors, the same for every
// backend: it shows itself on its home monitor (the one that holds its
// centre, else the primary) and is stretched over each other monitor that
// does not overlap the home one (a monitor that does, as in clone mode, shows
// that part of the screen already).
#pragma once
#include <algorithm>
#include <vector>

#include "win16/backend/backend.h"

namespace win16::backend {

inline bool Overlap(const ScreenRect& a, const ScreenRect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

inline bool Holds(const ScreenRect& r, int x, int y) {
    return x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height;
}

struct MirrorPlan {
    ScreenRect source;  // the surface's own pixels on its home monitor, in surface coordinates
    ScreenRect target;  // the other monitor, in screen coordinates
};

struct MonitorLayout {
    ScreenRect home{};  // the monitor that shows the surface itself, in screen coordinates
    std::vector<MirrorPlan> mirrors;
};

inline MonitorLayout LayOut(const std::vector<ScreenRect>& monitors, const ScreenRect& where) {
    MonitorLayout layout;
    if (monitors.empty()) {
        layout.home = where;
        return layout;
    }
    layout.home = monitors.front();
    for (const ScreenRect& m : monitors) {
        if (Holds(m, where.x + where.width / 2, where.y + where.height / 2)) {
            layout.home = m;
            break;
        }
    }
    const ScreenRect& home = layout.home;
    int x0 = std::max(home.x, where.x);
    int y0 = std::max(home.y, where.y);
    int x1 = std::min(home.x + home.width, where.x + where.width);
    int y1 = std::min(home.y + home.height, where.y + where.height);
    if (x0 >= x1 || y0 >= y1) {
        return layout;
    }
    ScreenRect source{x0 - where.x, y0 - where.y, x1 - x0, y1 - y0};
    for (const ScreenRect& m : monitors) {
        if (m.width > 0 && m.height > 0 && !Overlap(m, home)) {
            layout.mirrors.push_back(MirrorPlan{source, m});
        }
    }
    return layout;
}

}  // namespace win16::backend
