// What the desktop says about the user's idleness. A Wayland client sees no
// other client's input, so the compositor is asked: an idle notification
// with a short time-out (ext-idle-notify where offered, else KDE's idle
// protocol, which sway offers). Each report that input resumed, and the
// state "not idle" since, is activity; a program that holds an idle
// inhibitor keeps the compositor from reporting idle at all, and so keeps the
// display down. The desktop's buses (DesktopBus) work as on X11. Where the
// compositor offers neither protocol, GNOME's idle monitor on the session bus
// (mutter_idle.h) is asked; without it only the buses and the program's own
// input count.
#include <wayland-client.h>

#include <cstdio>
#include <utility>

#include "ext-idle-notify-v1-client-protocol.h"
#include "win16/backend/wayland/wayland_backend.h"
#ifdef VS_HAVE_KDE_IDLE
#include "idle-client-protocol.h"
#endif

namespace win16::backend {
namespace {

// Short: a second without input is idle to the compositor.
constexpr std::uint32_t IDLE_TIMEOUT_MS = 1000;

WaylandBackend* Of(void* data) { return static_cast<WaylandBackend*>(data); }

void OnIdled(void* data, ext_idle_notification_v1*) { Of(data)->onIdle(true); }
void OnResumed(void* data, ext_idle_notification_v1*) { Of(data)->onIdle(false); }
const ext_idle_notification_v1_listener IDLE_LISTENER = {OnIdled, OnResumed};

#ifdef VS_HAVE_KDE_IDLE
void OnKdeIdle(void* data, org_kde_kwin_idle_timeout*) { Of(data)->onIdle(true); }
void OnKdeResumed(void* data, org_kde_kwin_idle_timeout*) { Of(data)->onIdle(false); }
const org_kde_kwin_idle_timeout_listener KDE_IDLE_LISTENER = {OnKdeIdle, OnKdeResumed};
#endif

}  // namespace

void WaylandBackend::watchDesktop() {
    watchIdle();
    if (!canHoldInput()) {
        bus_.refuseLocks(cannotLockReason(), SayCannotLock);
    }
    bus_.start([this](std::uint16_t command) { postDesktopCommand(command); });
    wl_display_flush(display_);
}

void WaylandBackend::SayCannotLock() {
    static bool said = false;
    if (!said) {
        said = true;
        std::fputs("velvet-shadow: cannot lock: this Wayland desktop offers no way to lock the session (neither "
                   "ext-session-lock-v1 nor the wlroots input inhibitor); no protected display comes up: use the "
                   "desktop's own lock\n",
                   stderr);
    }
}

void WaylandBackend::watchIdle() {
    if (!seat_) {
        return;
    }
    if (idleNotifier_) {
        idleNotification_ = ext_idle_notifier_v1_get_idle_notification(idleNotifier_, IDLE_TIMEOUT_MS, seat_);
        ext_idle_notification_v1_add_listener(idleNotification_, &IDLE_LISTENER, this);
        return;
    }
#ifdef VS_HAVE_KDE_IDLE
    if (kdeIdle_) {
        kdeIdleTimeout_ = org_kde_kwin_idle_get_idle_timeout(kdeIdle_, seat_, IDLE_TIMEOUT_MS);
        org_kde_kwin_idle_timeout_add_listener(kdeIdleTimeout_, &KDE_IDLE_LISTENER, this);
        return;
    }
#endif
    mutterIdle_.start();
}

void WaylandBackend::onIdle(bool idle) {
    if (!idle) {
        resumed_ = true;
    }
    idle_ = idle;
}

void WaylandBackend::postDesktopCommand(std::uint16_t command) {
    InputEvent in;
    in.kind = EventKind::HandOff;
    in.message = BUS_COMMAND_MESSAGE;
    in.wParam = command;
    push(in);
}

bool WaylandBackend::takeIdleActivity() {
    bool asked = bus_.takeActivity();
    bool resumed = std::exchange(resumed_, false);
    bool mutter = mutterIdle_.takeActivity();
    // Without a protocol the compositor's word is never "not idle".
    bool watched = idleNotification_ != nullptr || kdeIdleTimeout_ != nullptr;
    return asked || resumed || mutter || (watched && !idle_);
}

}  // namespace win16::backend
