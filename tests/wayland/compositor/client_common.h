// What the compositor test's small clients share: the globals they bind, shm
// buffers of one colour, and a loop that serves the display and stdin lines.
#ifndef VS_TEST_CLIENT_COMMON_H
#define VS_TEST_CLIENT_COMMON_H

#include <stdbool.h>
#include <stdint.h>

#include <wayland-client.h>

#include "ext-session-lock-v1-client-protocol.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#define CLIENT_MAX_OUTPUTS 16

struct client;

struct client_output {
    struct wl_output *output;
    uint32_t name;
    int index;  // in the order the outputs were announced
};

struct client {
    struct wl_display *display;
    struct wl_registry *registry;
    struct wl_compositor *compositor;
    struct wl_shm *shm;
    struct wl_seat *seat;
    struct xdg_wm_base *wm_base;
    struct ext_session_lock_manager_v1 *lock_manager;
    struct zwp_virtual_keyboard_manager_v1 *keyboard_manager;
    struct zwlr_layer_shell_v1 *layer_shell;
    struct zwlr_virtual_pointer_manager_v1 *pointer_manager;
    struct client_output outputs[CLIENT_MAX_OUTPUTS];
    int output_count;
    // Called for an output announced after client_connect, when set.
    void (*output_added)(struct client *client, struct client_output *output);
    void *data;
};

// Connects to $WAYLAND_DISPLAY and binds the globals there; exits on failure.
void client_connect(struct client *client);

// A buffer of width x height pixels, all of one XRGB colour; NULL on failure.
struct wl_buffer *client_buffer(struct client *client, int width, int height, uint32_t color);

// Prints a line on stdout and flushes it.
void client_say(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Serves the display and calls on_line for each line read from stdin until
// on_line returns false (0 returned) or the display fails: then it prints
// "error INTERFACE CODE" for a protocol error ("error destroyed-object CODE"
// when the request that drew it destroyed the object), or "disconnected", and
// returns 1.
int client_run(struct client *client, bool (*on_line)(struct client *client, const char *line));

// Sends a round trip and prints "synced" when it is back.
void client_sync(struct client *client);

// The lines of a client that takes no commands of its own: "sync" (a round
// trip, then "synced") and "quit"; any other line is passed over.
bool client_plain_line(struct client *client, const char *line);

// A wl_keyboard listener that prints "keyboard-enter", "keyboard-leave" and
// "key CODE STATE".
extern const struct wl_keyboard_listener client_keyboard_logger;
// Its parts that a keyboard listener of a client's own may take: the keymap
// closed unread, "key CODE STATE", the modifiers and the repeat passed over.
void client_keyboard_keymap(void *data, struct wl_keyboard *keyboard, uint32_t format, int32_t fd, uint32_t size);
void client_keyboard_key(void *data, struct wl_keyboard *keyboard, uint32_t serial, uint32_t time, uint32_t key,
                         uint32_t key_state);
void client_keyboard_modifiers(void *data, struct wl_keyboard *keyboard, uint32_t serial, uint32_t depressed,
                               uint32_t latched, uint32_t locked, uint32_t group);
void client_keyboard_repeat_info(void *data, struct wl_keyboard *keyboard, int32_t rate, int32_t delay);

// A wl_pointer listener that prints "pointer-enter", "pointer-leave" and
// "button CODE STATE".
extern const struct wl_pointer_listener client_pointer_logger;

#endif
