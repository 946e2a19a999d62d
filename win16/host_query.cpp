// Host queries over the window system: where a simulated user clicks to hit
// a control named by its id.
#include "win16/host.h"
#include "win16/window/window.h"

namespace win16 {
namespace {

// The visible control with `id` among the visible descendants of `parent`.
Window* FindVisibleControl(const Window& parent, int id) {
    for (HWND h : parent.children) {
        Window* c = FindWindow(h);
        if (c == nullptr || !c->visible) {
            continue;
        }
        if (static_cast<std::int16_t>(c->id) == static_cast<std::int16_t>(id)) {
            return c;
        }
        if (Window* inner = FindVisibleControl(*c, id)) {
            return inner;
        }
    }
    return nullptr;
}

}  // namespace

bool ControlClickPoint(int id, ControlPoint where, int& x, int& y) {
    for (HWND h : TopLevelZOrder()) {
        Window* top = FindWindow(h);
        if (top == nullptr || !top->visible) {
            continue;
        }
        Window* control = FindVisibleControl(*top, id);
        if (control == nullptr) {
            continue;
        }
        int originX = 0;
        int originY = 0;
        if (Window* parent = FindWindow(control->parent)) {
            ClientOriginOnScreen(*parent, originX, originY);
        }
        x = originX + control->x + control->width / 2;
        int controlTop = originY + control->y;
        switch (where) {
            case ControlPoint::Centre:
                y = controlTop + control->height / 2;
                break;
            case ControlPoint::NearTop:
                y = controlTop + control->height / 4;
                break;
            case ControlPoint::NearBottom:
                y = controlTop + control->height - 1 - control->height / 4;
                break;
        }
        return true;
    }
    return false;
}

}  // namespace win16
