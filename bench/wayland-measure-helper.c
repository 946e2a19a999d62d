/* Helpers of bench/wayland-measure, compiled by it into a folder of its own.
 *
 * Built with -DCOUNTER_SHIM -shared -fPIC (and libwayland-client) it is a
 * preload library that counts, in the shared file of measure-counters.h, the
 * requests that the client it is loaded into sends on its wl_surfaces:
 *   [0] commits: the client's frames;
 *   [1] commits with no damage since that surface's last commit (a commit
 *       that shows nothing new);
 *   [2] damage rectangles (wl_surface.damage and damage_buffer);
 *   [3] the pixels of those rectangles, as sent (overlaps counted twice).
 *
 * Every request of the generated protocol code goes through
 * wl_proxy_marshal_flags (variadic) or wl_proxy_marshal_array_flags; both
 * are wrapped. The variadic one turns its arguments into an argument array
 * by the request's signature, as libwayland does itself, and goes on as the
 * array one; that one counts and forwards to libwayland's (dlsym RTLD_NEXT).
 * The signature comes from the proxy's interface, the first member of every
 * wl_proxy (libwayland's wl_object): checked against wl_proxy_get_class, and
 * a library that lays it out otherwise ends the client with a message rather
 * than a wrong count.
 *
 * Built plainly (with xdg-shell's generated code) it is the floor client:
 * `floor FPS` shows a full-screen xdg_toplevel and, woken FPS times a second
 * on an absolute clock, puts one 32x32 tile into one of its two buffers and
 * commits it with that damage and a frame callback, the least a saver
 * drawing at that rate can do. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wayland-client-core.h>
#include <wayland-client-protocol.h>

#ifdef COUNTER_SHIM

#include "measure-counters.h"

enum { COMMITS, EMPTY_COMMITS, DAMAGE_RECTS, DAMAGE_PIXELS };
enum { MOST_ARGS = 20, SURFACES = 64 };

/* The surfaces damaged since their last commit (the client's drawing runs on one thread). */
static struct wl_proxy* damaged[SURFACES];

static int take_damaged(struct wl_proxy* surface) {
    for (int i = 0; i < SURFACES; ++i) {
        if (damaged[i] == surface) {
            damaged[i] = NULL;
            return 1;
        }
    }
    return 0;
}

static void note_damaged(struct wl_proxy* surface) {
    int free_slot = -1;
    for (int i = 0; i < SURFACES; ++i) {
        if (damaged[i] == surface) return;
        if (!damaged[i] && free_slot < 0) free_slot = i;
    }
    if (free_slot >= 0) damaged[free_slot] = surface;
}

static void note(struct wl_proxy* proxy, uint32_t opcode, const union wl_argument* args) {
    if (strcmp(wl_proxy_get_class(proxy), "wl_surface") != 0) return;
    if (opcode == WL_SURFACE_COMMIT) {
        count(COMMITS);
        if (!take_damaged(proxy)) count(EMPTY_COMMITS);
    } else if (opcode == WL_SURFACE_DAMAGE || opcode == WL_SURFACE_DAMAGE_BUFFER) {
        count(DAMAGE_RECTS);
        if (args[2].i > 0 && args[3].i > 0) count_by(DAMAGE_PIXELS, (uint64_t)args[2].i * (uint64_t)args[3].i);
        note_damaged(proxy);
    } else if (opcode == WL_SURFACE_DESTROY) {
        take_damaged(proxy);  /* a later surface at the same address starts afresh */
    }
}

struct wl_proxy* wl_proxy_marshal_array_flags(struct wl_proxy* proxy, uint32_t opcode,
                                              const struct wl_interface* interface, uint32_t version,
                                              uint32_t flags, union wl_argument* args) {
    static __typeof__(&wl_proxy_marshal_array_flags) next;
    if (!next) next = (__typeof__(next))dlsym(RTLD_NEXT, "wl_proxy_marshal_array_flags");
    note(proxy, opcode, args);
    return next(proxy, opcode, interface, version, flags, args);
}

static const struct wl_interface* interface_of(struct wl_proxy* proxy) {
    const struct wl_interface* interface = *(const struct wl_interface* const*)proxy;
    if (interface->name != wl_proxy_get_class(proxy)) {
        fputs("wayland-measure-helper: this libwayland-client lays out its proxies otherwise\n", stderr);
        abort();
    }
    return interface;
}

