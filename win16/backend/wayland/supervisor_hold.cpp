// The supervisor's hold on Wayland (see supervisor_hold.h).
#include "win16/backend/wayland/supervisor_hold.h"

#include "win16/backend/wayland/forget.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "ext-session-lock-v1-client-protocol.h"
#include "win16/backend/shared/clock.h"
#include "win16/backend/wayland/layer_shell.h"
#include "wlr-input-inhibitor-unstable-v1-client-protocol.h"

namespace win16::backend {

struct WaylandSupervisorHold::Cover {
    WaylandSupervisorHold* hold = nullptr;
    std::uint32_t name = 0;  // the output's global
    wl_output* output = nullptr;
    wl_surface* surface = nullptr;
    zwlr_layer_surface_v1* layer = nullptr;
    wl_buffer* buffer = nullptr;
    int width = 0;
    int height = 0;
    bool configured = false;
};

namespace {

// How often the input inhibitor is asked for while another client has it
// (the ended child's goes within moments).
constexpr std::uint64_t PROBE_INTERVAL_MS = 20;

WaylandSupervisorHold* Self(void* data) { return static_cast<WaylandSupervisorHold*>(data); }

const wl_registry_listener REGISTRY_LISTENER = {
    [](void* data, wl_registry*, std::uint32_t name, const char* interface, std::uint32_t version) {
        Self(data)->onGlobal(name, interface, version);
    },
    [](void* data, wl_registry*, std::uint32_t name) { Self(data)->onGlobalRemove(name); }};

const zwlr_layer_surface_v1_listener LAYER_LISTENER = {
    [](void* data, zwlr_layer_surface_v1*, std::uint32_t serial, std::uint32_t width, std::uint32_t height) {
        auto* cover = static_cast<WaylandSupervisorHold::Cover*>(data);
        cover->hold->onConfigure(*cover, serial, width, height);
    },
    [](void*, zwlr_layer_surface_v1*) {}};  // closed: its output goes, and its removal drops it

// A black buffer of the given size (shared memory starts out zero: black in XRGB).
wl_buffer* BlackBuffer(wl_shm* shm, int width, int height) {
    int stride = width * 4;
    std::size_t size = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
    int fd = memfd_create("velvet-shadow-supervisor", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
        if (fd >= 0) {
            close(fd);
        }
        return nullptr;
    }
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<std::int32_t>(size));
    wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    return buffer;
}

}  // namespace

WaylandSupervisorHold::WaylandSupervisorHold() = default;
WaylandSupervisorHold::~WaylandSupervisorHold() { disconnect(); }

bool WaylandSupervisorHold::open() {
    if (display_) {
        return true;
    }
    if (nothingToHold_) {
        return false;
    }
    display_ = wl_display_connect(nullptr);
    if (!display_) {
        return false;
    }
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &REGISTRY_LISTENER, this);
    if (wl_display_roundtrip(display_) < 0) {
        disconnect();
        return false;
    }
    // Where the compositor keeps a crashed locker's session locked by itself,
    // or offers no input inhibitor (then the program never locks), there is
    // nothing for the supervisor to hold with: it keeps no connection.
    if (sessionLock_ || !inhibitManager_ || !layerShell_) {
        disconnect();
        nothingToHold_ = true;
        return false;
    }
    kept_ = true;
    for (auto& cover : covers_) {
        cover->output = static_cast<wl_output*>(wl_registry_bind(registry_, cover->name, &wl_output_interface, 1));
    }
    // The covers are made and configured now, without a buffer (unmapped):
    // raising them is one commit each.
    if (compositor_ && shm_) {
        for (auto& cover : covers_) {
            coverOutput(*cover);
        }
        wl_display_roundtrip(display_);
    }
    return true;
}

int WaylandSupervisorHold::fd() const { return display_ ? wl_display_get_fd(display_) : -1; }

void WaylandSupervisorHold::serve() {
    if (!display_) {
        return;
    }
    if (wl_display_dispatch(display_) < 0) {
        // Lost (a protocol error, or the compositor let go of this client):
        // made again at the next try, the cover put back if it was up.
        bool wasUp = up_;
        disconnect();
        if (wasUp && open()) {
            raise();
        }
    }
}

void WaylandSupervisorHold::disconnect() {
    // Every object goes with the connection: freed on this side first.
    for (auto& cover : covers_) {
        wl::Forget(cover->layer, cover->surface, cover->buffer, cover->output);
    }
    covers_.clear();
    wl::Forget(inhibitor_, compositor_, shm_, layerShell_, inhibitManager_, registry_);
    kept_ = false;
    if (display_) {
        wl_display_disconnect(display_);
        display_ = nullptr;
    }
}

