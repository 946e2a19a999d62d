// vs-test-lock-client: locks the session through ext-session-lock-v1 with one
// lock surface of one colour per output, for the compositor's test.
//
//   vs-test-lock-client [--defer] [--fault NAME]
//
// --defer draws only the first output's lock surface until the command "draw".
// --fault breaks the protocol one way (see FAULTS) to draw the compositor's error.
// Stdout: "configure OUTPUT W H", "committed OUTPUT", "locked MILLISECONDS"
// (from the lock request), "finished", "keyboard-enter OUTPUT", "key CODE STATE",
// "pointer-enter", "pointer-leave", "button CODE STATE",
// "synced", "unlocked", and at the end "error INTERFACE CODE" or "disconnected".
// Stdin: "draw", "sync", "unlock" (unlock_and_destroy, then a round trip),
// "destroy" (the lock object's destroy request), "quit".
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "client_common.h"

// The lock surfaces' colours (XRGB) by output, which the screenshots look for.
static const uint32_t LOCK_COLORS[] = {0x2060c0, 0x20a040, 0xc0a020};

// FAULT_NONE comes first and so is zero, which lets the zeroed static state start without a fault.
// One value is held at a time: if --fault is given twice, the later name wins.
enum fault {
    FAULT_NONE,
    FAULT_WRONG_SIZE,
    FAULT_COMMIT_BEFORE_ACK,
    FAULT_NULL_BUFFER,
    FAULT_BAD_SERIAL,
    FAULT_DUPLICATE_OUTPUT,
    FAULT_ROLE,
    FAULT_ALREADY_CONSTRUCTED,
    FAULT_UNLOCK_BEFORE_LOCKED,
    FAULT_DESTROY_AFTER_LOCKED,
};

// The names --fault accepts. main walks the table by its size, so a new row is accepted with no
// further change there, but its value still needs a place in the code that acts on it.
static const struct {
    const char *name;
    enum fault fault;
} FAULTS[] = {
    {"wrong-size", FAULT_WRONG_SIZE},
    {"commit-before-ack", FAULT_COMMIT_BEFORE_ACK},
    {"null-buffer", FAULT_NULL_BUFFER},
    {"bad-serial", FAULT_BAD_SERIAL},
    {"duplicate-output", FAULT_DUPLICATE_OUTPUT},
    {"role", FAULT_ROLE},
    {"already-constructed", FAULT_ALREADY_CONSTRUCTED},
    {"unlock-before-locked", FAULT_UNLOCK_BEFORE_LOCKED},
    {"destroy-after-locked", FAULT_DESTROY_AFTER_LOCKED},
};

// One output's slot. width and height hold the size from the latest configure; configured and
// drawn let draw commit one buffer, and not before a size is known.
struct lock_surface {
    struct client_output *output;
    struct wl_surface *surface;
    struct ext_session_lock_surface_v1 *lock_surface;
    int width, height;
    bool configured, drawn;
};

// Shared by all callbacks. lock is set back to NULL wherever the lock object is destroyed, so a
// non-NULL lock means that requests may still be sent on it.
static struct {
    struct ext_session_lock_v1 *lock;
    bool locked, defer;
    enum fault fault;
    struct timespec lock_time;
    struct lock_surface surfaces[CLIENT_MAX_OUTPUTS];
    struct wl_keyboard *keyboard;
    struct client *client;
} state;

// Returns quietly when the surface has no size yet or has its buffer already, so the "draw"
// command can go over every output, including the one that --defer drew at once.
static void draw(struct client *client, struct lock_surface *ls) {
    if (!ls->configured || ls->drawn) {
        return;
    }
    // One pixel too many is enough for the fault: a configure of 1920 by 1080 gets a buffer of
    // 1921 by 1080, which the protocol forbids.
    int width = ls->width + (state.fault == FAULT_WRONG_SIZE ? 1 : 0);
    // The 4 is the size of a uint32_t, so the three colours give 12 / 4 = 3 and a fourth output
    // (index 3) starts again at the first colour.
    struct wl_buffer *buffer =
        client_buffer(client, width, ls->height, LOCK_COLORS[ls->output->index % (sizeof(LOCK_COLORS) / 4)]);
    // Without the attach, the commit below asks to show a lock surface that has no buffer, which
    // is the null-buffer fault.
    if (state.fault != FAULT_NULL_BUFFER) {
        wl_surface_attach(ls->surface, buffer, 0, 0);
        wl_surface_damage(ls->surface, 0, 0, width, ls->height);
    }
    wl_surface_commit(ls->surface);
    ls->drawn = true;
    client_say("committed %d", ls->output->index);
}

