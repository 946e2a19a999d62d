// vs-wl-victim: an ordinary window (xdg_toplevel, app_id "vs-wl-victim", a
// brown shm buffer) that logs every key and pointer event it gets to a file,
// a line each, flushed at once:
//   keyboard-enter / keyboard-leave / key CODE down|up
//   pointer-enter X Y / pointer-leave / motion X Y / button CODE down|up / axis
// With --inhibit it holds an idle inhibitor on its surface (the desktop may
// not go idle while it shows); lines on stdin "inhibit on" / "inhibit off"
// change that. Prints "ready" once the window is mapped.
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "idle-inhibit-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace {

// The window keeps this size whatever the compositor proposes, since OnToplevelConfigure drops the
// proposed size.
constexpr int WIDTH = 320;
constexpr int HEIGHT = 240;
constexpr std::uint32_t VICTIM_XRGB = 0xff5a3c1e;  // r 0x5a, g 0x3c, b 0x1e

// Set up by main and OnGlobal and used by the callbacks, which get null as their data. logFile
// must be open before the first event is dispatched, as Log writes to it unchecked.
FILE* logFile = nullptr;
wl_compositor* compositor = nullptr;
wl_shm* shm = nullptr;
wl_seat* seat = nullptr;
xdg_wm_base* wmBase = nullptr;
zwp_idle_inhibit_manager_v1* inhibitManager = nullptr;
wl_surface* surface = nullptr;
zwp_idle_inhibitor_v1* inhibitor = nullptr;
// Set by the first configure. It ends main's wait for the window and keeps later configures from
// making another buffer.
bool configured = false;

// The attribute lets the compiler check the arguments against the format: the format is parameter
// 1 and its values start at parameter 2.
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(logFile, format, args);
    va_end(args);
    std::fputc('\n', logFile);
    std::fflush(logFile);
}

// The descriptor belongs to the receiver, so it has to be closed even though the keymap is not
// read. Otherwise each keymap event would leave one open.
void OnKeymap(void*, wl_keyboard*, std::uint32_t, int fd, std::uint32_t) { close(fd); }
void OnKeyEnter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) { Log("keyboard-enter"); }
void OnKeyLeave(void*, wl_keyboard*, std::uint32_t, wl_surface*) { Log("keyboard-leave"); }
// Logs the kernel's key code as it comes, without a keymap: the A key is 30 whatever the layout.
void OnKey(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key, std::uint32_t state) {
    Log("key %u %s", key, state == WL_KEYBOARD_KEY_STATE_PRESSED ? "down" : "up");
}
// Empty on purpose, like the other empty handlers here: libwayland aborts on an event whose
// listener entry is null.
void OnModifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
void OnRepeat(void*, wl_keyboard*, std::int32_t, std::int32_t) {}
const wl_keyboard_listener KEYBOARD = {OnKeymap, OnKeyEnter, OnKeyLeave, OnKey, OnModifiers, OnRepeat};

// Coordinates are fixed-point numbers with 8 fractional bits. The conversion drops the fraction,
// so 10.75 (2752 / 256) is logged as 10.
void OnPointerEnter(void*, wl_pointer*, std::uint32_t, wl_surface*, wl_fixed_t x, wl_fixed_t y) {
    Log("pointer-enter %d %d", wl_fixed_to_int(x), wl_fixed_to_int(y));
}
void OnPointerLeave(void*, wl_pointer*, std::uint32_t, wl_surface*) { Log("pointer-leave"); }
void OnMotion(void*, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
    Log("motion %d %d", wl_fixed_to_int(x), wl_fixed_to_int(y));
}
void OnButton(void*, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t button, std::uint32_t state) {
    Log("button %u %s", button, state == WL_POINTER_BUTTON_STATE_PRESSED ? "down" : "up");
}
void OnAxis(void*, wl_pointer*, std::uint32_t, std::uint32_t axis, wl_fixed_t value) {
    Log("axis %u %d", axis, wl_fixed_to_int(value));
}
void OnFrame(void*, wl_pointer*) {}
void OnAxisSource(void*, wl_pointer*, std::uint32_t) {}
void OnAxisStop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
// Comes in addition to the axis event for the same wheel movement, so one wheel step can give both
// an "axis" and an "axis-steps" line.
void OnAxisDiscrete(void*, wl_pointer*, std::uint32_t axis, std::int32_t steps) {
    Log("axis-steps %u %d", axis, steps);
}
// Version 5 of the seat: no high-resolution wheel events (version 8) come.
const wl_pointer_listener POINTER = {OnPointerEnter, OnPointerLeave, OnMotion,   OnButton, OnAxis,
                                     OnFrame,        OnAxisSource,   OnAxisStop, OnAxisDiscrete, nullptr};

