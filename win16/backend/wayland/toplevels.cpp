// Dialogs, menus and boxes: a dialog is an xdg_toplevel at the layer's scale,
// a menu an xdg_popup of the view it opens from, a box above the screen a
// subsurface of the screen's view on its output.
#include <wayland-client.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "viewporter-client-protocol.h"
#include "win16/backend/wayland/view_listeners.h"
#include "win16/backend/wayland/wayland_backend.h"
#include "win16/gdi/surface.h"
#include "xdg-shell-client-protocol.h"

namespace win16::backend {

// Tries three mappings from the surface's pixels to a logical size, best first: a whole buffer
// scale when both sides divide evenly, a viewport when they don't, else one logical unit per
// pixel. At scale 2, 400x300 becomes 200x150 with bufferScale 2.
void WaylandBackend::fitDialogView(wl::View& view) {
    const wl::Top& top = *view.top;
    int s = std::max(1, scale_);
    int width = top.surface->width();
    int height = top.surface->height();
    view.source = PixelRect{0, 0, width, height};
    view.originX = top.where.x;
    view.originY = top.where.y;
    view.bufferScale = 1;
    if (width % s == 0 && height % s == 0) {
        view.bufferScale = s;
        view.destWidth = width / s;
        view.destHeight = height / s;
    } else if (viewporter_) {
        view.viewport = wp_viewporter_get_viewport(viewporter_, view.surface);
        // Rounded to the nearest unit and never zero: at scale 2, 401x300 gives (401 + 1) / 2 =
        // 201 by 150.
        view.destWidth = std::max(1, (width + s / 2) / s);
        view.destHeight = std::max(1, (height + s / 2) / s);
    } else {
        view.destWidth = width;
        view.destHeight = height;
    }
    // Taken from the final logical size, not from the scale, so the rounding is made up for: 401
    // pixels over 201 units is about 1.995, and the view's far edge still maps to the surface's
    // edge. An empty surface can leave a size of 0, hence the guard on the divisor.
    view.factorX = static_cast<double>(width) / std::max(1, view.destWidth);
    view.factorY = static_cast<double>(height) / std::max(1, view.destHeight);
}

// Gives the surface its role but doesn't commit, so the caller can still add state to the first
// commit. The listeners keep the view's address: it must not move while they live.
void WaylandBackend::openToplevel(wl::View& view) {
    view.xdgSurface = xdg_wm_base_get_xdg_surface(wmBase_, view.surface);
    xdg_surface_add_listener(view.xdgSurface, &wl::XDG_SURFACE_LISTENER, &view);
    view.toplevel = xdg_surface_get_toplevel(view.xdgSurface);
    xdg_toplevel_add_listener(view.toplevel, &wl::TOPLEVEL_LISTENER, &view);
    xdg_toplevel_set_app_id(view.toplevel, wl::APP_ID);
    xdg_toplevel_set_title(view.toplevel, view.top->title.c_str());
}

// Also the way out for makeMenu and makeBox when they find no parent to attach to.
void WaylandBackend::makeToplevel(wl::View& view) {
    wl::Top& top = *view.top;
    openToplevel(view);
    // The layer's dialogs have one size.
    xdg_toplevel_set_min_size(view.toplevel, view.destWidth, view.destHeight);
    xdg_toplevel_set_max_size(view.toplevel, view.destWidth, view.destHeight);
    // A hidden owner, or one that isn't a Normal surface, leaves the dialog without a parent.
    if (wl::Top* owner = byId(top.owner); owner && owner->shown) {
        for (auto& other : owner->views) {
            if (other->toplevel && owner->role == SurfaceRole::Normal) {
                xdg_toplevel_set_parent(view.toplevel, other->toplevel);
            }
        }
    }
    // The first commit carries no buffer: xdg-shell wants the configure event acknowledged before
    // one is attached.
    wl_surface_commit(view.surface);
}

// The view of a shown surface that holds the screen point, else the first
// one of the surface the layer names (its owner), else of the keyboard's.
static wl::View* ParentAt(std::map<SurfaceId, wl::Top>& tops, SurfaceId skip, SurfaceId preferred, int x, int y,
                          bool boxes) {
    // Compared in screen pixels, with the right and bottom edges left out, so views side by side
    // don't both claim a point.
    auto holds = [&](const wl::View& v) {
        double w = v.destWidth * v.factorX;
        double h = v.destHeight * v.factorY;
        return x >= v.originX && y >= v.originY && x < v.originX + w && y < v.originY + h;
    };
    auto usable = [&](const wl::View& v) {
        return v.surface && (v.layer || v.lockSurface || v.xdgSurface || (boxes && v.subsurface));
    };
    if (auto it = tops.find(preferred); it != tops.end() && it->second.shown) {
        for (auto& v : it->second.views) {
            if (usable(*v) && holds(*v)) {
                return v.get();
            }
        }
        // The point may lie outside the preferred surface; its first usable view still wins over
        // another surface under the point.
        for (auto& v : it->second.views) {
            if (usable(*v)) {
                return v.get();
            }
        }
    }
    wl::View* found = nullptr;
    for (auto& [id, top] : tops) {
        // Menus are passed over here: one becomes a parent only as the preferred surface.
        if (id == skip || !top.shown || top.role == SurfaceRole::Popup) {
            continue;
        }
        for (auto& v : top.views) {
            if (usable(*v) && holds(*v)) {
                // No early exit: where several views hold the point, the last in id order is
                // taken.
                found = v.get();
            }
        }
    }
    return found;
}

void WaylandBackend::makeMenu(wl::View& view) {
    wl::Top& top = *view.top;
    SurfaceId preferred = top.owner ? top.owner : keyboardFocus_;
    wl::View* parent = ParentAt(tops_, top.id, preferred, top.where.x, top.where.y, true);
    // A box's menu opens from the screen's surface under it.
    while (parent && parent->subsurface && parent->parent) {
        // An xdg_popup can't have a subsurface as its parent, so this climbs to the surface that
        // carries it.
        parent = parent->parent;
    }
    if (!parent || !wmBase_) {
        makeToplevel(view);
        return;
    }
    view.parent = parent;
    int ax = static_cast<int>(std::lround((top.where.x - parent->originX) / parent->factorX));
    int ay = static_cast<int>(std::lround((top.where.y - parent->originY) / parent->factorY));
    // Worked back from the rounded offset, so pointer positions match the place asked for: with
    // the parent at 100 and factor 2, x = 151 gives 25.5, rounded to 26, and an origin of 152.
    view.originX = parent->originX + ax * parent->factorX;
    view.originY = parent->originY + ay * parent->factorY;
    xdg_positioner* positioner = xdg_wm_base_create_positioner(wmBase_);
    xdg_positioner_set_size(positioner, view.destWidth, view.destHeight);
    // A one-unit anchor with this gravity puts the menu's top left corner at the point, growing
    // right and down.
    xdg_positioner_set_anchor_rect(positioner, ax, ay, 1, 1);
    xdg_positioner_set_anchor(positioner, XDG_POSITIONER_ANCHOR_TOP_LEFT);
    xdg_positioner_set_gravity(positioner, XDG_POSITIONER_GRAVITY_BOTTOM_RIGHT);
    view.xdgSurface = xdg_wm_base_get_xdg_surface(wmBase_, view.surface);
    xdg_surface_add_listener(view.xdgSurface, &wl::XDG_SURFACE_LISTENER, &view);
    view.popup = xdg_surface_get_popup(view.xdgSurface, parent->layer ? nullptr : parent->xdgSurface, positioner);
    xdg_popup_add_listener(view.popup, &wl::POPUP_LISTENER, &view);
    // A layer surface is no xdg_surface: the popup is made without a parent and handed to the
    // layer surface before its first commit.
    if (parent->layer) {
        zwlr_layer_surface_v1_get_popup(parent->layer, view.popup);
    }
    xdg_positioner_destroy(positioner);
    wl_surface_commit(view.surface);
}

void WaylandBackend::makeBox(wl::View& view) {
    wl::Top& top = *view.top;
    wl::View* parent = nullptr;
    // The box's centre picks the output: a box at x = 1900, 100 wide, has its centre at 1950 and
    // goes to a view starting at 1920.
    int cx = top.where.x + top.where.width / 2;
    int cy = top.where.y + top.where.height / 2;
    for (auto& [id, other] : tops_) {
        if (!other.shown || other.role != SurfaceRole::Screen) {
            continue;
        }
        for (auto& v : other.views) {
            if (!v->surface) {
                continue;
            }
            // The first screen view stands in when the centre lies on none.
            if (!parent) {
                parent = v.get();
            }
            if (cx >= v->originX && cy >= v->originY && cx < v->originX + v->destWidth * v->factorX &&
                cy < v->originY + v->destHeight * v->factorY) {
                parent = v.get();
            }
        }
    }
    if (!parent || !subcompositor_) {
        makeToplevel(view);
        return;
    }
    view.parent = parent;
    view.subsurface = wl_subcompositor_get_subsurface(subcompositor_, view.surface, parent->surface);
    int ax = static_cast<int>(std::lround((top.where.x - parent->originX) / parent->factorX));
    int ay = static_cast<int>(std::lround((top.where.y - parent->originY) / parent->factorY));
    view.originX = parent->originX + ax * parent->factorX;
    view.originY = parent->originY + ay * parent->factorY;
    wl_subsurface_set_position(view.subsurface, ax, ay);
    wl_subsurface_place_above(view.subsurface, parent->surface);
    // The box's later commits show at once instead of waiting for the screen's next one.
    wl_subsurface_set_desync(view.subsurface);
    // A subsurface gets no configure event, so nothing else would mark it ready.
    view.configured = true;
    wl::WholeDamage(view);
    commitView(view);
    // The subsurface's place is its parent's state.
    wl_surface_commit(parent->surface);
}

}  // namespace win16::backend
