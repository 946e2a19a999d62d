// vs-test-victim: an ordinary window that logs the keys it gets, for the
// compositor's test (while the session is locked it must get none).
//
// Stdout: "mapped" once its first buffer is committed, "keyboard-enter",
// "keyboard-leave", "key CODE STATE", "pointer-enter", "pointer-leave",
// "button CODE STATE", "synced", and at the end "error
// INTERFACE CODE" or "disconnected". Stdin: "sync", "quit".
#include <stdio.h>

#include "client_common.h"

static const int WIDTH = 240, HEIGHT = 160;
// The window's colour (XRGB), which a screenshot while locked must not show.
static const uint32_t VICTIM_COLOR = 0xe02020;

static struct {
    struct client *client;
    struct wl_surface *surface;
    bool mapped;
} state;

static void xdg_surface_configure(void *data, struct xdg_surface *xdg_surface, uint32_t serial) {
    (void)data;
    xdg_surface_ack_configure(xdg_surface, serial);
    if (state.mapped) {
        wl_surface_commit(state.surface);
        return;
    }
    wl_surface_attach(state.surface, client_buffer(state.client, WIDTH, HEIGHT, VICTIM_COLOR), 0, 0);
    wl_surface_damage(state.surface, 0, 0, WIDTH, HEIGHT);
    wl_surface_commit(state.surface);
    state.mapped = true;
    client_say("mapped");
}

static const struct xdg_surface_listener xdg_surface_listener = {.configure = xdg_surface_configure};

static void toplevel_configure(void *data, struct xdg_toplevel *toplevel, int32_t width, int32_t height,
                               struct wl_array *states) {
    (void)data;
    (void)toplevel;
    (void)width;
    (void)height;
    (void)states;
}

static void toplevel_close(void *data, struct xdg_toplevel *toplevel) {
    (void)data;
    (void)toplevel;
}

static const struct xdg_toplevel_listener toplevel_listener = {
    .configure = toplevel_configure,
    .close = toplevel_close,
};

int main(void) {
    static struct client client;
    state.client = &client;
    client_connect(&client);
    if (!client.wm_base || !client.seat) {
        fprintf(stderr, "vs-test-victim: the display offers no xdg_wm_base or wl_seat\n");
        return 1;
    }
    wl_keyboard_add_listener(wl_seat_get_keyboard(client.seat), &client_keyboard_logger, NULL);
    wl_pointer_add_listener(wl_seat_get_pointer(client.seat), &client_pointer_logger, NULL);
    state.surface = wl_compositor_create_surface(client.compositor);
    struct xdg_surface *xdg_surface = xdg_wm_base_get_xdg_surface(client.wm_base, state.surface);
    xdg_surface_add_listener(xdg_surface, &xdg_surface_listener, NULL);
    struct xdg_toplevel *toplevel = xdg_surface_get_toplevel(xdg_surface);
    xdg_toplevel_add_listener(toplevel, &toplevel_listener, NULL);
    xdg_toplevel_set_title(toplevel, "vs-test-victim");
    wl_surface_commit(state.surface);
    return client_run(&client, client_plain_line);
}
