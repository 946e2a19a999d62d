// vs-test-overlay: a layer-shell surface over the whole first output, on the
// overlay layer with exclusive keyboard interactivity (as a screen saver's
// cover would be), logging its keys, for the compositor's test.
//
// Stdout: "configure W H", "mapped", "keyboard-enter", "keyboard-leave",
// "key CODE STATE", "synced", and at the end "error INTERFACE CODE" or
// "disconnected". Stdin: "sync", "quit".
#include <stdio.h>

#include "client_common.h"

// The overlay's colour (XRGB), which the screenshots look for.
static const uint32_t OVERLAY_COLOR = 0xf0f0f0;

static struct {
    struct client *client;
    struct wl_surface *surface;
    bool mapped;
} state;

static void layer_configure(void *data, struct zwlr_layer_surface_v1 *layer, uint32_t serial, uint32_t width,
                            uint32_t height) {
    (void)data;
    client_say("configure %u %u", width, height);
    zwlr_layer_surface_v1_ack_configure(layer, serial);
    if (state.mapped) {
        wl_surface_commit(state.surface);
        return;
    }
    wl_surface_attach(state.surface, client_buffer(state.client, (int)width, (int)height, OVERLAY_COLOR), 0, 0);
    wl_surface_damage(state.surface, 0, 0, (int)width, (int)height);
    wl_surface_commit(state.surface);
    state.mapped = true;
    client_say("mapped");
}

static void layer_closed(void *data, struct zwlr_layer_surface_v1 *layer) {
    (void)data;
    (void)layer;
    client_say("closed");
}

static const struct zwlr_layer_surface_v1_listener layer_listener = {
    .configure = layer_configure,
    .closed = layer_closed,
};

int main(void) {
    static struct client client;
    state.client = &client;
    client_connect(&client);
    if (!client.layer_shell || !client.seat || client.output_count == 0) {
        fprintf(stderr, "vs-test-overlay: the display offers no zwlr_layer_shell_v1, wl_seat or output\n");
        return 1;
    }
    wl_keyboard_add_listener(wl_seat_get_keyboard(client.seat), &client_keyboard_logger, NULL);
    state.surface = wl_compositor_create_surface(client.compositor);
    struct zwlr_layer_surface_v1 *layer = zwlr_layer_shell_v1_get_layer_surface(
        client.layer_shell, state.surface, client.outputs[0].output, ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "vs-test");
    zwlr_layer_surface_v1_add_listener(layer, &layer_listener, NULL);
    zwlr_layer_surface_v1_set_anchor(layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                                ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT |
                                                ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    zwlr_layer_surface_v1_set_exclusive_zone(layer, -1);
    zwlr_layer_surface_v1_set_keyboard_interactivity(layer, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE);
    wl_surface_commit(state.surface);
    return client_run(&client, client_plain_line);
}
