// The hold of the input on Wayland, which a protected display needs. Two
// ways, the first the compositor offers:
//
// - ext-session-lock-v1 (sway 1.8 and later, Hyprland, niri, labwc, river,
//   wayfire): the session is locked; while it is, the compositor shows only
//   lock surfaces and gives them all input, so each Screen view becomes a lock
//   surface on its output, and the unlock box its subsurface. The display
//   holds once the compositor says `locked`; `finished` without it means
//   another client holds the session. A client that dies leaves the session
//   locked: the compositor itself keeps the desktop covered.
// - wlr-input-inhibitor with the layer shell (sway 1.7 and other wlroots
//   compositors before the session lock): while the inhibitor lives only this
//   client's surfaces get input, and the compositor's key bindings rest; the
//   Screen views are overlay layer surfaces with the exclusive keyboard
//   already. The inhibitor dies with this client, and only one may exist at
//   a time: a second one is a protocol error that would end the connection,
//   so a connection of its own tries first.
//
// Where neither exists (KWin, Mutter, weston) no lock is possible.
#include <wayland-client.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "ext-session-lock-v1-client-protocol.h"
#include "win16/backend/shared/supervisor_link.h"
#include "win16/backend/wayland/layer_shell.h"
#include "win16/backend/wayland/supervisor_hold.h"
#include "win16/backend/wayland/forget.h"
#include "win16/backend/wayland/wayland_backend.h"
#include "wlr-input-inhibitor-unstable-v1-client-protocol.h"

