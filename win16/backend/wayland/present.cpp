// The layer's surfaces on the compositor. A Screen surface is one layer
// surface per output in the overlay layer, anchored to every edge, taking the
// keyboard: the output that holds the surface shows its own pixels, each
// other output those stretched over it (the viewport scales one buffer of the
// same pixels); without the layer shell, a full-screen xdg_toplevel per
// output (which other windows may stand above). A dialog is an xdg_toplevel,
// a menu an xdg_popup of the surface it opens from, and a box above the
// screen a subsurface of the screen's surface on its output (toplevels.cpp).
// The views' pixels go up in buffers.cpp.
#include <wayland-client.h>

#include <algorithm>
#include <climits>

#include "viewporter-client-protocol.h"
#include "win16/backend/monitor_layout.h"
#include "win16/backend/wayland/forget.h"
#include "win16/backend/wayland/wayland_backend.h"
#include "win16/gdi/surface.h"
#include "win16/backend/wayland/layer_shell.h"
#include "win16/backend/wayland/view_listeners.h"
#include "xdg-shell-client-protocol.h"

namespace win16::backend {
namespace {

wl::View* ViewOf(void* data) { return static_cast<wl::View*>(data); }
WaylandBackend* backendOf = nullptr;

void OnLayerConfigure(void* data, zwlr_layer_surface_v1*, std::uint32_t serial, std::uint32_t width,
                      std::uint32_t height) {
    backendOf->onLayerConfigure(*ViewOf(data), serial, width, height);
}
void OnLayerClosed(void* data, zwlr_layer_surface_v1*) { backendOf->onLayerClosed(*ViewOf(data)); }

void OnXdgSurfaceConfigure(void* data, xdg_surface*, std::uint32_t serial) {
    backendOf->onXdgConfigure(*ViewOf(data), serial);
}

void OnToplevelConfigure(void* data, xdg_toplevel*, std::int32_t width, std::int32_t height, wl_array*) {
    wl::View* view = ViewOf(data);
    // A full-screen stand-in for the layer shell takes the output's size.
    if (view->top->role == SurfaceRole::Screen && width > 0 && height > 0) {
        // The same monitor in screen pixels, over the new logical size.
        view->factorX = view->factorX * view->destWidth / width;
        view->factorY = view->factorY * view->destHeight / height;
        view->destWidth = width;
        view->destHeight = height;
    }
}
void OnToplevelClose(void* data, xdg_toplevel*) { backendOf->onToplevelClose(*ViewOf(data)); }
void OnConfigureBounds(void*, xdg_toplevel*, std::int32_t, std::int32_t) {}
void OnWmCapabilities(void*, xdg_toplevel*, wl_array*) {}

void OnPopupConfigure(void*, xdg_popup*, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {}
void OnPopupDone(void*, xdg_popup*) {}
void OnPopupRepositioned(void*, xdg_popup*, std::uint32_t) {}

void OnFrameDone(void* data, wl_callback*, std::uint32_t) { backendOf->onFrameDone(*ViewOf(data)); }

void OnBufferRelease(void* data, wl_buffer*) { backendOf->onBufferRelease(*static_cast<wl::ShmBuffer*>(data)); }

PixelRect Intersect(const ScreenRect& a, const ScreenRect& b) {
    int x0 = std::max(a.x, b.x);
    int y0 = std::max(a.y, b.y);
    int x1 = std::min(a.x + a.width, b.x + b.width);
    int y1 = std::min(a.y + a.height, b.y + b.height);
    if (x0 >= x1 || y0 >= y1) {
        return PixelRect{0, 0, 0, 0};
    }
    return PixelRect{x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

namespace wl {

const zwlr_layer_surface_v1_listener LAYER_LISTENER = {OnLayerConfigure, OnLayerClosed};
const xdg_surface_listener XDG_SURFACE_LISTENER = {OnXdgSurfaceConfigure};
const xdg_toplevel_listener TOPLEVEL_LISTENER = {OnToplevelConfigure, OnToplevelClose, OnConfigureBounds,
                                                 OnWmCapabilities};
const xdg_popup_listener POPUP_LISTENER = {OnPopupConfigure, OnPopupDone, OnPopupRepositioned};
const wl_callback_listener FRAME_LISTENER = {OnFrameDone};
const wl_buffer_listener BUFFER_LISTENER = {OnBufferRelease};

void WholeDamage(View& view) {
    view.damage.assign(1, PixelRect{0, 0, std::max(1, view.source.width), std::max(1, view.source.height)});
}

}  // namespace wl

wl::Top* WaylandBackend::byId(SurfaceId id) {
    auto it = tops_.find(id);
    return it == tops_.end() ? nullptr : &it->second;
}

wl::View* WaylandBackend::viewOf(wl_surface* surface) {
    if (!surface) {
        return nullptr;
    }
    for (auto& [id, top] : tops_) {
        for (auto& view : top.views) {
            if (view->surface == surface) {
                return view.get();
            }
        }
    }
    return nullptr;
}

bool WaylandBackend::roleShown(SurfaceRole role) const {
    return std::any_of(tops_.begin(), tops_.end(), [&](const auto& t) { return t.second.shown && t.second.role == role; });
}

void WaylandBackend::showSurface(SurfaceId id, const ScreenRect& where, Surface& surface, SurfaceRole role,
                                 const char* title) {
    wl::Top& top = tops_[id];
    top.id = id;
    bool sizeChanged = !top.surface || top.surface->width() != surface.width() ||
                       top.surface->height() != surface.height();
    bool moved = where.x != top.where.x || where.y != top.where.y || where.width != top.where.width ||
                 where.height != top.where.height;
    bool orphaned = std::any_of(top.views.begin(), top.views.end(), [](const auto& v) { return !v->surface; });
    bool rebuild = !top.shown || top.role != role || top.views.empty() || orphaned || sizeChanged ||
                   (moved && role != SurfaceRole::Normal);
    top.surface = &surface;
    top.role = role;
    top.where = where;
    if (title && *title && top.title != title) {
        top.title = title;
        for (auto& view : top.views) {
            if (view->toplevel) {
                xdg_toplevel_set_title(view->toplevel, title);
            }
        }
    }
    top.shown = true;
    if (rebuild) {
        buildViews(top);
        if (role == SurfaceRole::Screen) {
            rebuildOrphans();
        }
    } else {
        for (auto& view : top.views) {
            if (role == SurfaceRole::Normal) {
                view->originX = where.x;
                view->originY = where.y;
            }
            wl::WholeDamage(*view);
            commitView(*view);
        }
    }
    if (role == SurfaceRole::Screen) {
        screenShown(true);
    }
    applyCursor();
    wl_display_flush(display_);
}

// Boxes and menus whose parent view went with a screen laid out anew come back on the new one.
void WaylandBackend::rebuildOrphans() {
    for (auto& [id, top] : tops_) {
        bool orphaned = std::any_of(top.views.begin(), top.views.end(), [](const auto& v) { return !v->surface; });
        if (top.shown && orphaned && top.role != SurfaceRole::Screen) {
            buildViews(top);
        }
    }
}

void WaylandBackend::screenShown(bool shown) {
    if (screenUp_ == shown) {
        return;
    }
    screenUp_ = shown;
    claim_.noteDisplayUp(shown);
    bus_.screenShown(shown);
    reportHold();
}

void WaylandBackend::buildViews(wl::Top& top) {
    dropViews(top);
    if (top.role == SurfaceRole::Screen) {
        buildScreenViews(top);
        return;
    }
    std::unique_ptr<wl::View> view = newView(top);
    wl::View& v = *view;
    top.views.push_back(std::move(view));
    fitDialogView(v);
    if (top.role == SurfaceRole::Menu) {
        makeMenu(v);
    } else if (top.role == SurfaceRole::Popup) {
        makeBox(v);
    } else {
        makeToplevel(v);
    }
}

std::unique_ptr<wl::View> WaylandBackend::newView(wl::Top& top) {
    backendOf = this;  // the views' listeners reach the backend through it
    auto view = std::make_unique<wl::View>();
    view->top = &top;
    view->surface = wl_compositor_create_surface(compositor_);
    wl_surface_set_user_data(view->surface, view.get());
    for (auto& buffer : view->buffers) {
        buffer.view = view.get();
    }
    return view;
}

// One view per monitor: the home monitor (and any that overlaps it, as in
// clone mode) shows the surface's part on it, each other monitor the home
// part stretched over it.
void WaylandBackend::buildScreenViews(wl::Top& top) {
    MonitorLayout plan = LayOut(layout_.monitors, top.where);
    ScreenRect home = plan.home;
    for (std::size_t i = 0; i < layout_.monitors.size(); ++i) {
        const ScreenRect& monitor = layout_.monitors[i];
        wl::Output* output = outputs_[layout_.outputs[i]].get();
        std::unique_ptr<wl::View> view = newView(top);
        wl::View& v = *view;
        top.views.push_back(std::move(view));
        v.output = output;
        PixelRect shown = Overlap(monitor, home) ? Intersect(monitor, top.where) : Intersect(home, top.where);
        v.source = PixelRect{shown.x - top.where.x, shown.y - top.where.y, shown.width, shown.height};
        if (shown.width == 0) {
            v.source = PixelRect{0, 0, 0, 0};
        }
        v.destWidth = output->geometry.width;
        v.destHeight = output->geometry.height;
        v.originX = monitor.x;
        v.originY = monitor.y;
        v.factorX = static_cast<double>(monitor.width) / std::max(1, v.destWidth);
        v.factorY = static_cast<double>(monitor.height) / std::max(1, v.destHeight);
        if (viewporter_) {
            v.viewport = wp_viewporter_get_viewport(viewporter_, v.surface);
        } else {
            // Without a viewport the output's own scale at least: its pixels, unstretched.
            v.bufferScale = std::max(1, output->geometry.scale);
        }
        if (makeLockSurface(v)) {
            // Locked: the compositor shows nothing but lock surfaces (session_lock.cpp).
        } else if (layerShell_) {
            v.layer = zwlr_layer_shell_v1_get_layer_surface(layerShell_, v.surface, output->output,
                                                            ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, wl::APP_ID);
            zwlr_layer_surface_v1_add_listener(v.layer, &wl::LAYER_LISTENER, &v);
            zwlr_layer_surface_v1_set_anchor(
                v.layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                             ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
            zwlr_layer_surface_v1_set_size(v.layer, 0, 0);
            zwlr_layer_surface_v1_set_exclusive_zone(v.layer, -1);
            // The keyboard to one of them, the home one's: several that ask
            // for it would hand it to and fro.
            bool home = monitor.x == plan.home.x && monitor.y == plan.home.y;
            zwlr_layer_surface_v1_set_keyboard_interactivity(
                v.layer, home ? ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE
                              : ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
        } else {
            openToplevel(v);
            xdg_toplevel_set_fullscreen(v.toplevel, output->output);
        }
        // Opaque: the compositor draws nothing below it.
        wl_region* opaque = wl_compositor_create_region(compositor_);
        wl_region_add(opaque, 0, 0, INT32_MAX, INT32_MAX);
        wl_surface_set_opaque_region(v.surface, opaque);
        wl_region_destroy(opaque);
        if (!v.lockSurface) {  // a lock surface is configured unasked, and commits only after its ack
            wl_surface_commit(v.surface);
        }
    }
}

void WaylandBackend::onLayerConfigure(wl::View& view, std::uint32_t serial, std::uint32_t width,
                                      std::uint32_t height) {
    zwlr_layer_surface_v1_ack_configure(view.layer, serial);
    if (width > 0 && height > 0) {
        view.destWidth = static_cast<int>(width);
        view.destHeight = static_cast<int>(height);
    }
    view.configured = true;
    wl::WholeDamage(view);
    view.wantCommit = true;
    // A commit that has not been shown yet counts as shown: the new size goes now.
    if (view.frame) {
        wl_callback_destroy(view.frame);
        view.frame = nullptr;
    }
    commitView(view);
}

void WaylandBackend::onLayerClosed(wl::View& view) {
    // Its output is going: the output's removal lays the screen out again.
    dropView(view);
}

void WaylandBackend::onXdgConfigure(wl::View& view, std::uint32_t serial) {
    xdg_surface_ack_configure(view.xdgSurface, serial);
    bool first = !view.configured;
    view.configured = true;
    if (first) {
        wl::WholeDamage(view);
        view.wantCommit = true;
        commitView(view);
    }
}

void WaylandBackend::onToplevelClose(wl::View& view) {
    InputEvent in;
    in.kind = EventKind::CloseRequest;
    in.surface = view.top->id;
    push(in);
}

void WaylandBackend::dropView(wl::View& view) {
    // Menus and boxes opened from this view go first.
    for (auto& [id, top] : tops_) {
        for (auto& other : top.views) {
            if (other->parent == &view) {
                dropView(*other);
                other->parent = nullptr;
            }
        }
    }
    if (pointerView_ == &view) {
        pointerView_ = nullptr;
    }
    wl::Destroy(view.frame, wl_callback_destroy);
    wl::Destroy(view.viewport, wp_viewport_destroy);
    wl::Destroy(view.popup, xdg_popup_destroy);
    wl::Destroy(view.toplevel, xdg_toplevel_destroy);
    wl::Destroy(view.xdgSurface, xdg_surface_destroy);
    wl::Destroy(view.layer, zwlr_layer_surface_v1_destroy);
    dropLockSurface(view);
    wl::Destroy(view.subsurface, wl_subsurface_destroy);
    wl::Destroy(view.surface, wl_surface_destroy);
    for (auto& buffer : view.buffers) {
        freeBuffer(buffer);
    }
    view.configured = false;
}

void WaylandBackend::dropViews(wl::Top& top) {
    for (auto& view : top.views) {
        dropView(*view);
    }
    top.views.clear();
}

void WaylandBackend::moveSurface(SurfaceId id, const ScreenRect& where) {
    wl::Top* top = byId(id);
    if (!top) {
        return;
    }
    bool sized = where.width != top->where.width || where.height != top->where.height;
    top->where = where;
    if (!top->shown) {
        return;
    }
    if (top->role == SurfaceRole::Normal && !sized) {
        // The compositor has the window where it put it: only the layer's notion of its origin moves.
        for (auto& view : top->views) {
            view->originX = where.x;
            view->originY = where.y;
        }
        return;
    }
    buildViews(*top);
    wl_display_flush(display_);
}

void WaylandBackend::setOwner(SurfaceId id, SurfaceId owner, bool) { tops_[id].owner = owner; }

bool WaylandBackend::beginDrag(SurfaceId id, int, int) {
    wl::Top* top = byId(id);
    if (!top || !top->shown || top->role != SurfaceRole::Normal || !buttonHeld_ || !seat_) {
        return false;
    }
    for (auto& view : top->views) {
        if (view->toplevel) {
            xdg_toplevel_move(view->toplevel, seat_, buttonSerial_);
            wl_display_flush(display_);
            return true;
        }
    }
    return false;
}

void WaylandBackend::focusSurface(SurfaceId id) { focusWanted_ = id; }

void WaylandBackend::hideSurface(SurfaceId id) {
    wl::Top* top = byId(id);
    if (!top) {
        return;
    }
    dropViews(*top);
    bool wasShown = top->shown;
    top->shown = false;
    top->surface = nullptr;
    if (wasShown && top->role == SurfaceRole::Screen && !roleShown(SurfaceRole::Screen)) {
        screenShown(false);
    }
    applyCursor();
    wl_display_flush(display_);
}

void WaylandBackend::destroySurface(SurfaceId id) {
    hideSurface(id);
    tops_.erase(id);
}

void WaylandBackend::replaceSurface(SurfaceId id, Surface& fresh) {
    wl::Top* top = byId(id);
    if (!top) {
        return;
    }
    bool sized = !top->surface || top->surface->width() != fresh.width() || top->surface->height() != fresh.height();
    top->surface = &fresh;
    if (!top->shown) {
        return;
    }
    if (sized && top->role != SurfaceRole::Screen) {
        buildViews(*top);
    } else {
        for (auto& view : top->views) {
            wl::WholeDamage(*view);
            commitView(*view);
        }
    }
    wl_display_flush(display_);
}

}  // namespace win16::backend