// May run again whenever the seat's devices change. The static pointers keep it from getting a
// second keyboard or pointer, which would log each event twice.
void OnCapabilities(void*, wl_seat* s, std::uint32_t caps) {
    static wl_keyboard* keyboard = nullptr;
    static wl_pointer* pointer = nullptr;
    if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !keyboard) {
        keyboard = wl_seat_get_keyboard(s);
        wl_keyboard_add_listener(keyboard, &KEYBOARD, nullptr);
    }
    if ((caps & WL_SEAT_CAPABILITY_POINTER) && !pointer) {
        pointer = wl_seat_get_pointer(s);
        wl_pointer_add_listener(pointer, &POINTER, nullptr);
    }
}
void OnSeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener SEAT = {OnCapabilities, OnSeatName};

// A compositor may treat a window that leaves pings unanswered as hung.
void OnPing(void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); }
const xdg_wm_base_listener WM_BASE = {OnPing};

void OnGlobal(void*, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
    if (!std::strcmp(interface, wl_compositor_interface.name)) {
        compositor = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 1));
    } else if (!std::strcmp(interface, wl_shm_interface.name)) {
        shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (!std::strcmp(interface, wl_seat_interface.name) && !seat) {
        // Binds the lower of the offered version and 5: an offer of 7 gives 5, an offer of 3 gives
        // 3. Asking for more than is offered is a protocol error. The listener is added at once,
        // so that the first capabilities event is not lost.
        seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, version < 5 ? version : 5));
        wl_seat_add_listener(seat, &SEAT, nullptr);
    } else if (!std::strcmp(interface, xdg_wm_base_interface.name)) {
        wmBase = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
        xdg_wm_base_add_listener(wmBase, &WM_BASE, nullptr);
    } else if (!std::strcmp(interface, zwp_idle_inhibit_manager_v1_interface.name)) {
        inhibitManager = static_cast<zwp_idle_inhibit_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_idle_inhibit_manager_v1_interface, 1));
    }
}
void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener REGISTRY = {OnGlobal, OnGlobalRemove};

// Makes the window's one buffer in shared memory: 320 * 4 = 1280 bytes a row, 307200 in all.
// Returns null if the memory cannot be made or mapped.
wl_buffer* GreyBuffer() {
    int stride = WIDTH * 4;
    int size = stride * HEIGHT;
    int fd = memfd_create("vs-wl-victim", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, size) != 0) {
        return nullptr;
    }
    void* data = mmap(nullptr, static_cast<std::size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    // A brown that no pattern draws (none of the 16 colours of the patterns'
    // pens), so that a check can tell the window from the display's lines.
    std::fill_n(static_cast<std::uint32_t*>(data), static_cast<std::size_t>(size) / 4, VICTIM_XRGB);
    // The pixels stay in the memory file, so the mapping is no longer needed once they are
    // written.
    munmap(data, static_cast<std::size_t>(size));
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, size);
    wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, WIDTH, HEIGHT, stride, WL_SHM_FORMAT_XRGB8888);
    // The buffer keeps the pool's memory alive on the compositor's side, and libwayland has
    // duplicated the descriptor, so both can go before the buffer is used.
    wl_shm_pool_destroy(pool);
    close(fd);
    return buffer;
}

// Each configure is acked before the commit that answers it. The first one also attaches the
// buffer, which maps the window; later ones commit with the content unchanged.
void OnSurfaceConfigure(void*, xdg_surface* xdgSurface, std::uint32_t serial) {
    xdg_surface_ack_configure(xdgSurface, serial);
    if (!configured) {
        configured = true;
        wl_surface_attach(surface, GreyBuffer(), 0, 0);
        wl_surface_damage(surface, 0, 0, WIDTH, HEIGHT);
    }
    wl_surface_commit(surface);
}
const xdg_surface_listener XDG_SURFACE = {OnSurfaceConfigure};

void OnToplevelConfigure(void*, xdg_toplevel*, std::int32_t, std::int32_t, wl_array*) {}
void OnToplevelClose(void*, xdg_toplevel*) {}
// Version 1 of xdg_wm_base: neither bounds nor capabilities come.
const xdg_toplevel_listener TOPLEVEL = {OnToplevelConfigure, OnToplevelClose, nullptr, nullptr};

