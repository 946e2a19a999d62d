// The supervisor's hold on Wayland, while the drawing child of a locked
// display restarts after a crash (see win16/backend/shared/supervisor_link.h).
//
// Where the compositor locks the session (ext-session-lock-v1), it keeps the
// session locked by itself when the child dies, and the new child takes the
// lock over: nothing is held here. Where the lock is the wlroots input
// inhibitor, the child's hold died with it: this process, a Wayland client of
// its own, takes an inhibitor and puts black overlay layer surfaces with the
// exclusive keyboard on every output, as the child's display has them, until
// the new child is about to take them. It reads no input: what is typed in
// the meantime goes nowhere.
//
// The connection and the covers (configured, unmapped) are made at start,
// so that the hold costs no set-up after a crash. Only one inhibitor may
// exist, and a second one is a protocol error that ends the connection: a
// connection of its own asks first, and a lost connection is made again at
// the next try.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

struct wl_display;
struct wl_registry;
struct wl_compositor;
struct wl_shm;
struct wl_output;
struct wl_surface;
struct wl_buffer;
struct zwlr_layer_shell_v1;
struct zwlr_layer_surface_v1;
struct zwlr_input_inhibit_manager_v1;
struct zwlr_input_inhibitor_v1;

namespace win16::backend {

// Whether an input inhibitor may be had now: asked on a connection of its
// own, which the compositor ends when another client holds one.
bool InhibitorFree();

class WaylandSupervisorHold {
public:
    WaylandSupervisorHold();
    ~WaylandSupervisorHold();
    WaylandSupervisorHold(const WaylandSupervisorHold&) = delete;
    WaylandSupervisorHold& operator=(const WaylandSupervisorHold&) = delete;

    // Connects to the display that WAYLAND_DISPLAY names; false (and
    // quietly) when there is none: the program says why itself.
    bool open();
    // The connection to wait on, -1 when there is none.
    int fd() const;
    // Takes in what the compositor sent. Call when fd() is readable.
    void serve();

    // Takes the input and covers every output; false when the input could
    // not be had yet (the ended child's inhibitor may not be gone): then
    // grabAgain, now and then.
    bool raise();
    bool grabAgain();
    // Lets go of the input; the cover stays until lower.
    void letGo();
    void lower();
    // Nothing on Wayland reaches a client before the compositor gives it.
    void catchStrayInput(bool) {}

    // The protocol's callbacks.
    struct Cover;
    void onGlobal(std::uint32_t name, const char* interface, std::uint32_t version);
    void onGlobalRemove(std::uint32_t name);
    void onConfigure(Cover& cover, std::uint32_t serial, std::uint32_t width, std::uint32_t height);

private:
    void disconnect();
    void coverOutput(Cover& cover);
    void showCover(Cover& cover);
    void dropCover(Cover& cover);

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    wl_shm* shm_ = nullptr;
    zwlr_layer_shell_v1* layerShell_ = nullptr;
    zwlr_input_inhibit_manager_v1* inhibitManager_ = nullptr;
    zwlr_input_inhibitor_v1* inhibitor_ = nullptr;
    bool sessionLock_ = false;  // the compositor locks the session: it holds by itself
    bool nothingToHold_ = false;  // learnt at the first connection: none is kept
    bool kept_ = false;           // the connection is kept: its outputs are bound
    bool up_ = false;           // the cover is to show
    std::uint64_t triedAt_ = 0; // the last ask for the inhibitor (MonotonicMs)
    std::vector<std::unique_ptr<Cover>> covers_;  // one per output
};

}  // namespace win16::backend