struct wl_proxy* wl_proxy_marshal_flags(struct wl_proxy* proxy, uint32_t opcode,
                                        const struct wl_interface* interface, uint32_t version, uint32_t flags,
                                        ...) {
    const char* signature = interface_of(proxy)->methods[opcode].signature;
    union wl_argument args[MOST_ARGS];
    int n = 0;
    va_list ap;
    va_start(ap, flags);
    for (const char* s = signature; *s && n < MOST_ARGS; ++s) {
        switch (*s) {
            case 'i': args[n++].i = va_arg(ap, int32_t); break;
            case 'u': args[n++].u = va_arg(ap, uint32_t); break;
            case 'f': args[n++].f = va_arg(ap, wl_fixed_t); break;
            case 's': args[n++].s = va_arg(ap, const char*); break;
            case 'o': args[n++].o = va_arg(ap, struct wl_object*); break;
            case 'n': args[n++].o = va_arg(ap, struct wl_object*); break;
            case 'a': args[n++].a = va_arg(ap, struct wl_array*); break;
            case 'h': args[n++].h = va_arg(ap, int32_t); break;
            default: break; /* a version number or '?' (nullable) */
        }
    }
    va_end(ap);
    return wl_proxy_marshal_array_flags(proxy, opcode, interface, version, flags, args);
}

#else

#include <poll.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include "xdg-shell-client-protocol.h"

static struct wl_compositor* compositor;
static struct wl_shm* shm;
static struct xdg_wm_base* wm_base;
static struct wl_output* output;
static int width, height, configured;
static int busy[2];

static void on_global(void* data, struct wl_registry* registry, uint32_t name, const char* interface,
                      uint32_t version) {
    (void)data;
    (void)version;
    if (strcmp(interface, wl_compositor_interface.name) == 0) {
        compositor = wl_registry_bind(registry, name, &wl_compositor_interface, 4);
    } else if (strcmp(interface, wl_shm_interface.name) == 0) {
        shm = wl_registry_bind(registry, name, &wl_shm_interface, 1);
    } else if (strcmp(interface, xdg_wm_base_interface.name) == 0) {
        wm_base = wl_registry_bind(registry, name, &xdg_wm_base_interface, 1);
    } else if (strcmp(interface, wl_output_interface.name) == 0 && !output) {
        output = wl_registry_bind(registry, name, &wl_output_interface, 1);
    }
}
static void on_global_remove(void* data, struct wl_registry* registry, uint32_t name) {
    (void)data, (void)registry, (void)name;
}
static const struct wl_registry_listener registry_listener = {on_global, on_global_remove};

/* The output's mode: the size of the first buffer, which sway shows full-screen before it says a size. */
static void on_geometry(void* data, struct wl_output* o, int32_t x, int32_t y, int32_t w, int32_t h, int32_t subpixel,
                        const char* make, const char* model, int32_t transform) {
    (void)data, (void)o, (void)x, (void)y, (void)w, (void)h, (void)subpixel, (void)make, (void)model, (void)transform;
}
static void on_mode(void* data, struct wl_output* o, uint32_t flags, int32_t w, int32_t h, int32_t refresh) {
    (void)data, (void)o, (void)refresh;
    if ((flags & WL_OUTPUT_MODE_CURRENT) && !width) width = w, height = h;
}
static const struct wl_output_listener output_listener = {.geometry = on_geometry, .mode = on_mode};

static void on_ping(void* data, struct xdg_wm_base* base, uint32_t serial) {
    (void)data;
    xdg_wm_base_pong(base, serial);
}
static const struct xdg_wm_base_listener wm_base_listener = {on_ping};

static void on_configure(void* data, struct xdg_surface* surface, uint32_t serial) {
    (void)data;
    xdg_surface_ack_configure(surface, serial);
    configured = 1;
}
static const struct xdg_surface_listener xdg_surface_listener = {on_configure};

static void on_toplevel_configure(void* data, struct xdg_toplevel* toplevel, int32_t w, int32_t h,
                                  struct wl_array* states) {
    (void)data, (void)toplevel, (void)states;
    if (w > 0 && h > 0 && !configured) width = w, height = h;
}
static void on_close(void* data, struct xdg_toplevel* toplevel) { (void)data, (void)toplevel; }
static const struct xdg_toplevel_listener toplevel_listener = {.configure = on_toplevel_configure,
                                                               .close = on_close};

