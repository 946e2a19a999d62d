// What the compositor test's small clients share (see client_common.h).
#define _GNU_SOURCE
#include "client_common.h"

#include <errno.h>
#include <poll.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

// Prints one line and adds the newline itself, so formats come without one. The flush matters
// because output to a pipe is buffered in blocks, and a reader waiting for the line would
// otherwise not get it yet.
void client_say(const char *format, ...) {
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    putchar('\n');
    fflush(stdout);
}

// Runs once for each global the compositor announces and binds those the clients use. The versions
// are fixed and the offered one is not consulted, so the compositor must offer at least these,
// such as 4 for wl_compositor.
static void registry_global(void *data, struct wl_registry *registry, uint32_t name, const char *interface,
                            uint32_t version) {
    (void)version;
    struct client *client = data;
    if (strcmp(interface, wl_compositor_interface.name) == 0) {
        client->compositor = wl_registry_bind(registry, name, &wl_compositor_interface, 4);
    } else if (strcmp(interface, wl_shm_interface.name) == 0) {
        client->shm = wl_registry_bind(registry, name, &wl_shm_interface, 1);
    } else if (strcmp(interface, wl_seat_interface.name) == 0 && !client->seat) {
        // The first seat wins and later ones are ignored. Version 5 brings the pointer's frame,
        // axis source, stop and discrete events, which is why the pointer listener at the end has
        // handlers for them.
        client->seat = wl_registry_bind(registry, name, &wl_seat_interface, 5);
    } else if (strcmp(interface, xdg_wm_base_interface.name) == 0) {
        client->wm_base = wl_registry_bind(registry, name, &xdg_wm_base_interface, 1);
    } else if (strcmp(interface, ext_session_lock_manager_v1_interface.name) == 0) {
        client->lock_manager = wl_registry_bind(registry, name, &ext_session_lock_manager_v1_interface, 1);
    } else if (strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0) {
        client->keyboard_manager = wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1);
    } else if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
        client->pointer_manager = wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
    } else if (strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0) {
        client->layer_shell = wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, 1);
    } else if (strcmp(interface, wl_output_interface.name) == 0 && client->output_count < CLIENT_MAX_OUTPUTS) {
        // Outputs fill the array in the order of announcement, and those beyond CLIENT_MAX_OUTPUTS
        // are ignored. The slot is complete and counted before the callback runs. For outputs
        // present at the start that is inside client_connect, when globals announced later may
        // still be unbound, so the callback must be set before connecting.
        struct client_output *output = &client->outputs[client->output_count];
        output->output = wl_registry_bind(registry, name, &wl_output_interface, 1);
        output->name = name;
        output->index = client->output_count++;
        if (client->output_added) {
            client->output_added(client, output);
        }
    }
}

// Removals are ignored: an output that goes away keeps its slot and its index. The handler still
// has to exist, as libwayland aborts when an event meets a null handler.
static void registry_global_remove(void *data, struct wl_registry *registry, uint32_t name) {
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registry_listener = {
    .global = registry_global,
    .global_remove = registry_global_remove,
};

static void wm_base_ping(void *data, struct xdg_wm_base *wm_base, uint32_t serial) {
    (void)data;
    // The reply must carry the ping's own serial; a compositor may treat a client that does not
    // answer as hung.
    xdg_wm_base_pong(wm_base, serial);
}

static const struct xdg_wm_base_listener wm_base_listener = {.ping = wm_base_ping};

// Connects and binds the globals, or ends the process with 1. The fields that registry_global
// reads, such as seat, output_count and output_added, must be set or zeroed beforehand. Only
// wl_compositor and wl_shm are required here; a client that needs another global has to check for
// it.
void client_connect(struct client *client) {
    client->display = wl_display_connect(NULL);
    if (!client->display) {
        fprintf(stderr, "cannot connect to the Wayland display: %s\n", strerror(errno));
        exit(1);
    }
    client->registry = wl_display_get_registry(client->display);
    wl_registry_add_listener(client->registry, &registry_listener, client);
    // The compositor answers the roundtrip after it has announced its present globals, so
    // registry_global has run for them by the time the pointers are tested.
    if (wl_display_roundtrip(client->display) < 0 || !client->compositor || !client->shm) {
        fprintf(stderr, "the display lacks wl_compositor or wl_shm\n");
        exit(1);
    }
    if (client->wm_base) {
        xdg_wm_base_add_listener(client->wm_base, &wm_base_listener, NULL);
    }
}

// Makes a buffer of one colour, which the caller owns, or returns NULL when the memory cannot be
// had. Each pixel takes 4 bytes, so 100 by 50 gives a stride of 400 and a size of 20000. The top
// byte of the colour is ignored in XRGB8888.
struct wl_buffer *client_buffer(struct client *client, int width, int height, uint32_t color) {
    int stride = width * 4;
    size_t size = (size_t)stride * (size_t)height;
    int fd = memfd_create("vs-test-buffer", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, (off_t)size) != 0) {
        if (fd >= 0) {
            close(fd);
        }
        return NULL;
    }
    // The mapping must be shared, so that the pixels land in the file the compositor maps and not
    // in a private copy.
    uint32_t *pixels = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) {
        close(fd);
        return NULL;
    }
    for (size_t i = 0; i < size / 4; i++) {
        pixels[i] = color;
    }
    munmap(pixels, size);
    struct wl_shm_pool *pool = wl_shm_create_pool(client->shm, fd, (int32_t)size);
    struct wl_buffer *buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    // The buffer keeps the pool's memory alive, and libwayland duplicated the descriptor when it
    // queued the request, so both can be given up here.
    wl_shm_pool_destroy(pool);
    close(fd);
    return buffer;
}

