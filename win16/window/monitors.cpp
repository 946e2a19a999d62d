// The monitors as the layer's windows see them.
#include "win16/window/monitors.h"

#include <algorithm>
#include <vector>

#include "win16/backend/monitor_layout.h"
#include "win16/system.h"
#include "win16/window/nonclient.h"

namespace win16 {
namespace {

// The result points into `monitors`, so that vector must outlive it and stay unchanged. Where
// rectangles overlap, the first in the list wins; nullptr means that the point is on no monitor.
const backend::ScreenRect* MonitorAt(const std::vector<backend::ScreenRect>& monitors, int x, int y) {
    for (const backend::ScreenRect& m : monitors) {
        if (backend::Holds(m, x, y)) {
            return &m;
        }
    }
    return nullptr;
}

// Width and height can be 0 when the frame leaves no room, so a caller must check them before it
// clamps to this rectangle.
backend::ScreenRect ClientOnScreen(const Window& w) {
    int x = 0;
    int y = 0;
    ClientOriginOnScreen(w, x, y);
    return backend::ScreenRect{x, y, ClientWidth(w), ClientHeight(w)};
}

}  // namespace

backend::ScreenRect PrimaryMonitor() {
    std::vector<backend::ScreenRect> monitors = Backend().monitors();
    // With no monitor listed, the whole screen, placed at 0,0, counts as the one monitor.
    if (monitors.empty()) {
        backend::Size size = Backend().screenSize();
        return backend::ScreenRect{0, 0, size.width, size.height};
    }
    return monitors.front();
}

Window* MaximizedShownAt(int& x, int& y) {
    Window* shown = nullptr;
    for (HWND h : TopLevelZOrder()) {
        Window* w = FindWindow(h);
        // The first match in the z-order is the topmost maximised window; those below it are
        // covered.
        if (w != nullptr && w->visible && w->maximized) {
            shown = w;
            break;
        }
    }
    if (shown == nullptr) {
        return nullptr;
    }
    std::vector<backend::ScreenRect> monitors = Backend().monitors();
    backend::ScreenRect client = ClientOnScreen(*shown);
    // An empty client area would give std::clamp below an upper bound smaller than its lower one,
    // which is undefined.
    if (client.width <= 0 || client.height <= 0) {
        return nullptr;
    }
    backend::MonitorLayout layout =
        backend::LayOut(monitors, backend::ScreenRect{shown->x, shown->y, shown->width, shown->height});
    const backend::ScreenRect* on = MonitorAt(monitors, x, y);
    if (on != nullptr && backend::Overlap(*on, layout.home)) {
        return nullptr;  // its own monitor: the window itself is there, or what stands on it
    }
    if (on != nullptr) {
        // The same place of the picture, stretched over that monitor.
        const backend::ScreenRect& home = layout.home;
        // With a home 1000 wide at 0 and this monitor 2000 wide at 1000, x = 2000 becomes 0 + 1000
        // * 1000 / 2000 = 500. The product is taken in long long so that it cannot overflow, and
        // max keeps a zero width from dividing.
        x = home.x + static_cast<int>(static_cast<long long>(x - on->x) * home.width / std::max(1, on->width));
        y = home.y + static_cast<int>(static_cast<long long>(y - on->y) * home.height / std::max(1, on->height));
    }
    // The last pixel inside is origin + size - 1, so the point ends in the client area and HitTest
    // answers HTCLIENT for it, never a frame part.
    x = std::clamp(x, client.x, client.x + client.width - 1);
    y = std::clamp(y, client.y, client.y + client.height - 1);
    return shown;
}

void BoxOrigin(const Window& owner, int& x, int& y) {
    ClientOriginOnScreen(owner, x, y);
    if (!owner.maximized || !owner.visible) {
        return;
    }
    std::vector<backend::ScreenRect> monitors = Backend().monitors();
    backend::ScreenRect home =
        backend::LayOut(monitors, backend::ScreenRect{owner.x, owner.y, owner.width, owner.height}).home;
    // Without a monitor list the target is the home itself, and the shift below comes to zero.
    backend::ScreenRect target = monitors.empty() ? home : monitors.front();
    if (Backend().mousePresent()) {
        int px = 0;
        int py = 0;
        Backend().cursorPos(px, py);
        if (const backend::ScreenRect* on = MonitorAt(monitors, px, py)) {
            target = *on;
        }
    }
    // The box is moved by whole monitors and not scaled: a home at x = 0 and a target at x = 1000
    // add 1000 to the origin.
    x += target.x - home.x;
    y += target.y - home.y;
}

}  // namespace win16