// Repeating a command changes nothing: "on" keeps the inhibitor there is, and "off" without one
// destroys nothing. Without a manager, "on" creates none. The surface must exist by now, as it is
// committed in every case.
void SetInhibit(bool on) {
    if (on && !inhibitor && inhibitManager) {
        inhibitor = zwp_idle_inhibit_manager_v1_create_inhibitor(inhibitManager, surface);
    } else if (!on && inhibitor) {
        zwp_idle_inhibitor_v1_destroy(inhibitor);
        inhibitor = nullptr;
    }
    wl_surface_commit(surface);
}

}  // namespace

int main(int argc, char** argv) {
    const char* logPath = nullptr;
    bool inhibit = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--inhibit")) {
            inhibit = true;
        } else if (!logPath) {
            logPath = argv[i];
        }
    }
    if (!logPath) {
        std::fputs("usage: vs-wl-victim [--inhibit] LOG\n", stderr);
        return 2;
    }
    // Appends, so lines from an earlier run stay in the file.
    logFile = std::fopen(logPath, "a");
    if (!logFile) {
        std::perror(logPath);
        return 1;
    }
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fputs("vs-wl-victim: no Wayland display\n", stderr);
        return 1;
    }
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &REGISTRY, nullptr);
    // Delivers the list of globals, from which OnGlobal binds what is needed. The seat's
    // capabilities come in a later dispatch.
    wl_display_roundtrip(display);
    // The inhibit manager is required only when --inhibit asks for it.
    if (!compositor || !shm || !wmBase || !seat || (inhibit && !inhibitManager)) {
        std::fputs("vs-wl-victim: the compositor lacks what a window needs (or idle inhibitors)\n", stderr);
        return 1;
    }
    surface = wl_compositor_create_surface(compositor);
    xdg_surface* xdgSurface = xdg_wm_base_get_xdg_surface(wmBase, surface);
    xdg_surface_add_listener(xdgSurface, &XDG_SURFACE, nullptr);
    xdg_toplevel* toplevel = xdg_surface_get_toplevel(xdgSurface);
    xdg_toplevel_add_listener(toplevel, &TOPLEVEL, nullptr);
    xdg_toplevel_set_app_id(toplevel, "vs-wl-victim");
    xdg_toplevel_set_title(toplevel, "victim");
    // This commit must have no buffer: xdg-shell sends the first configure in answer to it, and a
    // buffer attached before that is a protocol error.
    wl_surface_commit(surface);
    // Handles events until OnSurfaceConfigure has drawn the window; a broken connection ends the
    // program.
    while (!configured) {
        if (wl_display_dispatch(display) < 0) {
            return 1;
        }
    }
    if (inhibit) {
        SetInhibit(true);
    }
    // Makes sure that the compositor has handled the first buffer and the inhibitor before "ready"
    // is printed.
    wl_display_roundtrip(display);
    std::printf("ready\n");
    std::fflush(stdout);

    // Input not yet ended by a newline, kept from one read to the next, as a read may stop in the
    // middle of a line.
    std::string pending;
    for (;;) {
        // Requests queued by the callbacks, such as a pong, must be sent before poll, which may
        // sleep without limit.
        wl_display_flush(display);
        pollfd fds[2] = {{wl_display_get_fd(display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        // A poll cut short, as by a signal, leaves nothing to read from fds, so the round starts
        // again.
        if (poll(fds, 2, -1) < 0) {
            continue;
        }
        // Hang-up and error count too, so that a closed connection reaches the dispatch, whose
        // failure ends the program.
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            if (wl_display_dispatch(display) < 0) {
                return 1;
            }
        }
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char buffer[256];
            ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0) {
                break;  // the runner is gone
            }
            pending.append(buffer, static_cast<std::size_t>(n));
            // Takes every full line that has arrived. From "inhibit on\ninh" it runs "inhibit on"
            // and leaves "inh" for the next read. The erase runs after the body, once the line has
            // been copied out.
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
                std::string line = pending.substr(0, end);
                if (line == "inhibit on" || line == "inhibit off") {
                    SetInhibit(line == "inhibit on");
                    // "ok" is held back until the compositor has handled the change, so the caller
                    // can test its effect at once.
                    wl_display_roundtrip(display);
                    std::printf("ok\n");
                } else {
                    std::printf("error unknown command\n");
                }
                std::fflush(stdout);
            }
        }
    }
    // Closing the connection also removes the window and its inhibitor, since the compositor
    // destroys a client's objects with it.
    wl_display_disconnect(display);
    return 0;
}
