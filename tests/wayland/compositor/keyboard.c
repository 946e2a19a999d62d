// vs-test-keyboard: presses and releases keys through a virtual keyboard
// (virtual-keyboard-unstable-v1), as a user at a keyboard would.
//
//   vs-test-keyboard KEYCODE...
//
// KEYCODEs are evdev codes (30 is A). Prints "sent N" once the compositor has
// had them all, then exits.
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <xkbcommon/xkbcommon.h>

#include "client_common.h"

// The keymap of the default rules (as the compositor's own keyboards have), in a memfd.
static int keymap_fd(uint32_t *size) {
    // Returns a descriptor the caller must close, or -1 if any step fails. Each ternary passes a
    // NULL along, so text is NULL whenever an earlier step failed.
    struct xkb_context *context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    struct xkb_keymap *keymap = context ? xkb_keymap_new_from_names(context, NULL, XKB_KEYMAP_COMPILE_NO_FLAGS) : NULL;
    char *text = keymap ? xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : NULL;
    int fd = -1;
    if (text) {
        *size = (uint32_t)strlen(text) + 1;
        fd = memfd_create("vs-test-keymap", MFD_CLOEXEC);
        // The count includes the NUL that the keymap format requires. Anything less than a full
        // write closes the memfd and reports failure.
        if (fd >= 0 && write(fd, text, *size) != (ssize_t)*size) {
            close(fd);
            fd = -1;
        }
    }
    free(text);
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    return fd;
}

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: vs-test-keyboard KEYCODE...\n");
        return 2;
    }
    struct client client = {0};
    client_connect(&client);
    // Both globals are needed to create the keyboard, so a missing one ends the run with status 1
    // before any request is made.
    if (!client.keyboard_manager || !client.seat) {
        fprintf(stderr, "vs-test-keyboard: the display offers no zwp_virtual_keyboard_manager_v1 or wl_seat\n");
        return 1;
    }
    uint32_t size = 0;
    int fd = keymap_fd(&size);
    if (fd < 0) {
        fprintf(stderr, "vs-test-keyboard: no keymap\n");
        return 1;
    }
    struct zwp_virtual_keyboard_v1 *keyboard =
        zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(client.keyboard_manager, client.seat);
    // This has to come before the first key request, which the protocol rejects without a keymap.
    // The queued request carries its own duplicate of fd, so closing it next is fine.
    zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, size);
    close(fd);
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint32_t time = (uint32_t)(now.tv_sec * 1000 + now.tv_nsec / 1000000);
    int sent = 0;
    for (int i = 1; i < argc; i++) {
        char *end;
        long code = strtol(argv[i], &end, 10);
        // *end refuses trailing text such as "30x". An empty argument parses as 0 and fails the
        // lower bound, and an overflowing number is clamped by strtol to a limit outside the
        // range.
        if (*end || code <= 0 || code > 0xffff) {
            fprintf(stderr, "vs-test-keyboard: bad key code %s\n", argv[i]);
            return 2;
        }
        zwp_virtual_keyboard_v1_key(keyboard, time, (uint32_t)code, WL_KEYBOARD_KEY_STATE_PRESSED);
        zwp_virtual_keyboard_v1_key(keyboard, time + 1, (uint32_t)code, WL_KEYBOARD_KEY_STATE_RELEASED);
        // Moves past both timestamps just used: with time 5250 the press has 5250, the release
        // 5251, and the next key starts at 5252.
        time += 2;
        sent++;
    }
    // Flushes the queued keys and waits until the compositor has processed them. The keyboard is
    // destroyed only after that.
    if (wl_display_roundtrip(client.display) < 0) {
        fprintf(stderr, "vs-test-keyboard: the display failed\n");
        return 1;
    }
    zwp_virtual_keyboard_v1_destroy(keyboard);
    // A second roundtrip lets the compositor handle the destroy request before the count is
    // printed and the connection closes.
    wl_display_roundtrip(client.display);
    printf("sent %d\n", sent);
    wl_display_disconnect(client.display);
    return 0;
}