// Stores the size and sets configured before either call to draw, which would return without
// drawing otherwise.
static void lock_surface_configure(void *data, struct ext_session_lock_surface_v1 *lock_surface, uint32_t serial,
                                   uint32_t width, uint32_t height) {
    struct lock_surface *ls = data;
    client_say("configure %d %u %u", ls->output->index, width, height);
    ls->width = (int)width;
    ls->height = (int)height;
    ls->configured = true;
    // Draws with the right size but leaves out the ack, so the commit is the sole mistake the
    // compositor sees.
    if (state.fault == FAULT_COMMIT_BEFORE_ACK) {
        draw(state.client, ls);
        return;
    }
    // The ack has to go out before the commit in draw. The bad-serial fault acks a number one
    // above the one received.
    ext_session_lock_surface_v1_ack_configure(lock_surface, state.fault == FAULT_BAD_SERIAL ? serial + 1 : serial);
    // With --defer the other outputs have acked by now and lack just their buffer, so the later
    // "draw" needs no new configure.
    if (!state.defer || ls->output->index == 0) {
        draw(state.client, ls);
    }
}

static const struct ext_session_lock_surface_v1_listener lock_surface_listener = {
    .configure = lock_surface_configure,
};

// Runs for the outputs known at the start and, as the output_added callback, for later ones. With
// no lock object there is nothing to make a lock surface from, so it does nothing then.
static void add_lock_surface(struct client *client, struct client_output *output) {
    if (!state.lock) {
        return;
    }
    // The output's index picks the slot, so it has to stay below CLIENT_MAX_OUTPUTS.
    // output_of_surface relies on the same numbering.
    struct lock_surface *ls = &state.surfaces[output->index];
    ls->output = output;
    ls->surface = wl_compositor_create_surface(client->compositor);
    // Makes the surface a toplevel first, so that the lock surface request below meets a surface
    // that already has a role. Without an xdg_wm_base the surface stays an ordinary one and no
    // fault is made.
    if (state.fault == FAULT_ROLE && client->wm_base) {
        xdg_surface_get_toplevel(xdg_wm_base_get_xdg_surface(client->wm_base, ls->surface));
    } else if (state.fault == FAULT_ALREADY_CONSTRUCTED) {
        // Commits a buffer before the surface becomes a lock surface. The size is of no matter
        // here, since having a buffer is the error.
        wl_surface_attach(ls->surface, client_buffer(client, 16, 16, LOCK_COLORS[0]), 0, 0);
        wl_surface_commit(ls->surface);
    }
    // No commit follows: the first one must wait until a configure has been acked, which
    // lock_surface_configure does.
    ls->lock_surface = ext_session_lock_v1_get_lock_surface(state.lock, ls->surface, output->output);
    // The slot goes along as the callback's data. It lies in static memory, so the pointer stays
    // good for the life of the process.
    ext_session_lock_surface_v1_add_listener(ls->lock_surface, &lock_surface_listener, ls);
    // Uses a fresh surface, so that the output is the one thing used twice and no role error gets
    // in the way.
    if (state.fault == FAULT_DUPLICATE_OUTPUT) {
        struct wl_surface *second = wl_compositor_create_surface(client->compositor);
        ext_session_lock_v1_get_lock_surface(state.lock, second, output->output);
    }
}

// The nanosecond part may be negative and the seconds make up for it: from 1.9 s to 2.1 s is 1000
// - 800 = 200 ms. `since` must come from the same monotonic clock.
static double elapsed_ms(const struct timespec *since) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)(now.tv_sec - since->tv_sec) * 1e3 + (double)(now.tv_nsec - since->tv_nsec) / 1e6;
}

static void lock_locked(void *data, struct ext_session_lock_v1 *lock) {
    (void)data;
    state.locked = true;
    client_say("locked %.2f", elapsed_ms(&state.lock_time));
    // Once locked, the protocol wants unlock_and_destroy in place of a plain destroy. Clearing
    // state.lock keeps later commands off the dead object.
    if (state.fault == FAULT_DESTROY_AFTER_LOCKED) {
        ext_session_lock_v1_destroy(lock);
        state.lock = NULL;
    }
}

// Reports and leaves state.lock set, so that the "destroy" command can still release the object.
static void lock_finished(void *data, struct ext_session_lock_v1 *lock) {
    (void)data;
    (void)lock;
    client_say("finished");
}

static const struct ext_session_lock_v1_listener lock_listener = {
    .locked = lock_locked,
    .finished = lock_finished,
};

// Unused slots hold NULL, so a NULL surface must not be compared as a match. It gives -1, as does
// a surface that is in no slot.
static int output_of_surface(struct wl_surface *surface) {
    for (int i = 0; i < CLIENT_MAX_OUTPUTS; i++) {
        if (state.surfaces[i].surface == surface && surface) {
            return i;
        }
    }
    return -1;
}