void WaylandSupervisorHold::onGlobal(std::uint32_t name, const char* interface, std::uint32_t version) {
    std::string is = interface;
    if (is == wl_compositor_interface.name) {
        compositor_ = static_cast<wl_compositor*>(
            wl_registry_bind(registry_, name, &wl_compositor_interface, std::min(version, 4u)));
    } else if (is == wl_shm_interface.name) {
        shm_ = static_cast<wl_shm*>(wl_registry_bind(registry_, name, &wl_shm_interface, 1));
    } else if (is == zwlr_layer_shell_v1_interface.name) {
        layerShell_ = static_cast<zwlr_layer_shell_v1*>(
            wl_registry_bind(registry_, name, &zwlr_layer_shell_v1_interface, std::min(version, 4u)));
    } else if (is == zwlr_input_inhibit_manager_v1_interface.name) {
        inhibitManager_ = static_cast<zwlr_input_inhibit_manager_v1*>(
            wl_registry_bind(registry_, name, &zwlr_input_inhibit_manager_v1_interface, 1));
    } else if (is == ext_session_lock_manager_v1_interface.name) {
        sessionLock_ = true;  // not bound: the child's lock outlives it
    } else if (is == wl_output_interface.name) {
        auto cover = std::make_unique<Cover>();
        cover->hold = this;
        cover->name = name;
        // Bound once the connection is known to be kept (open), then as they come.
        if (kept_) {
            cover->output = static_cast<wl_output*>(wl_registry_bind(registry_, name, &wl_output_interface, 1));
            if (layerShell_ && compositor_ && shm_) {
                coverOutput(*cover);
            }
        }
        covers_.push_back(std::move(cover));
    }
}

void WaylandSupervisorHold::onGlobalRemove(std::uint32_t name) {
    auto gone = std::find_if(covers_.begin(), covers_.end(), [&](const auto& c) { return c->name == name; });
    if (gone != covers_.end()) {
        dropCover(**gone);
        if ((*gone)->output) {
            wl_output_destroy((*gone)->output);
        }
        covers_.erase(gone);
    }
}

bool WaylandSupervisorHold::raise() {
    if (sessionLock_) {
        return true;  // the compositor keeps the session locked by itself
    }
    if (!open() || !inhibitManager_ || !layerShell_ || !compositor_ || !shm_) {
        return false;
    }
    // The covers first: mapped, they take the keyboard (exclusive) at once,
    // before the ended child's inhibitor may be gone.
    up_ = true;
    for (auto& cover : covers_) {
        coverOutput(*cover);
        showCover(*cover);
    }
    wl_display_flush(display_);
    if (!inhibitor_) {
        // Each try is a connection of its own: not more often than this.
        std::uint64_t now = MonotonicMs();
        if (triedAt_ != 0 && now - triedAt_ < PROBE_INTERVAL_MS) {
            return false;
        }
        triedAt_ = now;
        if (!InhibitorFree()) {
            return false;
        }
        inhibitor_ = zwlr_input_inhibit_manager_v1_get_inhibitor(inhibitManager_);
    }
    if (wl_display_roundtrip(display_) < 0) {
        disconnect();  // another client won the inhibitor in between: tried again
        return false;
    }
    return true;
}

bool WaylandSupervisorHold::grabAgain() { return raise(); }

void WaylandSupervisorHold::coverOutput(Cover& cover) {
    if (cover.surface) {
        return;
    }
    cover.surface = wl_compositor_create_surface(compositor_);
    cover.layer = zwlr_layer_shell_v1_get_layer_surface(layerShell_, cover.surface, cover.output,
                                                        ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "velvet-shadow");
    zwlr_layer_surface_v1_add_listener(cover.layer, &LAYER_LISTENER, &cover);
    zwlr_layer_surface_v1_set_anchor(cover.layer,
                                     ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                         ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    zwlr_layer_surface_v1_set_exclusive_zone(cover.layer, -1);
    zwlr_layer_surface_v1_set_keyboard_interactivity(cover.layer,
                                                     ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE);
    wl_surface_commit(cover.surface);
}

void WaylandSupervisorHold::onConfigure(Cover& cover, std::uint32_t serial, std::uint32_t width,
                                        std::uint32_t height) {
    zwlr_layer_surface_v1_ack_configure(cover.layer, serial);
    int w = std::max(1, static_cast<int>(width));
    int h = std::max(1, static_cast<int>(height));
    if (!cover.buffer || cover.width != w || cover.height != h) {
        if (cover.buffer) {
            wl_buffer_destroy(cover.buffer);
        }
        cover.buffer = BlackBuffer(shm_, w, h);
        cover.width = w;
        cover.height = h;
    }
    cover.configured = true;
    if (up_) {
        showCover(cover);
    }
}

void WaylandSupervisorHold::showCover(Cover& cover) {
    if (!cover.configured || !cover.buffer) {
        return;  // shown once configured
    }
    wl_surface_attach(cover.surface, cover.buffer, 0, 0);
    wl_surface_damage_buffer(cover.surface, 0, 0, cover.width, cover.height);
    wl_surface_commit(cover.surface);
}

void WaylandSupervisorHold::dropCover(Cover& cover) {
    wl::Destroy(cover.layer, zwlr_layer_surface_v1_destroy);
    wl::Destroy(cover.surface, wl_surface_destroy);
    wl::Destroy(cover.buffer, wl_buffer_destroy);
    cover.configured = false;
}

void WaylandSupervisorHold::letGo() {
    if (inhibitor_) {
        zwlr_input_inhibitor_v1_destroy(inhibitor_);
        inhibitor_ = nullptr;
        wl_display_roundtrip(display_);
    }
}

void WaylandSupervisorHold::lower() {
    letGo();
    up_ = false;
    // Made anew, unmapped and ready for the next time.
    for (auto& cover : covers_) {
        dropCover(*cover);
        coverOutput(*cover);
    }
    if (display_) {
        wl_display_flush(display_);
    }
}

}  // namespace win16::backend
