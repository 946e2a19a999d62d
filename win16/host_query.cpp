// Host queries over the window system: a top-level window's pixels, and where
// a simulated user clicks to hit a control named by its id or to choose a
// menu item.
#include "win16/host.h"

#include "win16/menu/menu.h"
#include "win16/window/nonclient.h"
#include "win16/window/window.h"

namespace win16 {
namespace {

// The visible control with `id` among the visible descendants of `parent`.
Window* FindVisibleControl(const Window& parent, int id) {
    // Depth first: a child is tested before its own descendants, and those before the next
    // sibling. A hidden child hides its whole subtree from the search.
    for (HWND h : parent.children) {
        Window* c = FindWindow(h);
        if (c == nullptr || !c->visible) {
            continue;
        }
        // Both sides are cut to 16 bits, so an id kept as 0xFFFF matches a caller's -1.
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

Surface* WindowSurface(HWND hwnd) {
    Window* w = FindWindow(hwnd);
    // The window keeps ownership of the surface; the caller gets a borrowed pointer.
    return w != nullptr ? w->surface.get() : nullptr;
}

bool ControlClickPoint(int id, ControlPoint where, int& x, int& y) {
    for (HWND h : TopLevelZOrder()) {
        Window* top = FindWindow(h);
        if (top == nullptr || !top->visible) {
            continue;
        }
        // A visible window without the control is passed over, so one further back can still
        // supply it.
        Window* control = FindVisibleControl(*top, id);
        if (control == nullptr) {
            continue;
        }
        int originX = 0;
        int originY = 0;
        // A control's x and y count from its parent's client area, which may itself be a nested
        // child, so the parent's origin on the screen is added.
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
                // The last row is top + height - 1. For a control at 100 with height 40, NearTop
                // gives 110 and NearBottom 100 + 40 - 1 - 10 = 129.
                y = controlTop + control->height - 1 - control->height / 4;
                break;
        }
        return true;
    }
    return false;
}

bool MenuItemClickPoints(UINT id, int& barX, int& barY, int& itemX, int& itemY) {
    for (HWND h : TopLevelZOrder()) {
        Window* w = FindWindow(h);
        menu::Menu* bar = w != nullptr && w->visible ? menu::FindMenu(w->menu) : nullptr;
        if (bar == nullptr) {
            continue;
        }
        // The rectangles come in the order of bar->items, so one index serves both lists.
        std::vector<RECT> heads = menu::BarItemsOnScreen(*w);
        for (std::size_t i = 0; i < heads.size(); ++i) {
            const RECT& head = heads[i];
            // Written before the item is known to match: the outputs mean something only when the
            // result is true.
            barX = (head.left + head.right) / 2;
            barY = (head.top + head.bottom) / 2;
            const menu::Item& item = bar->items[i];
            if (!item.opens() && item.id == id) {
                itemX = barX;
                itemY = barY;
                return true;
            }
            menu::Menu* popup = item.opens() ? menu::FindMenu(item.popup) : nullptr;
            if (popup == nullptr) {
                continue;
            }
            int width = 0;
            int height = 0;
            // The popup need not be open: its place is worked out from the same layout functions
            // that describe a popup's rows and position.
            std::vector<RECT> rows = menu::PopupItemRects(*popup, width, height);
            RECT place = menu::PopupPlace(head, width, height);
            for (std::size_t j = 0; j < rows.size(); ++j) {
                // One level of popup is searched; an item that opens a further popup is skipped,
                // as is a separator.
                if (!popup->items[j].separator() && !popup->items[j].opens() && popup->items[j].id == id) {
                    // Rows are in popup coordinates. With the popup's left edge at 50 and a row
                    // from 1 to 101, the click goes to 50 + 51 = 101.
                    itemX = place.left + (rows[j].left + rows[j].right) / 2;
                    itemY = place.top + (rows[j].top + rows[j].bottom) / 2;
                    return true;
                }
            }
        }
        return false;  // only the foremost window with a bar counts
    }
    return false;
}

}  // namespace win16
