// Setting up the Wayland backend: connecting, the globals the compositor
// offers (bound as they come, outputs and seats included), the signal pipe
// that ends a wait, and the integer scale. What the program needs: a
// compositor, shared memory and either the layer shell or xdg-shell.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <wayland-client.h>
#include <wayland-cursor.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ext-idle-notify-v1-client-protocol.h"
#include "pointer-constraints-unstable-v1-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "win16/backend/shared/process_end.h"
#include "win16/backend/shared/supervisor_link.h"
#include "win16/backend/wayland/forget.h"
#include "win16/backend/wayland/wayland_backend.h"
#include "win16/backend/wayland/layer_shell.h"
#include "xdg-output-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"
#ifdef VS_HAVE_KDE_IDLE
#include "idle-client-protocol.h"
#endif

namespace win16::backend {
namespace {

// Connects to the compositor and builds the state the rest of the backend works on. open() yields
// a connected backend or ends the program; the constructor then runs one round trip in which the
// registry listener passes the globals to onGlobal, and a second for the events of the objects
// bound there. Outputs can still go at run time, through onGlobalRemove. The destructor undoes
// this in reverse, with the connection closed last because the other Wayland objects live on it.
// The short methods at the end pass commands, messages and the lock password on to the hand-off
// channel and the supervisor link.
constexpr int MAX_SCALE = 8;

// Only a whole decimal number from 1 to MAX_SCALE counts: "2" gives 2, while "1.5" stops strtol at
// the dot and "9" is out of range, so both give nullopt, as do unset and empty. A number too big
// for long comes back as the largest or smallest long and fails the range check. On nullopt the
// constructor falls back to the layout's factor.
std::optional<int> ScaleFromEnvironment() {
    const char* text = std::getenv("VELVET_SHADOW_SCALE");
    if (!text || !*text) {
        return std::nullopt;
    }
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (*end != '\0' || value < 1 || value > MAX_SCALE) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

void OnRegistryGlobal(void* data, wl_registry*, std::uint32_t name, const char* interface, std::uint32_t version) {
    static_cast<WaylandBackend*>(data)->onGlobal(name, interface, version);
}
void OnRegistryGlobalRemove(void* data, wl_registry*, std::uint32_t name) {
    static_cast<WaylandBackend*>(data)->onGlobalRemove(name);
}
// libwayland keeps the pointer to a listener table instead of copying it, so these tables have
// static lifetime.
const wl_registry_listener REGISTRY_LISTENER = {OnRegistryGlobal, OnRegistryGlobalRemove};

// A client that leaves pings unanswered may be treated as hung by the compositor; the pong must
// carry the ping's own serial.
void OnPing(void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); }
const xdg_wm_base_listener WM_BASE_LISTENER = {OnPing};

void OnSeatCapabilities(void* data, wl_seat*, std::uint32_t caps) {
    static_cast<WaylandBackend*>(data)->onSeatCapabilities(caps);
}
// The name is of no use here, but the slot must be filled: libwayland aborts when an event arrives
// for a null listener entry.
void OnSeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener SEAT_LISTENER = {OnSeatCapabilities, OnSeatName};

// Binding a higher version than the compositor offers is a protocol error that ends the
// connection, so the lower of the two is taken: offered 6 and wanted 4 binds 4, offered 3 binds 3.
// The cast is unchecked, so T must be the type that belongs to the interface passed.
template <typename T>
T* Bind(wl_registry* registry, std::uint32_t name, const wl_interface* interface, std::uint32_t offered,
        std::uint32_t wanted) {
    return static_cast<T*>(wl_registry_bind(registry, name, interface, std::min(offered, wanted)));
}

}  // namespace

std::unique_ptr<WaylandBackend> WaylandBackend::open() {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    // Checked first because wl_display_connect(nullptr) would otherwise fall back to the default
    // name wayland-0 when the variable is unset.
    if (!name || !*name) {
        Die("WAYLAND_DISPLAY is not set: there is no Wayland display to run on");
    }
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        Die("cannot connect to the Wayland display \"%s\"", name);
    }
    return std::unique_ptr<WaylandBackend>(new WaylandBackend(display));
}