// Says why the display connection failed and returns 1, which client_run passes on as its result.
// The interface is set only for a protocol error on an object still known; a closed socket, for
// one, ends as "disconnected".
static int display_failed(struct client *client) {
    const struct wl_interface *interface = NULL;
    uint32_t id = 0;
    int code = wl_display_get_protocol_error(client->display, &interface, &id);
    if (interface) {
        client_say("error %s %d", interface->name, code);
    } else if (wl_display_get_error(client->display) == EPROTO) {
        // An error on an object the client destroyed with the request that drew it.
        client_say("error destroyed-object %d", code);
    } else {
        client_say("disconnected");
    }
    return 1;
}

// Serves the display and the commands on standard input in one thread. Returns 0 once on_line
// returns false, and 1 when the display or poll fails.
int client_run(struct client *client, bool (*on_line)(struct client *client, const char *line)) {
    char buffer[256];
    size_t used = 0;
    bool stdin_open = true;
    for (;;) {
        // The prepare call refuses while events are queued, so these are dispatched until none is
        // left. Once it succeeds, it must be matched by one read or one cancel, which is why the
        // early exits below cancel first.
        while (wl_display_prepare_read(client->display) != 0) {
            if (wl_display_dispatch_pending(client->display) < 0) {
                return display_failed(client);
            }
        }
        // EAGAIN means only that the socket is full; the rest of the requests stay queued for a
        // later flush.
        if (wl_display_flush(client->display) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(client->display);
            return display_failed(client);
        }
        struct pollfd fds[2] = {
            {.fd = wl_display_get_fd(client->display), .events = POLLIN},
            {.fd = stdin_open ? STDIN_FILENO : -1, .events = POLLIN},
        };
        // After an interrupting signal both revents are still 0 from the initializer, so the turn
        // cancels its read and starts over.
        if (poll(fds, 2, -1) < 0 && errno != EINTR) {
            wl_display_cancel_read(client->display);
            return 1;
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            // This ends the prepared read even when it fails, so no cancel follows.
            if (wl_display_read_events(client->display) < 0) {
                return display_failed(client);
            }
        } else {
            wl_display_cancel_read(client->display);
        }
        // Events go before commands, so on_line sees the state as the compositor last told it.
        if (wl_display_dispatch_pending(client->display) < 0) {
            return display_failed(client);
        }
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            // New bytes go behind an unfinished line, and one byte stays free for the terminator,
            // so at most 255 are held.
            ssize_t n = read(STDIN_FILENO, buffer + used, sizeof(buffer) - 1 - used);
            if (n <= 0) {
                stdin_open = false;  // no more commands; keep serving the display
                continue;
            }
            used += (size_t)n;
            buffer[used] = '\0';
            char *line = buffer, *end;
            // One read may bring several lines or part of one. From "sync\nqu" the line "sync" is
            // handled now, while "qu" moves to the front and waits for "it\n".
            while ((end = strchr(line, '\n'))) {
                *end = '\0';
                if (!on_line(client, line)) {
                    return 0;
                }
                line = end + 1;
            }
            used = strlen(line);
            memmove(buffer, line, used + 1);
            // A full buffer without a newline is dropped. Otherwise the next read would ask for 0
            // bytes, get 0 and be taken for the end of input.
            if (used == sizeof(buffer) - 1) {
                used = 0;
            }
        }
    }
}

// When "synced" appears, the compositor has processed the requests sent before and its events up
// to then have been dispatched. On failure nothing is said here; under client_run the next turn
// reports the error.
void client_sync(struct client *client) {
    if (wl_display_roundtrip(client->display) >= 0) {
        client_say("synced");
    }
}

// Fits client_run as its on_line, and can serve as the fallback of a client with commands of its
// own. Unknown lines are ignored and keep the client running.
bool client_plain_line(struct client *client, const char *line) {
    if (strcmp(line, "sync") == 0) {
        client_sync(client);
    } else if (strcmp(line, "quit") == 0) {
        return false;
    }
    return true;
}

