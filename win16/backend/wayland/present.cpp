// The layer's surfaces on the compositor. A Screen surface is one layer
// surface per output in the overlay layer, anchored to every edge, taking the
// keyboard: the output that holds the surface shows its own pixels, each
// other output those stretched over it (the viewport scales one buffer of the
// same pixels); without the layer shell, a full-screen xdg_toplevel per
// output (which other windows may stand above). A dialog is an xdg_toplevel,
// a menu an xdg_popup of the surface it opens from, and a box above the
// screen a subsurface of the screen's surface on its output.
//
// Each view has two shared-memory buffers: only what changed is copied into
// the one the compositor gave back (frame_copy.h), each rectangle damaged,
// and nothing is committed until the compositor has shown the last commit
// (its frame callback): a hidden surface gets no frames, and what changes
// meanwhile goes in with the next one.
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "viewporter-client-protocol.h"
#include "win16/backend/monitor_layout.h"
#include "win16/backend/wayland/wayland_backend.h"
#include "win16/gdi/surface.h"
#include "win16/backend/wayland/layer_shell.h"
#include "xdg-shell-client-protocol.h"

namespace win16::backend {
namespace {

constexpr char APP_ID[] = "velvet-shadow";
// Past this many rectangles waiting for a frame, they are merged into bands
// (frame_copy.h), few enough that the two buffers' ledger keeps them too.
constexpr std::size_t MOST_WAITING = 256;

wl::View* ViewOf(void* data) { return static_cast<wl::View*>(data); }
WaylandBackend* backendOf = nullptr;

void OnLayerConfigure(void* data, zwlr_layer_surface_v1*, std::uint32_t serial, std::uint32_t width,
                      std::uint32_t height) {
    backendOf->onLayerConfigure(*ViewOf(data), serial, width, height);
}
void OnLayerClosed(void* data, zwlr_layer_surface_v1*) { backendOf->onLayerClosed(*ViewOf(data)); }
const zwlr_layer_surface_v1_listener LAYER_LISTENER = {OnLayerConfigure, OnLayerClosed};

void OnXdgSurfaceConfigure(void* data, xdg_surface*, std::uint32_t serial) {
    backendOf->onXdgConfigure(*ViewOf(data), serial);
}
const xdg_surface_listener XDG_SURFACE_LISTENER = {OnXdgSurfaceConfigure};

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
const xdg_toplevel_listener TOPLEVEL_LISTENER = {OnToplevelConfigure, OnToplevelClose, OnConfigureBounds,
                                                 OnWmCapabilities};

void OnPopupConfigure(void*, xdg_popup*, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {}
void OnPopupDone(void*, xdg_popup*) {}
void OnPopupRepositioned(void*, xdg_popup*, std::uint32_t) {}
const xdg_popup_listener POPUP_LISTENER = {OnPopupConfigure, OnPopupDone, OnPopupRepositioned};

void OnFrameDone(void* data, wl_callback*, std::uint32_t) { backendOf->onFrameDone(*ViewOf(data)); }
const wl_callback_listener FRAME_LISTENER = {OnFrameDone};

void OnBufferRelease(void* data, wl_buffer*) { backendOf->onBufferRelease(*static_cast<wl::ShmBuffer*>(data)); }
const wl_buffer_listener BUFFER_LISTENER = {OnBufferRelease};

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

void WholeDamage(wl::View& view) {
    view.damage.assign(1, PixelRect{0, 0, std::max(1, view.source.width), std::max(1, view.source.height)});
}

}  // namespace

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
            WholeDamage(*view);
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
                                                            ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, APP_ID);
            zwlr_layer_surface_v1_add_listener(v.layer, &LAYER_LISTENER, &v);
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
            v.xdgSurface = xdg_wm_base_get_xdg_surface(wmBase_, v.surface);
            xdg_surface_add_listener(v.xdgSurface, &XDG_SURFACE_LISTENER, &v);
            v.toplevel = xdg_surface_get_toplevel(v.xdgSurface);
            xdg_toplevel_add_listener(v.toplevel, &TOPLEVEL_LISTENER, &v);
            xdg_toplevel_set_app_id(v.toplevel, APP_ID);
            xdg_toplevel_set_title(v.toplevel, top.title.c_str());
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
        view.destWidth = std::max(1, (width + s / 2) / s);
        view.destHeight = std::max(1, (height + s / 2) / s);
    } else {
        view.destWidth = width;
        view.destHeight = height;
    }
    view.factorX = static_cast<double>(width) / std::max(1, view.destWidth);
    view.factorY = static_cast<double>(height) / std::max(1, view.destHeight);
}

