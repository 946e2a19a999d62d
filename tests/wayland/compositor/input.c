// vs-test-input: keys and pointer actions through a virtual keyboard
// (virtual-keyboard-unstable-v1) and a virtual pointer
// (wlr-virtual-pointer-unstable-v1), as a user at the desk would make them.
//
//   vs-test-input ACTION...
//
// ACTIONs: "key:CODE" presses and releases an evdev key (30 is A);
// "move:X,Y,W,H" puts the pointer at X,Y of a W x H layout; "click" presses
// and releases the left button. Prints "sent N" once the compositor has had
// all N actions, then exits.
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon.h>

#include "client_common.h"

// The keymap of the default rules (as the compositor's own keyboards have), in a memfd.
static int keymap_fd(uint32_t *size) {
    // Each step runs only if the one before it gave a result, so a failure anywhere leaves text
    // NULL and the function returns -1. The caller owns a returned descriptor and must close it.
    // *size is written only once there is text, so it means nothing when the result is -1.
    struct xkb_context *context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    struct xkb_keymap *keymap = context ? xkb_keymap_new_from_names(context, NULL, XKB_KEYMAP_COMPILE_NO_FLAGS) : NULL;
    char *text = keymap ? xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : NULL;
    int fd = -1;
    // The size counts the terminating NUL, because the xkb_v1 keymap format is a NUL-terminated
    // string: text of 100 characters gives 101.
    if (text) {
        *size = (uint32_t)strlen(text) + 1;
        fd = memfd_create("vs-test-keymap", MFD_CLOEXEC);
        // A short write counts as failure too, so a truncated keymap is never handed to the
        // compositor.
        if (fd >= 0 && write(fd, text, *size) != (ssize_t)*size) {
            close(fd);
            fd = -1;
        }
    }
    // Both success and failure end here. free and the two unref functions accept NULL, so no
    // separate error path is needed.
    free(text);
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    return fd;
}

// Both devices start NULL, are created by the first action that needs them and are reused by later
// ones. A run of only key actions therefore never asks for a pointer.
static struct zwp_virtual_keyboard_v1 *keyboard;
static struct zwlr_virtual_pointer_v1 *pointer;

static bool make_keyboard(struct client *client) {
    if (keyboard) {
        return true;
    }
    if (!client->keyboard_manager || !client->seat) {
        fprintf(stderr, "vs-test-input: the display offers no zwp_virtual_keyboard_manager_v1 or wl_seat\n");
        return false;
    }
    uint32_t size = 0;
    int fd = keymap_fd(&size);
    if (fd < 0) {
        fprintf(stderr, "vs-test-input: no keymap\n");
        return false;
    }
    // The keymap must follow creation directly, since the protocol treats a key sent before any
    // keymap as an error.
    keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(client->keyboard_manager, client->seat);
    zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, size);
    // libwayland duplicates the descriptor when it queues the request, so this one can be closed
    // before anything is flushed.
    close(fd);
    return true;
}

static bool make_pointer(struct client *client) {
    if (pointer) {
        return true;
    }
    if (!client->pointer_manager) {
        fprintf(stderr, "vs-test-input: the display offers no zwlr_virtual_pointer_manager_v1\n");
        return false;
    }
    // The seat may be NULL here, as the protocol allows a virtual pointer without one; that is why
    // only the manager is checked above.
    pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(client->pointer_manager, client->seat);
    return true;
}

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: vs-test-input ACTION... (key:CODE, move:X,Y,W,H, click)\n");
        return 2;
    }
    struct client client = {0};
    client_connect(&client);
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Event times are in milliseconds: 5 s and 250000000 ns give 5250. The cast keeps the low 32
    // bits, so the value wraps.
    uint32_t time = (uint32_t)(now.tv_sec * 1000 + now.tv_nsec / 1000000);
    // Each action takes two timestamps, time for the press and time + 1 for the release, so
    // stepping by 2 keeps them increasing.
    for (int i = 1; i < argc; i++, time += 2) {
        const char *action = argv[i];
        unsigned code, x, y, width, height;
        char tail;
        // The trailing %c catches leftovers: "key:30" converts one item and matches, while
        // "key:30x" converts two and is refused.
        if (sscanf(action, "key:%u%c", &code, &tail) == 1 && code > 0 && code < 0x10000) {
            if (!make_keyboard(&client)) {
                return 1;
            }
            zwp_virtual_keyboard_v1_key(keyboard, time, code, WL_KEYBOARD_KEY_STATE_PRESSED);
            // x < width and y < height also rule out an empty layout, because no unsigned value is
            // below 0.
            zwp_virtual_keyboard_v1_key(keyboard, time + 1, code, WL_KEYBOARD_KEY_STATE_RELEASED);
        } else if (sscanf(action, "move:%u,%u,%u,%u%c", &x, &y, &width, &height, &tail) == 4 && x < width &&
                   y < height) {
            if (!make_pointer(&client)) {
                return 1;
            }
            zwlr_virtual_pointer_v1_motion_absolute(pointer, time, x, y, width, height);
            zwlr_virtual_pointer_v1_frame(pointer);
        } else if (strcmp(action, "click") == 0) {
            if (!make_pointer(&client)) {
                return 1;
            }
            // Press and release each get their own frame, which makes them two separate pointer
            // events rather than one group.
            zwlr_virtual_pointer_v1_button(pointer, time, BTN_LEFT, WL_POINTER_BUTTON_STATE_PRESSED);
            zwlr_virtual_pointer_v1_frame(pointer);
            zwlr_virtual_pointer_v1_button(pointer, time + 1, BTN_LEFT, WL_POINTER_BUTTON_STATE_RELEASED);
            zwlr_virtual_pointer_v1_frame(pointer);
        } else {
            fprintf(stderr, "vs-test-input: bad action %s\n", action);
            return 2;
        }
    }
    // Requests are only queued until now. The roundtrip flushes them and waits for the
    // compositor's answer, which comes after it has handled them in order, so "sent" must be
    // printed after this.
    if (wl_display_roundtrip(client.display) < 0) {
        fprintf(stderr, "vs-test-input: the display failed\n");
        return 1;
    }
    printf("sent %d\n", argc - 1);
    wl_display_disconnect(client.display);
    return 0;
}