WaylandBackend::WaylandBackend(wl_display* display) : display_(display) {
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &REGISTRY_LISTENER, this);
    roundTrip();  // the globals
    if (!compositor_ || !shm_) {
        Die("the Wayland compositor offers no wl_compositor or wl_shm");
    }
    if (!layerShell_ && !wmBase_) {
        Die("the Wayland compositor offers neither the layer shell nor xdg-shell");
    }
    // The binds were only sent while the first round trip dispatched the globals, so the events of
    // the bound objects need this second one.
    roundTrip();  // the outputs' and the seat's first words
    outputsChanged();
    std::optional<int> scale = ScaleFromEnvironment();
    scaleFromEnvironment_ = scale.has_value();
    // The environment wins over the layout: with VELVET_SHADOW_SCALE=2 the scale is 2 whatever
    // layout_.factor says. The factor is read only after outputsChanged() has run on the outputs
    // known so far.
    scale_ = scale.value_or(layout_.factor);
    claim_.attach(std::getenv("WAYLAND_DISPLAY"));
    // The exit channel is a pointer to a member of this object, so the destructor must take it
    // back before the member goes.
    SetExitChannel(&handOff_);
    signalFd_ = InstallStopSignalPipe(SA_RESTART);
    started_ = true;
}

WaylandBackend::~WaylandBackend() {
    for (auto& [id, top] : tops_) {
        dropViews(top);
    }
    if (cursorSurface_) {
        wl_surface_destroy(cursorSurface_);
    }
    if (cursorTheme_) {
        wl_cursor_theme_destroy(cursorTheme_);
    }
    SetExitChannel(nullptr);
    handOff_.removeSocketFile();
    // Disconnecting does not send what is still queued, so the destroy requests made above are
    // flushed here.
    wl_display_flush(display_);
    for (auto& output : outputs_) {
        wl::Forget(output->xdgOutput, output->output);
    }
    outputs_.clear();
    // Objects obtained from the globals go before the globals themselves, and the registry comes
    // last.
    wl::Forget(confined_, idleNotification_, kdeIdleTimeout_, inhibitor_, sessionLock_, pointer_, keyboard_);
    wl::Forget(compositor_, subcompositor_, shm_, seat_, wmBase_, layerShell_, viewporter_, outputManager_,
               constraints_, idleNotifier_, kdeIdle_, inhibitManager_, lockManager_, registry_);
    wl_display_disconnect(display_);
}

void WaylandBackend::roundTrip() {
    if (wl_display_roundtrip(display_) < 0) {
        connectionLost();
    }
}

void WaylandBackend::connectionLost() {
    // When libwayland has recorded no error the call gives 0, which strerror would word as
    // success; EPIPE stands in for it.
    int error = wl_display_get_error(display_);
    Die("the connection to the Wayland display was lost (%s)", std::strerror(error ? error : EPIPE));
}