static void on_release(void* data, struct wl_buffer* buffer) {
    (void)buffer;
    *(int*)data = 0;
}
static const struct wl_buffer_listener buffer_listener = {on_release};

static void on_frame(void* data, struct wl_callback* callback, uint32_t time) {
    (void)data, (void)time;
    wl_callback_destroy(callback);
}
static const struct wl_callback_listener frame_listener = {on_frame};

int main(int argc, char** argv) {
    if (argc != 3 || argv[1][0] != 'f') {
        fputs("usage: wayland-measure-helper floor FPS\n", stderr);
        return 2;
    }
    long period = (long)(1e9 / atof(argv[2]));
    struct wl_display* display = wl_display_connect(NULL);
    if (!display || period <= 0) return 1;
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    wl_display_roundtrip(display);
    if (!compositor || !shm || !wm_base || !output) return 1;
    wl_output_add_listener(output, &output_listener, NULL);
    xdg_wm_base_add_listener(wm_base, &wm_base_listener, NULL);
    struct wl_surface* surface = wl_compositor_create_surface(compositor);
    struct xdg_surface* xdg = xdg_wm_base_get_xdg_surface(wm_base, surface);
    xdg_surface_add_listener(xdg, &xdg_surface_listener, NULL);
    struct xdg_toplevel* toplevel = xdg_surface_get_toplevel(xdg);
    xdg_toplevel_add_listener(toplevel, &toplevel_listener, NULL);
    xdg_toplevel_set_fullscreen(toplevel, NULL);
    wl_surface_commit(surface);
    while (!configured || !width) {
        if (wl_display_dispatch(display) < 0) return 1;
    }
    int stride = width * 4;
    size_t size = (size_t)stride * (size_t)height;
    int fd = memfd_create("floor", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, (off_t)(2 * size)) != 0) return 1;
    unsigned char* pixels = mmap(NULL, 2 * size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) return 1;
    struct wl_shm_pool* pool = wl_shm_create_pool(shm, fd, (int32_t)(2 * size));
    struct wl_buffer* buffers[2];
    for (int i = 0; i < 2; ++i) {
        buffers[i] = wl_shm_pool_create_buffer(pool, (int32_t)(i * size), width, height, stride,
                                               WL_SHM_FORMAT_XRGB8888);
        wl_buffer_add_listener(buffers[i], &buffer_listener, &busy[i]);
    }
    wl_shm_pool_destroy(pool);
    close(fd);
    enum { TILE = 32 };
    struct timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (uint32_t frame = 0;; ++frame) {
        int b = busy[0] ? (busy[1] ? -1 : 1) : 0;
        if (b >= 0) {
            int x = frame == 0 ? 0 : (int)(frame * TILE % 1024), w = frame == 0 ? width : TILE;
            int h = frame == 0 ? height : TILE;
            for (int row = 0; row < h; ++row) {
                uint32_t* p = (uint32_t*)(pixels + b * size + (size_t)row * stride) + x;
                for (int i = 0; i < w; ++i) p[i] = frame * 0x010203u;
            }
            wl_surface_attach(surface, buffers[b], 0, 0);
            wl_surface_damage_buffer(surface, x, 0, w, h);
            wl_callback_add_listener(wl_surface_frame(surface), &frame_listener, NULL);
            wl_surface_commit(surface);
            busy[b] = 1;
        }
        next.tv_nsec += period;
        while (next.tv_nsec >= 1000000000L) {
            next.tv_nsec -= 1000000000L;
            ++next.tv_sec;
        }
        /* The compositor's events until the next frame is due. */
        for (;;) {
            if (wl_display_flush(display) < 0) return 1;
            struct timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            long left = (next.tv_sec - now.tv_sec) * 1000L + (next.tv_nsec - now.tv_nsec) / 1000000L;
            if (left <= 0) break;
            struct pollfd p = {wl_display_get_fd(display), POLLIN, 0};
            if (poll(&p, 1, (int)left) > 0 && wl_display_dispatch(display) < 0) return 1;
        }
    }
}

#endif