void WaylandBackend::makeToplevel(wl::View& view) {
    wl::Top& top = *view.top;
    view.xdgSurface = xdg_wm_base_get_xdg_surface(wmBase_, view.surface);
    xdg_surface_add_listener(view.xdgSurface, &XDG_SURFACE_LISTENER, &view);
    view.toplevel = xdg_surface_get_toplevel(view.xdgSurface);
    xdg_toplevel_add_listener(view.toplevel, &TOPLEVEL_LISTENER, &view);
    xdg_toplevel_set_app_id(view.toplevel, APP_ID);
    xdg_toplevel_set_title(view.toplevel, top.title.c_str());
    // The layer's dialogs have one size.
    xdg_toplevel_set_min_size(view.toplevel, view.destWidth, view.destHeight);
    xdg_toplevel_set_max_size(view.toplevel, view.destWidth, view.destHeight);
    if (wl::Top* owner = byId(top.owner); owner && owner->shown) {
        for (auto& other : owner->views) {
            if (other->toplevel && owner->role == SurfaceRole::Normal) {
                xdg_toplevel_set_parent(view.toplevel, other->toplevel);
            }
        }
    }
    wl_surface_commit(view.surface);
}

// The view of a shown surface that holds the screen point, else the first
// one of the surface the layer names (its owner), else of the keyboard's.
static wl::View* ParentAt(std::map<SurfaceId, wl::Top>& tops, SurfaceId skip, SurfaceId preferred, int x, int y,
                          bool boxes) {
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
        for (auto& v : it->second.views) {
            if (usable(*v)) {
                return v.get();
            }
        }
    }
    wl::View* found = nullptr;
    for (auto& [id, top] : tops) {
        if (id == skip || !top.shown || top.role == SurfaceRole::Popup) {
            continue;
        }
        for (auto& v : top.views) {
            if (usable(*v) && holds(*v)) {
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
        parent = parent->parent;
    }
    if (!parent || !wmBase_) {
        makeToplevel(view);
        return;
    }
    view.parent = parent;
    int ax = static_cast<int>(std::lround((top.where.x - parent->originX) / parent->factorX));
    int ay = static_cast<int>(std::lround((top.where.y - parent->originY) / parent->factorY));
    view.originX = parent->originX + ax * parent->factorX;
    view.originY = parent->originY + ay * parent->factorY;
    xdg_positioner* positioner = xdg_wm_base_create_positioner(wmBase_);
    xdg_positioner_set_size(positioner, view.destWidth, view.destHeight);
    xdg_positioner_set_anchor_rect(positioner, ax, ay, 1, 1);
    xdg_positioner_set_anchor(positioner, XDG_POSITIONER_ANCHOR_TOP_LEFT);
    xdg_positioner_set_gravity(positioner, XDG_POSITIONER_GRAVITY_BOTTOM_RIGHT);
    view.xdgSurface = xdg_wm_base_get_xdg_surface(wmBase_, view.surface);
    xdg_surface_add_listener(view.xdgSurface, &XDG_SURFACE_LISTENER, &view);
    view.popup = xdg_surface_get_popup(view.xdgSurface, parent->layer ? nullptr : parent->xdgSurface, positioner);
    xdg_popup_add_listener(view.popup, &POPUP_LISTENER, &view);
    if (parent->layer) {
        zwlr_layer_surface_v1_get_popup(parent->layer, view.popup);
    }
    xdg_positioner_destroy(positioner);
    wl_surface_commit(view.surface);
}

void WaylandBackend::makeBox(wl::View& view) {
    wl::Top& top = *view.top;
    wl::View* parent = nullptr;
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
    wl_subsurface_set_desync(view.subsurface);
    view.configured = true;
    WholeDamage(view);
    commitView(view);
    // The subsurface's place is its parent's state.
    wl_surface_commit(parent->surface);
}

void WaylandBackend::freeBuffer(wl::ShmBuffer& buffer) {
    if (buffer.buffer) {
        wl_buffer_destroy(buffer.buffer);
    }
    if (buffer.mapping) {
        munmap(buffer.mapping, buffer.mappingSize);
    }
    wl::View* view = buffer.view;
    buffer = wl::ShmBuffer{};
    buffer.view = view;
}

bool WaylandBackend::ensureBuffers(wl::View& view) {
    int width = std::max(1, view.source.width);
    int height = std::max(1, view.source.height);
    if (view.buffers[0].buffer && view.buffers[0].width == width && view.buffers[0].height == height) {
        return true;
    }
    for (auto& buffer : view.buffers) {
        freeBuffer(buffer);
    }
    view.ledger.reset(width, height);
    int stride = width * 4;
    std::size_t size = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
    int fd = memfd_create("velvet-shadow", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(size * FrameLedger::BUFFERS)) != 0) {
        if (fd >= 0) {
            close(fd);
        }
        return false;
    }
    std::size_t total = size * FrameLedger::BUFFERS;
    void* mapping = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapping == MAP_FAILED) {
        close(fd);
        return false;
    }
    // Black, as a surface starts.
    static const std::uint32_t BLACK = 0xFF000000u;
    for (std::size_t p = 0; p < total; p += 4) {
        std::memcpy(static_cast<unsigned char*>(mapping) + p, &BLACK, 4);
    }
    view.buffers[0].mapping = static_cast<unsigned char*>(mapping);
    view.buffers[0].mappingSize = total;
    wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, static_cast<std::int32_t>(total));
    for (int i = 0; i < FrameLedger::BUFFERS; ++i) {
        wl::ShmBuffer& buffer = view.buffers[i];
        buffer.data = static_cast<unsigned char*>(mapping) + size * i;
        buffer.size = size;
        buffer.width = width;
        buffer.height = height;
        buffer.stride = stride;
        buffer.buffer = wl_shm_pool_create_buffer(pool, static_cast<std::int32_t>(size * i), width, height, stride,
                                                  WL_SHM_FORMAT_ARGB8888);
        wl_buffer_add_listener(buffer.buffer, &BUFFER_LISTENER, &buffer);
    }
    wl_shm_pool_destroy(pool);
    close(fd);
    return true;
}