void client_keyboard_keymap(void *data, struct wl_keyboard *keyboard, uint32_t format, int32_t fd,
                            uint32_t size) {
    (void)data;
    (void)keyboard;
    (void)format;
    (void)size;
    // The descriptor belongs to the receiver, so leaving it open would leak one with each keymap.
    close(fd);
}

static void logger_enter(void *data, struct wl_keyboard *keyboard, uint32_t serial, struct wl_surface *surface,
                         struct wl_array *keys) {
    (void)keyboard;
    (void)serial;
    (void)surface;
    (void)keys;
    client_say("keyboard-enter");
    (void)data;
}

static void logger_leave(void *data, struct wl_keyboard *keyboard, uint32_t serial, struct wl_surface *surface) {
    (void)data;
    (void)keyboard;
    (void)serial;
    (void)surface;
    client_say("keyboard-leave");
}

void client_keyboard_key(void *data, struct wl_keyboard *keyboard, uint32_t serial, uint32_t time, uint32_t key,
                         uint32_t key_state) {
    (void)data;
    (void)keyboard;
    (void)serial;
    (void)time;
    // The code is the kernel's key number and the state is 1 for pressed and 0 for released, so
    // pressing Enter prints "key 28 1".
    client_say("key %u %u", key, key_state);
}

void client_keyboard_modifiers(void *data, struct wl_keyboard *keyboard, uint32_t serial, uint32_t depressed,
                               uint32_t latched, uint32_t locked, uint32_t group) {
    (void)data;
    (void)keyboard;
    (void)serial;
    (void)depressed;
    (void)latched;
    (void)locked;
    (void)group;
}

void client_keyboard_repeat_info(void *data, struct wl_keyboard *keyboard, int32_t rate, int32_t delay) {
    (void)data;
    (void)keyboard;
    (void)rate;
    (void)delay;
}

// Prints focus and keys and drops the rest. The handlers that are not static can be put into
// another listener by a client that needs its own enter and leave.
const struct wl_keyboard_listener client_keyboard_logger = {
    .keymap = client_keyboard_keymap,
    .enter = logger_enter,
    .leave = logger_leave,
    .key = client_keyboard_key,
    .modifiers = client_keyboard_modifiers,
    .repeat_info = client_keyboard_repeat_info,
};

static void pointer_enter(void *data, struct wl_pointer *pointer, uint32_t serial, struct wl_surface *surface,
                          wl_fixed_t x, wl_fixed_t y) {
    (void)data;
    (void)pointer;
    (void)serial;
    (void)surface;
    (void)x;
    (void)y;
    client_say("pointer-enter");
}

static void pointer_leave(void *data, struct wl_pointer *pointer, uint32_t serial, struct wl_surface *surface) {
    (void)data;
    (void)pointer;
    (void)serial;
    (void)surface;
    client_say("pointer-leave");
}

// Motion prints nothing, so a pointer crossing a surface shows up only as its enter and leave
// lines.
static void pointer_motion(void *data, struct wl_pointer *pointer, uint32_t time, wl_fixed_t x, wl_fixed_t y) {
    (void)data;
    (void)pointer;
    (void)time;
    (void)x;
    (void)y;
}

static void pointer_button(void *data, struct wl_pointer *pointer, uint32_t serial, uint32_t time, uint32_t button,
                           uint32_t button_state) {
    (void)data;
    (void)pointer;
    (void)serial;
    (void)time;
    // Kernel button numbers again: pressing the left button prints "button 272 1".
    client_say("button %u %u", button, button_state);
}

static void pointer_axis(void *data, struct wl_pointer *pointer, uint32_t time, uint32_t axis, wl_fixed_t value) {
    (void)data;
    (void)pointer;
    (void)time;
    (void)axis;
    (void)value;
}

static void pointer_frame(void *data, struct wl_pointer *pointer) {
    (void)data;
    (void)pointer;
}

static void pointer_axis_source(void *data, struct wl_pointer *pointer, uint32_t source) {
    (void)data;
    (void)pointer;
    (void)source;
}

static void pointer_axis_stop(void *data, struct wl_pointer *pointer, uint32_t time, uint32_t axis) {
    (void)data;
    (void)pointer;
    (void)time;
    (void)axis;
}

static void pointer_axis_discrete(void *data, struct wl_pointer *pointer, uint32_t axis, int32_t discrete) {
    (void)data;
    (void)pointer;
    (void)axis;
    (void)discrete;
}

// Every event of a version 5 pointer has a handler, even where it does nothing, since an event
// without one would abort the client.
const struct wl_pointer_listener client_pointer_logger = {
    .enter = pointer_enter,
    .leave = pointer_leave,
    .motion = pointer_motion,
    .button = pointer_button,
    .axis = pointer_axis,
    .frame = pointer_frame,
    .axis_source = pointer_axis_source,
    .axis_stop = pointer_axis_stop,
    .axis_discrete = pointer_axis_discrete,
};