static void keyboard_enter(void *data, struct wl_keyboard *keyboard, uint32_t serial, struct wl_surface *surface,
                           struct wl_array *keys) {
    (void)data;
    (void)keyboard;
    (void)serial;
    (void)keys;
    client_say("keyboard-enter %d", output_of_surface(surface));
}

// Prints nothing, but has to exist: libwayland aborts when an event arrives for a listener entry
// that is NULL.
static void keyboard_leave(void *data, struct wl_keyboard *keyboard, uint32_t serial, struct wl_surface *surface) {
    (void)data;
    (void)keyboard;
    (void)serial;
    (void)surface;
}

static const struct wl_keyboard_listener keyboard_listener = {
    .keymap = client_keyboard_keymap,
    .enter = keyboard_enter,
    .leave = keyboard_leave,
    .key = client_keyboard_key,
    .modifiers = client_keyboard_modifiers,
    .repeat_info = client_keyboard_repeat_info,
};

// Returns false for "quit" alone. "unlock" and "destroy" need a live lock object and otherwise
// fall through to the message on stderr.
static bool on_line(struct client *client, const char *line) {
    if (strcmp(line, "draw") == 0) {
        for (int i = 0; i < client->output_count; i++) {
            draw(client, &state.surfaces[i]);
        }
    } else if (strcmp(line, "sync") == 0) {
        client_sync(client);
    } else if (strcmp(line, "unlock") == 0 && state.lock) {
        ext_session_lock_v1_unlock_and_destroy(state.lock);
        // Cleared before the round trip, which may run callbacks: add_lock_surface must not use
        // the destroyed object.
        state.lock = NULL;
        // "unlocked" is printed once the compositor has handled the request; if the connection
        // broke, a protocol error included, it is left out.
        if (wl_display_roundtrip(client->display) >= 0) {
            client_say("unlocked");
        }
    } else if (strcmp(line, "destroy") == 0 && state.lock) {
        ext_session_lock_v1_destroy(state.lock);
        state.lock = NULL;
        client_sync(client);
    } else if (strcmp(line, "quit") == 0) {
        return false;
    } else {
        fprintf(stderr, "vs-test-lock-client: unknown or untimely command: %s\n", line);
    }
    return true;
}

int main(int argc, char **argv) {
    for (int i = 1; i < argc; i++) {
        bool known = false;
        if (strcmp(argv[i], "--defer") == 0) {
            state.defer = known = true;
        } else if (strcmp(argv[i], "--fault") == 0 && i + 1 < argc) {
            // Moves on to the name. One that is not in the table leaves known false and ends in
            // the usage message with status 2, as does --fault without a name.
            i++;
            for (size_t f = 0; f < sizeof(FAULTS) / sizeof(FAULTS[0]); f++) {
                if (strcmp(argv[i], FAULTS[f].name) == 0) {
                    state.fault = FAULTS[f].fault;
                    known = true;
                }
            }
        }
        if (!known) {
            fprintf(stderr, "usage: vs-test-lock-client [--defer] [--fault NAME]\n");
            return 2;
        }
    }
    static struct client client;
    state.client = &client;
    client_connect(&client);
    if (!client.lock_manager) {
        fprintf(stderr, "vs-test-lock-client: the display offers no ext_session_lock_manager_v1\n");
        return 1;
    }
    if (client.seat) {
        state.keyboard = wl_seat_get_keyboard(client.seat);
        wl_keyboard_add_listener(state.keyboard, &keyboard_listener, NULL);
        wl_pointer_add_listener(wl_seat_get_pointer(client.seat), &client_pointer_logger, NULL);
    }
    // Taken just before the request, so that the time printed with "locked" covers the whole wait.
    clock_gettime(CLOCK_MONOTONIC, &state.lock_time);
    state.lock = ext_session_lock_manager_v1_lock(client.lock_manager);
    ext_session_lock_v1_add_listener(state.lock, &lock_listener, NULL);
    // No event has been read since the lock request, so the unlock goes out before "locked" can
    // have been seen. The loop below then makes no surfaces, as state.lock is NULL.
    if (state.fault == FAULT_UNLOCK_BEFORE_LOCKED) {
        ext_session_lock_v1_unlock_and_destroy(state.lock);
        state.lock = NULL;
    }
    // Does not wait for "locked", since a compositor may hold that event back until the lock
    // surfaces are drawn.
    for (int i = 0; i < client.output_count; i++) {
        add_lock_surface(&client, &client.outputs[i]);
    }
    client.output_added = add_lock_surface;
    return client_run(&client, on_line);
}