void WaylandBackend::onGlobal(std::uint32_t name, const char* interface, std::uint32_t version) {
    // As a std::string, the comparisons below are by content; on the bare pointers == would
    // compare addresses.
    std::string is = interface;
    // The globals for holding the input are tried first; an interface that matches nothing here or
    // below is left unbound.
    if (bindHoldGlobal(is, name, version)) {
        return;
    }
    if (is == wl_compositor_interface.name) {
        compositor_ = Bind<wl_compositor>(registry_, name, &wl_compositor_interface, version, 4);
    } else if (is == wl_subcompositor_interface.name) {
        subcompositor_ = Bind<wl_subcompositor>(registry_, name, &wl_subcompositor_interface, version, 1);
    } else if (is == wl_shm_interface.name) {
        shm_ = Bind<wl_shm>(registry_, name, &wl_shm_interface, version, 1);
    } else if (is == xdg_wm_base_interface.name) {
        wmBase_ = Bind<xdg_wm_base>(registry_, name, &xdg_wm_base_interface, version, 2);
        xdg_wm_base_add_listener(wmBase_, &WM_BASE_LISTENER, this);
    } else if (is == zwlr_layer_shell_v1_interface.name) {
        layerShell_ = Bind<zwlr_layer_shell_v1>(registry_, name, &zwlr_layer_shell_v1_interface, version, 4);
    } else if (is == wp_viewporter_interface.name) {
        viewporter_ = Bind<wp_viewporter>(registry_, name, &wp_viewporter_interface, version, 1);
    } else if (is == zxdg_output_manager_v1_interface.name) {
        outputManager_ = Bind<zxdg_output_manager_v1>(registry_, name, &zxdg_output_manager_v1_interface, version, 3);
        // Globals may come in any order, so outputs announced before this manager are visited
        // again. The loop is walking outputs_, and counts on addOutput not inserting a second
        // entry for a known name.
        for (auto& output : outputs_) {
            addOutput(output->name, 0);  // their logical places too
        }
    } else if (is == zwp_pointer_constraints_v1_interface.name) {
        constraints_ =
            Bind<zwp_pointer_constraints_v1>(registry_, name, &zwp_pointer_constraints_v1_interface, version, 1);
    } else if (is == ext_idle_notifier_v1_interface.name) {
        idleNotifier_ = Bind<ext_idle_notifier_v1>(registry_, name, &ext_idle_notifier_v1_interface, version, 1);
#ifdef VS_HAVE_KDE_IDLE
    } else if (is == org_kde_kwin_idle_interface.name) {
        kdeIdle_ = Bind<org_kde_kwin_idle>(registry_, name, &org_kde_kwin_idle_interface, version, 1);
#endif
    } else if (is == wl_seat_interface.name && !seat_) {
        // The first seat is the user's.
        seatVersion_ = std::min(version, 5u);
        // The cap of 5 must stay equal to the one in seatVersion_, which records the version
        // really bound: an offer of 7 gives 5 in both.
        seat_ = Bind<wl_seat>(registry_, name, &wl_seat_interface, version, 5);
        wl_seat_add_listener(seat_, &SEAT_LISTENER, this);
    } else if (is == wl_output_interface.name) {
        addOutput(name, version);
    }
}

// Only outputs are looked up by their registry name; the removal of any other global finds no
// match and changes nothing.
void WaylandBackend::onGlobalRemove(std::uint32_t name) {
    for (auto it = outputs_.begin(); it != outputs_.end(); ++it) {
        if ((*it)->name != name) {
            continue;
        }
        wl::Output* gone = it->get();
        // The views on it go first: their layer surfaces name it.
        for (auto& [id, top] : tops_) {
            for (auto& view : top.views) {
                if (view->output == gone) {
                    dropView(*view);
                    // Cleared so that no view keeps a pointer to the output entry erased below.
                    view->output = nullptr;
                }
            }
        }
        if (gone->xdgOutput) {
            zxdg_output_v1_destroy(gone->xdgOutput);
        }
        wl_output_destroy(gone->output);
        // The erase invalidates both the iterator and gone, so the Wayland objects are destroyed
        // before it and the loop is left right after. outputsChanged() then sees only the outputs
        // that remain.
        outputs_.erase(it);
        outputsChanged();
        return;
    }
}

// Relies on the claim having been attached to the display's name in the constructor. Only the
// first instance goes on to watch the desktop.
Instance WaylandBackend::claimFirstInstance() {
    Instance found = claim_.find(true);
    if (found == Instance::First) {
        watchDesktop();
    }
    return found;
}

int WaylandBackend::sendCommand(std::uint16_t command) {
    constexpr std::uint16_t WM_COMMAND_MESSAGE = 0x0111;
    // The same message, wParam, lParam triple that postToRunningInstance sends: command 5 goes out
    // as 0x0111, 5, 0.
    return handOff_.command({WM_COMMAND_MESSAGE, command, 0});
}

const char* WaylandBackend::cannotLockReason() const {
    return "this Wayland desktop offers no way to lock the session (neither ext-session-lock-v1 nor the wlroots "
           "input inhibitor): use the desktop's own lock";
}

void WaylandBackend::keepLockPassword(const char* stored) { KeepLockPassword(stored); }

bool WaylandBackend::lockPassword(char* buffer, std::size_t size) { return HandedLockPassword(buffer, size); }

bool WaylandBackend::postToRunningInstance(std::uint16_t message, std::uint16_t wParam, std::int32_t lParam) {
    // The member keeps the outcome of the latest post, so a failed one clears an earlier success.
    handedOff_ = handOff_.post({message, wParam, lParam});
    return handedOff_;
}

void WaylandBackend::answerHandOff(std::uint32_t replyTo, std::int32_t result) { handOff_.answer(replyTo, result); }

}  // namespace win16::backend