void WaylandBackend::commitView(wl::View& view) {
    if (!view.surface || !view.configured || view.frame || !view.top->surface) {
        return;
    }
    if (view.damage.empty() && !view.wantCommit) {
        return;
    }
    if (!ensureBuffers(view)) {
        return;
    }
    int chosen = -1;
    for (int i = 0; i < FrameLedger::BUFFERS; ++i) {
        if (!view.buffers[i].busy) {
            chosen = i;
            break;
        }
    }
    if (chosen < 0) {
        view.wantCommit = true;  // when one comes back
        return;
    }
    wl::ShmBuffer& buffer = view.buffers[chosen];
    view.ledger.changed(view.damage);
    std::vector<PixelRect> owed = view.ledger.take(chosen);
    Surface& surface = *view.top->surface;
    // What of the source the surface has (it may be smaller than its place).
    PixelRect inside{0, 0, std::min(view.source.width, surface.width() - view.source.x),
                     std::min(view.source.height, surface.height() - view.source.y)};
    if (view.source.width > 0 && inside.width > 0 && inside.height > 0) {
        int stride = 0;
        const std::uint32_t* pixels = surface.pixels(stride);
        CopyRects(pixels, stride, view.source.x, view.source.y, buffer.data, buffer.stride,
                  ClipToSource(owed, inside));
    }
    wl_surface_attach(view.surface, buffer.buffer, 0, 0);
    buffer.busy = true;
    for (const PixelRect& r : view.damage) {
        wl_surface_damage_buffer(view.surface, r.x, r.y, r.width, r.height);
    }
    view.damage.clear();
    view.wantCommit = false;
    if (view.viewport) {
        wp_viewport_set_destination(view.viewport, view.destWidth, view.destHeight);
    } else {
        wl_surface_set_buffer_scale(view.surface, view.bufferScale);
    }
    view.frame = wl_surface_frame(view.surface);
    wl_callback_add_listener(view.frame, &FRAME_LISTENER, &view);
    wl_surface_commit(view.surface);
}

void WaylandBackend::present(SurfaceId id, Surface& surface) {
    wl::Top* top = byId(id);
    const std::vector<PixelRect>& rects = surface.takeDirty();
    if (!top || !top->shown || rects.empty()) {
        return;
    }
    for (auto& view : top->views) {
        std::vector<PixelRect> mine = ClipToSource(rects, view->source);
        view->damage.insert(view->damage.end(), mine.begin(), mine.end());
        if (view->damage.size() > MOST_WAITING) {
            view->damage = MergeIntoBands(view->damage, MOST_WAITING / FrameLedger::BUFFERS);
        }
        commitView(*view);
    }
    wl_display_flush(display_);
}

void WaylandBackend::onFrameDone(wl::View& view) {
    if (view.frame) {
        wl_callback_destroy(view.frame);
        view.frame = nullptr;
    }
    commitView(view);
}

void WaylandBackend::onBufferRelease(wl::ShmBuffer& buffer) {
    buffer.busy = false;
    if (buffer.view && buffer.view->wantCommit) {
        commitView(*buffer.view);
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
    WholeDamage(view);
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
        WholeDamage(view);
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
    if (view.frame) {
        wl_callback_destroy(view.frame);
        view.frame = nullptr;
    }
    if (view.viewport) {
        wp_viewport_destroy(view.viewport);
        view.viewport = nullptr;
    }
    if (view.popup) {
        xdg_popup_destroy(view.popup);
        view.popup = nullptr;
    }
    if (view.toplevel) {
        xdg_toplevel_destroy(view.toplevel);
        view.toplevel = nullptr;
    }
    if (view.xdgSurface) {
        xdg_surface_destroy(view.xdgSurface);
        view.xdgSurface = nullptr;
    }
    if (view.layer) {
        zwlr_layer_surface_v1_destroy(view.layer);
        view.layer = nullptr;
    }
    dropLockSurface(view);
    if (view.subsurface) {
        wl_subsurface_destroy(view.subsurface);
        view.subsurface = nullptr;
    }
    if (view.surface) {
        wl_surface_destroy(view.surface);
        view.surface = nullptr;
    }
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
            WholeDamage(*view);
            commitView(*view);
        }
    }
    wl_display_flush(display_);
}

}  // namespace win16::backend