namespace win16::backend {
namespace {

// How long a lock request waits for the compositor's `locked` or `finished`
// before the display counts as refused. The compositor answers once every
// output shows a lock surface, which takes a frame or two.
constexpr int LOCKED_WAIT_MS = 5000;

WaylandBackend* Backend(void* data) { return static_cast<WaylandBackend*>(data); }

void OnLocked(void* data, ext_session_lock_v1*) { Backend(data)->onSessionLocked(); }
void OnFinished(void* data, ext_session_lock_v1*) { Backend(data)->onSessionLockFinished(); }
const ext_session_lock_v1_listener LOCK_LISTENER = {OnLocked, OnFinished};

// The lock surfaces' user data is their view; the backend that made them is this one.
WaylandBackend* lockOwner = nullptr;

void OnLockSurfaceConfigure(void* data, ext_session_lock_surface_v1*, std::uint32_t serial, std::uint32_t width,
                            std::uint32_t height) {
    lockOwner->onLockSurfaceConfigure(*static_cast<wl::View*>(data), serial, width, height);
}
const ext_session_lock_surface_v1_listener LOCK_SURFACE_LISTENER = {OnLockSurfaceConfigure};

// A lock surface must be exactly the size the compositor configured. With a
// viewport, the view's pixels are scaled to it; without one, the buffer is
// that size at the output's integer scale, and holds what of the view's part
// fits (the rest stays black).
void FitLockView(wl::View& view) {
    if (view.viewport) {
        return;
    }
    view.bufferScale = std::max(1, static_cast<int>(std::lround(view.factorX)));
    view.source.width = view.destWidth * view.bufferScale;
    view.source.height = view.destHeight * view.bufferScale;
    view.factorX = view.factorY = view.bufferScale;
}

}  // namespace

// Whether an input inhibitor may be had now: asked on a connection of its
// own, which the compositor ends when another client holds one.
bool InhibitorFree() {
    wl_display* probe = wl_display_connect(nullptr);
    if (!probe) {
        return false;
    }
    struct Found {
        zwlr_input_inhibit_manager_v1* manager = nullptr;
    } found;
    static const wl_registry_listener REGISTRY = {
        [](void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
            if (std::strcmp(interface, zwlr_input_inhibit_manager_v1_interface.name) == 0) {
                static_cast<Found*>(data)->manager = static_cast<zwlr_input_inhibit_manager_v1*>(
                    wl_registry_bind(registry, name, &zwlr_input_inhibit_manager_v1_interface, 1));
            }
        },
        [](void*, wl_registry*, std::uint32_t) {}};
    wl_registry* registry = wl_display_get_registry(probe);
    wl_registry_add_listener(registry, &REGISTRY, &found);
    bool free = wl_display_roundtrip(probe) >= 0 && found.manager;
    if (free) {
        zwlr_input_inhibitor_v1* inhibitor = zwlr_input_inhibit_manager_v1_get_inhibitor(found.manager);
        free = wl_display_roundtrip(probe) >= 0;
        if (free) {
            // Let go of on this connection before the real one asks.
            zwlr_input_inhibitor_v1_destroy(inhibitor);
            free = wl_display_roundtrip(probe) >= 0;
        } else {
            wl::Forget(inhibitor);
        }
    }
    wl::Forget(found.manager, registry);
    wl_display_disconnect(probe);
    return free;
}


bool WaylandBackend::bindHoldGlobal(const std::string& interface, std::uint32_t name, std::uint32_t version) {
    (void)version;
    if (interface == ext_session_lock_manager_v1_interface.name) {
        lockManager_ = static_cast<ext_session_lock_manager_v1*>(
            wl_registry_bind(registry_, name, &ext_session_lock_manager_v1_interface, 1));
        return true;
    }
    if (interface == zwlr_input_inhibit_manager_v1_interface.name) {
        inhibitManager_ = static_cast<zwlr_input_inhibit_manager_v1*>(
            wl_registry_bind(registry_, name, &zwlr_input_inhibit_manager_v1_interface, 1));
        return true;
    }
    return false;
}

bool WaylandBackend::canHoldInput() { return lockManager_ || (inhibitManager_ && layerShell_); }

bool WaylandBackend::holdInput(bool on) {
    if (!on) {
        releaseHold();
        return true;
    }
    if (inhibitor_ || sessionLock_) {
        return true;
    }
    if (!canHoldInput()) {
        SayCannotLock();  // once a run: the idle time-out asks again at each check
        ReportLocked(false);
        return false;
    }
    // A supervisor that holds the session for this locked start lets go first.
    TakeInputOver();
    bool held = lockManager_ ? takeSessionLock() : takeInhibitor();
    if (!held) {
        ReportLocked(false);  // news for a locked start, which counts as locked until now
    }
    reportHold();
    return held;
}

bool WaylandBackend::takeInhibitor() {
    if (!InhibitorFree()) {
        std::fputs("velvet-shadow: cannot hold the keyboard: another program holds the input\n", stderr);
        return false;
    }
    inhibitor_ = zwlr_input_inhibit_manager_v1_get_inhibitor(inhibitManager_);
    roundTrip();
    return true;
}

// Locks the session and waits for the compositor's answer. The Screen views
// become lock surfaces now: the compositor answers once every output shows one.
bool WaylandBackend::takeSessionLock() {
    lockOwner = this;
    sessionLocked_ = false;
    lockFinished_ = false;
    sessionLock_ = ext_session_lock_manager_v1_lock(lockManager_);
    ext_session_lock_v1_add_listener(sessionLock_, &LOCK_LISTENER, this);
    roundTrip();
    if (!lockFinished_) {
        rebuildScreens();
        wl_display_flush(display_);
    }
    std::uint32_t start = now();
    while (!sessionLocked_ && !lockFinished_ && now() - start < static_cast<std::uint32_t>(LOCKED_WAIT_MS)) {
        bool anyScreen = roleShown(SurfaceRole::Screen);
        if (!anyScreen) {
            // The display shows after the hold: it counts once the compositor
            // has locked (reportHold), and the lock is answered then.
            return true;
        }
        pump(static_cast<int>(LOCKED_WAIT_MS - (now() - start)));
    }
    if (lockFinished_ || !sessionLocked_) {
        std::fputs(lockFinished_ ? "velvet-shadow: cannot lock the session: another program has locked it\n"
                                 : "velvet-shadow: cannot lock the session: the compositor did not lock it\n",
                   stderr);
        releaseHold();
        return false;
    }
    return true;
}

void WaylandBackend::releaseHold() {
    if (inhibitor_) {
        zwlr_input_inhibitor_v1_destroy(inhibitor_);
        inhibitor_ = nullptr;
    }
    if (sessionLock_) {
        ext_session_lock_v1* lock = sessionLock_;
        bool locked = sessionLocked_;
        sessionLock_ = nullptr;
        sessionLocked_ = false;
        if (locked) {
            ext_session_lock_v1_unlock_and_destroy(lock);
        } else {
            ext_session_lock_v1_destroy(lock);
        }
        rebuildScreens();
    }
    wl_display_flush(display_);
    reportHold();
}

bool WaylandBackend::makeLockSurface(wl::View& view) {
    if (!sessionLock_ || lockFinished_ || !view.output) {
        return false;
    }
    view.lockSurface = ext_session_lock_v1_get_lock_surface(sessionLock_, view.surface, view.output->output);
    ext_session_lock_surface_v1_add_listener(view.lockSurface, &LOCK_SURFACE_LISTENER, &view);
    FitLockView(view);
    return true;
}

void WaylandBackend::dropLockSurface(wl::View& view) {
    if (view.lockSurface) {
        ext_session_lock_surface_v1_destroy(view.lockSurface);
        view.lockSurface = nullptr;
    }
}

void WaylandBackend::rebuildScreens() {
    for (auto& [id, top] : tops_) {
        if (top.shown && top.role == SurfaceRole::Screen) {
            buildViews(top);
        }
    }
    // Boxes above the screen stand on its views: made again on the new ones.
    for (auto& [id, top] : tops_) {
        if (top.shown && top.role == SurfaceRole::Popup) {
            buildViews(top);
        }
    }
}

void WaylandBackend::onLockSurfaceConfigure(wl::View& view, std::uint32_t serial, std::uint32_t width,
                                            std::uint32_t height) {
    ext_session_lock_surface_v1_ack_configure(view.lockSurface, serial);
    if (width > 0 && height > 0) {
        view.destWidth = static_cast<int>(width);
        view.destHeight = static_cast<int>(height);
        FitLockView(view);
    }
    view.configured = true;
    view.damage.assign(1, PixelRect{0, 0, std::max(1, view.source.width), std::max(1, view.source.height)});
    view.wantCommit = true;
    if (view.frame) {
        wl_callback_destroy(view.frame);
        view.frame = nullptr;
    }
    commitView(view);
}

void WaylandBackend::onSessionLocked() {
    sessionLocked_ = true;
    reportHold();
}

void WaylandBackend::onSessionLockFinished() {
    lockFinished_ = true;
    if (sessionLocked_) {
        // The compositor ended a lock that held (it may, for its own reasons):
        // the display no longer holds anything.
        std::fputs("velvet-shadow: the compositor ended the session lock\n", stderr);
    }
    sessionLocked_ = false;
    reportHold();
}

void WaylandBackend::releaseSleepLockWhenHeld() {
    if (!bus_.sleepLockDue()) {
        return;
    }
    if (sessionLock_ && !sessionLocked_ && !lockFinished_) {
        return;  // not before the compositor has locked the session
    }
    // What was asked of the compositor is done by it before the machine sleeps.
    if (wl_display_roundtrip(display_) < 0) {
        connectionLost();
    }
    bus_.releaseSleepLock();
}

// The supervisor hears "locked" once the display shows and the hold is real:
// with a session lock, once the compositor said so.
void WaylandBackend::reportHold() {
    bool held = inhibitor_ || (sessionLock_ && sessionLocked_);
    bool locked = held && screenUp_;
    if (locked == lockReported_) {
        return;
    }
    if (locked) {
        wl_display_roundtrip(display_);
    }
    lockReported_ = locked;
    ReportLocked(locked);
}

}  // namespace win16::backend
