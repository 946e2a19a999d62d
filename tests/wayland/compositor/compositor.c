// vs-test-compositor: a small wlroots compositor for the Wayland tests.
//
// No compositor that Debian 12 ships offers ext-session-lock-v1, so the
// session lock is tested against this one (see README.md for what it
// implements). It runs headless with the pixman renderer, so it needs no GPU,
// seat or root: a runtime folder of its own is enough.
//
//   vs-test-compositor [--socket NAME] [--output WxH@SCALE]... [--verbose]
//
// Outputs stand side by side in the order given (default one 1280x720@1).
// Stdout carries one line per event, for a test runner to wait on:
//   ready WAYLAND_DISPLAY=NAME   the socket is up and every output is on
//   output NAME X Y W H SCALE    an output was added (logical geometry)
//   lock                         a lock client took charge: the session is locked
//   locked                       that client was sent ext_session_lock_v1.locked
//   abandoned                    the lock client went away without unlocking
//   unlocked                     the session is unlocked
//   finished                     a lock request was refused
// Stdin takes commands, one a line:
//   add-output WxH@SCALE         add another output to the right of the others
// SIGTERM or SIGINT ends it.

#define _POSIX_C_SOURCE 200809L
#include <errno.h>
#include <signal.h>
#include <stdarg.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <wayland-server-core.h>
#include <xkbcommon/xkbcommon.h>

#include <wlr/backend.h>
#include <wlr/backend/headless.h>
#include <wlr/render/allocator.h>
#include <wlr/render/pixman.h>
#include <wlr/render/wlr_renderer.h>
#include <wlr/types/wlr_compositor.h>
#include <wlr/types/wlr_cursor.h>
#include <wlr/types/wlr_data_device.h>
#include <wlr/types/wlr_idle.h>
#include <wlr/types/wlr_idle_inhibit_v1.h>
#include <wlr/types/wlr_input_device.h>
#include <wlr/types/wlr_keyboard.h>
#include <wlr/types/wlr_layer_shell_v1.h>
#include <wlr/types/wlr_output.h>
#include <wlr/types/wlr_output_layout.h>
#include <wlr/types/wlr_pointer.h>
#include <wlr/types/wlr_scene.h>
#include <wlr/types/wlr_screencopy_v1.h>
#include <wlr/types/wlr_seat.h>
#include <wlr/types/wlr_virtual_keyboard_v1.h>
#include <wlr/types/wlr_virtual_pointer_v1.h>
#include <wlr/types/wlr_xdg_output_v1.h>
#include <wlr/types/wlr_xdg_shell.h>
#include <wlr/util/log.h>

#include "ext-session-lock-v1-server-protocol.h"

// Counts outputs over the whole run: config_count only ever grows, so once sixteen have been asked
// for, by --output or add-output together, add_output refuses the next one even if an earlier
// output has gone.
#define MAX_OUTPUT_CONFIGS 16
// The layer shell protocol numbers its layers 0 (background) to 3 (overlay). Those numbers index
// server.layers directly, so a layer value has to be checked against this bound before it is used.
#define LAYER_COUNT 4

// Where a toplevel appears on the layout: every one at the same place.
static const int TOPLEVEL_X = 40;
static const int TOPLEVEL_Y = 40;

// Fills each output's `background` rectangle, which shows wherever no layer surface or window
// covers the desktop.
static const float DESKTOP_COLOR[4] = {0.25f, 0.25f, 0.30f, 1.0f};
static const float LOCKED_COLOR[4] = {0.0f, 0.0f, 0.0f, 1.0f};

// What was asked of one output: its size in physical pixels and its scale. The logical size that
// clients are told is smaller when the scale is above 1: 1280x720 at scale 2 becomes 640x360.
struct output_config {
    int width, height;
    float scale;
};

// One instance lives on main's stack for the whole run. The handlers reach it through
// wl_container_of on the embedded listeners, through a pointer kept in their own object, or as the
// user data of a resource or event source, so it must stay in place until the display is
// destroyed.
struct server {
    struct wl_display *display;
    struct wlr_backend *backend;
    struct wlr_renderer *renderer;
    struct wlr_allocator *allocator;
    struct wlr_output_layout *layout;
    struct wlr_scene *scene;
    // The desktop (background, layers, windows) and, above it, what the lock shows;
    // exactly one of the two is enabled.
    struct wlr_scene_tree *desktop;
    struct wlr_scene_tree *layers[LAYER_COUNT];  // background, bottom, top, overlay
    struct wlr_scene_tree *toplevels;            // between bottom and top
    struct wlr_scene_tree *lock_tree;

    struct wlr_seat *seat;
    struct wlr_cursor *cursor;
    struct wlr_idle *idle;
    // Live idle inhibitors. Idle tracking is switched off when this goes from 0 to 1 and back on
    // when it returns to 0.
    int idle_inhibitors;

    struct wl_list outputs;    // output.link
    struct wl_list toplevels_list;  // toplevel.link, most recently focused first
    struct wl_list layer_surfaces;  // layer_surface.link
    struct wl_list keyboards;  // keyboard.link

    // Filled in order by add_output and read in the same order by server_handle_new_output, with
    // config_count as the writing end and outputs_seen as the reading end. This pairing is what
    // gives a new wlr_output the scale that was asked for it.
    struct output_config configs[MAX_OUTPUT_CONFIGS];
    int config_count;
    int outputs_seen;
    // Left edge for the next output, in logical pixels. It only grows, so removing an output
    // leaves a gap and the others keep their place.
    int next_output_x;

    // The session lock: `locked` holds from a lock request until unlock_and_destroy;
    // `lock` is the lock object in charge (NULL once its client went away).
    bool locked;
    struct session_lock *lock;

    struct wl_listener new_output;
    struct wl_listener new_input;
    struct wl_listener new_xdg_surface;
    struct wl_listener new_layer_surface;
    struct wl_listener new_virtual_keyboard;
    struct wl_listener new_virtual_pointer;
    struct wl_listener new_idle_inhibitor;
    struct wl_listener cursor_motion;
    struct wl_listener cursor_motion_absolute;
    struct wl_listener cursor_button;
    struct wl_listener cursor_axis;
    struct wl_listener cursor_frame;
};

// Created for an output that could be enabled, and freed by output_handle_destroy when wlroots
// destroys the wlr_output. It owns its two scene rectangles, one in each half of the scene.
struct output {
    struct wl_list link;
    struct server *server;
    struct wlr_output *wlr_output;
    struct wlr_scene_rect *background;  // in the desktop
    struct wlr_scene_rect *blank;       // in the lock tree: black where no lock surface is
    struct wl_listener frame;
    struct wl_listener destroy;
};

// A window from its creation to its destruction, mapped or not. Its link is in toplevels_list all
// that time, so the handlers may remove it without checking first.
struct toplevel {
    struct wl_list link;
    struct server *server;
    struct wlr_xdg_surface *xdg;
    struct wlr_scene_node *node;
    bool mapped;  // ours: false from the unmap signal on (wlroots' flag lags behind it)
    struct wl_listener map;
    struct wl_listener unmap;
    struct wl_listener destroy;
};

// A layer shell surface. `layer_index` is the scene tree its node hangs in now, which
// layer_surface_handle_commit compares with the layer the client last asked for.
struct layer_surface {
    struct wl_list link;
    struct server *server;
    struct wlr_layer_surface_v1 *layer;
    struct wlr_scene_node *node;
    uint32_t layer_index;
    // The size in the last configure. With sent_configure it lets layer_surface_arrange, which
    // runs on each commit, stay quiet while the size is unchanged.
    uint32_t sent_width, sent_height;
    bool sent_configure;
    bool mapped;
    struct wl_listener commit;
    struct wl_listener map;
    struct wl_listener unmap;
    struct wl_listener destroy;
};

struct keyboard {
    struct wl_list link;
    struct server *server;
    struct wlr_input_device *device;
    struct wl_listener key;
    struct wl_listener modifiers;
    struct wl_listener destroy;
};

// Exists only while it is server.lock: one is allocated just when no other is in charge, and
// session_lock_end clears the pointer before freeing it. A refused or ended lock's resource has
// NULL user data instead, which the request handlers take as the sign of an inert object.
struct session_lock {
    struct server *server;
    struct wl_resource *resource;
    // Set once, by check_locked. It decides which way out the client has: plain destroy before it
    // is set, unlock_and_destroy after.
    bool locked_sent;
    struct wl_list surfaces;  // lock_surface.link
};

// Ties together four things that can go away in any order: the lock, the protocol object, the
// wl_surface and the output. Each one's end has its own path that clears the matching pointer, and
// the struct itself is freed when the protocol object or the wl_surface goes, whichever is first.
struct lock_surface {
    struct wl_list link;        // in session_lock.surfaces while its lock is in charge
    struct session_lock *lock;  // NULL once the lock is gone: the object is then inert
    struct wl_resource *resource;
    struct wlr_surface *surface;
    struct wlr_output *output;
    struct wlr_scene_node *node;  // NULL until the first good commit
    uint32_t configure_serial;
    int configure_width, configure_height;
    bool acked;
    bool mapped;
    struct wl_listener surface_destroy;
    struct wl_listener output_destroy;
};

static void say(const char *format, ...) __attribute__((format(printf, 1, 2)));
static void say(const char *format, ...) {
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    putchar('\n');
    // Stdout is block buffered when it is a pipe. Without the flush a test runner waiting for a
    // line would not see it until the buffer filled.
    fflush(stdout);
}

// ---------------------------------------------------------------- focus

static bool is_lock_surface(struct wlr_surface *surface);

// Picks the mapped lock surface on the output under the pointer, or failing that the one created
// first. Returns NULL when no lock is in charge or none of its surfaces is mapped yet; refocus
// then leaves the keyboard with nobody.
static struct lock_surface *lock_surface_for_focus(struct server *server) {
    if (!server->lock) {
        return NULL;
    }
    struct wlr_output *under_pointer =
        wlr_output_layout_output_at(server->layout, server->cursor->x, server->cursor->y);
    struct lock_surface *first = NULL, *surface;
    // get_lock_surface inserts at the head of the list, so walking it in reverse goes from the
    // oldest surface to the newest, and `first` ends up as the oldest mapped one.
    wl_list_for_each_reverse(surface, &server->lock->surfaces, link) {
        if (!surface->mapped) {
            continue;
        }
        if (surface->output == under_pointer) {
            return surface;
        }
        if (!first) {
            first = surface;
        }
    }
    return first;
}

// The keyboard's target while unlocked: an exclusive layer surface in the overlay or top layer,
// else the mapped window focused most recently, else NULL. Exclusive surfaces in the bottom and
// background layers are not considered.
static struct wlr_surface *desktop_focus(struct server *server) {
    // An exclusive layer surface above the windows takes the keyboard, overlay first.
    for (int layer = ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY; layer >= ZWLR_LAYER_SHELL_V1_LAYER_TOP; layer--) {
        struct layer_surface *ls;
        wl_list_for_each(ls, &server->layer_surfaces, link) {
            if (ls->mapped && (int)ls->layer->current.layer == layer &&
                ls->layer->current.keyboard_interactive == ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE) {
                return ls->layer->surface;
            }
        }
    }
    struct toplevel *toplevel;
    // The list runs from the most recently focused window, so the first mapped entry is the right
    // one. Windows that are created but not mapped, or already unmapped, are stepped over here.
    wl_list_for_each(toplevel, &server->toplevels_list, link) {
        if (toplevel->mapped) {
            return toplevel->xdg->surface;
        }
    }
    return NULL;
}

// Gives the keyboard to whatever should have it now: while the session is
// locked a lock surface or nothing, otherwise the desktop's choice.
static void refocus(struct server *server) {
    struct wlr_surface *target = NULL;
    if (server->locked) {
        struct lock_surface *lock_surface = lock_surface_for_focus(server);
        target = lock_surface ? lock_surface->surface : NULL;
    } else {
        target = desktop_focus(server);
    }
    // The seat's own record is the only memory of who had the keyboard, so this function can be
    // called after any change. When the target is the same nothing is sent, and clients see no
    // needless leave and enter.
    struct wlr_surface *previous = server->seat->keyboard_state.focused_surface;
    if (previous == target) {
        return;
    }
    // Only an xdg toplevel has an activated state to drop. Layer surfaces and lock surfaces pass
    // straight through. The new target gets the same test below.
    if (previous && wlr_surface_is_xdg_surface(previous)) {
        struct wlr_xdg_surface *xdg = wlr_xdg_surface_from_wlr_surface(previous);
        if (xdg && xdg->role == WLR_XDG_SURFACE_ROLE_TOPLEVEL) {
            wlr_xdg_toplevel_set_activated(xdg, false);
        }
    }
    if (!target) {
        wlr_seat_keyboard_notify_clear_focus(server->seat);
        return;
    }
    if (wlr_surface_is_xdg_surface(target)) {
        struct wlr_xdg_surface *xdg = wlr_xdg_surface_from_wlr_surface(target);
        if (xdg && xdg->role == WLR_XDG_SURFACE_ROLE_TOPLEVEL) {
            wlr_xdg_toplevel_set_activated(xdg, true);
        }
    }
    // The enter event carries the keys held down and the modifiers of the keyboard used last.
    // Before any key or modifier event has chosen a keyboard for the seat there may be none, and
    // the enter then goes out with an empty key list.
    struct wlr_keyboard *keyboard = wlr_seat_get_keyboard(server->seat);
    if (keyboard) {
        wlr_seat_keyboard_notify_enter(server->seat, target, keyboard->keycodes, keyboard->num_keycodes,
                                       &keyboard->modifiers);
    } else {
        wlr_seat_keyboard_notify_enter(server->seat, target, NULL, 0, NULL);
    }
}

// The surface under the cursor, from the lock's scene while locked.
static struct wlr_surface *surface_at_cursor(struct server *server, double *sx, double *sy) {
    // Searching only the half of the scene that is showing keeps a window from being found while
    // locked, and a lock surface from being found while unlocked.
    struct wlr_scene_node *root = server->locked ? &server->lock_tree->node : &server->desktop->node;
    struct wlr_scene_node *node = wlr_scene_node_at(root, server->cursor->x, server->cursor->y, sx, sy);
    // The rectangles behind everything, `background` and `blank`, are scene nodes too but have no
    // surface. A pointer over one of them counts as over nothing.
    if (!node || node->type != WLR_SCENE_NODE_SURFACE) {
        return NULL;
    }
    struct wlr_surface *surface = wlr_scene_surface_from_node(node)->surface;
    // The root is tested, not the surface found, because a lock surface may have subsurfaces, and
    // those carry the subsurface role.
    if (server->locked && !is_lock_surface(wlr_surface_get_root_surface(surface))) {
        return NULL;
    }
    return surface;
}

// Brings the seat's pointer focus in line with what now lies under the cursor. It is needed after
// the scene changes as well as after motion, since a surface can appear or vanish beneath a
// pointer that stays still; such callers have no event time and pass 0.
static void update_pointer_focus(struct server *server, uint32_t time) {
    double sx = 0, sy = 0;
    struct wlr_surface *surface = surface_at_cursor(server, &sx, &sy);
    if (!surface) {
        wlr_seat_pointer_notify_clear_focus(server->seat);
        return;
    }
    // Enter comes first, because the motion that follows goes to whichever surface has the pointer
    // focus. The coordinates are local to the surface.
    wlr_seat_pointer_notify_enter(server->seat, surface, sx, sy);
    wlr_seat_pointer_notify_motion(server->seat, time, sx, sy);
}

// ---------------------------------------------------------------- session lock

static void set_locked_view(struct server *server, bool locked) {
    // Must come before the focus calls: refocus and surface_at_cursor both read this flag to
    // decide which half of the scene they may choose from.
    server->locked = locked;
    wlr_scene_node_set_enabled(&server->desktop->node, !locked);
    wlr_scene_node_set_enabled(&server->lock_tree->node, locked);
    refocus(server);
    // Ends the pointer focus of the view that was just hidden before looking for a surface in the
    // one now showing, so that no focus carries over between the two.
    wlr_seat_pointer_notify_clear_focus(server->seat);
    update_pointer_focus(server, 0);
}

// Sends `locked` once every output shows a lock surface of the lock in charge.
static void check_locked(struct server *server) {
    struct session_lock *lock = server->lock;
    // The event goes out at most once per lock, so callers may call this after anything that could
    // complete the cover.
    if (!lock || lock->locked_sent) {
        return;
    }
    struct output *output;
    // With two outputs, mapping a surface on the first leaves the second uncovered and returns
    // early; mapping the second one gets through. With no outputs the loop has nothing to object
    // to and `locked` is sent at once, which is why the lock request itself calls this function
    // too.
    wl_list_for_each(output, &server->outputs, link) {
        bool covered = false;
        struct lock_surface *surface;
        wl_list_for_each(surface, &lock->surfaces, link) {
            if (surface->output == output->wlr_output && surface->mapped) {
                covered = true;
                break;
            }
        }
        if (!covered) {
            return;
        }
    }
    // An output added after this point does not take the state back. It shows its black `blank`
    // rectangle until the client puts a lock surface there.
    lock->locked_sent = true;
    ext_session_lock_v1_send_locked(lock->resource);
    say("locked");
}

// Takes a lock surface off the screen and out of its lock, while the struct and the protocol
// object live on. Destroying the node uncovers the black `blank` rectangle of that output, not the
// desktop.
static void lock_surface_detach(struct lock_surface *surface) {
    // A NULL lock means this was done before. The link is then in no list, and a second
    // wl_list_remove would write through stale pointers.
    if (!surface->lock) {
        return;
    }
    wl_list_remove(&surface->link);
    surface->lock = NULL;
    surface->mapped = false;
    if (surface->node) {
        wlr_scene_node_destroy(surface->node);
        surface->node = NULL;
    }
}

// The lock object no longer has a say: its surfaces stop showing; the session
// stays locked unless `unlock` (the unlock_and_destroy request).
static void session_lock_end(struct session_lock *lock, bool unlock) {
    struct server *server = lock->server;
    struct lock_surface *surface, *next;
    // Detaching removes the current entry from the list, so the safe form of the loop is needed.
    // The lock_surface structs are not freed here: each goes with its own resource or wl_surface,
    // and by then its lock is NULL, so it never reaches the lock freed below.
    wl_list_for_each_safe(surface, next, &lock->surfaces, link) {
        lock_surface_detach(surface);
    }
    // Leaves the resource inert. When it is destroyed afterwards, lock_handle_resource_destroy
    // finds NULL and does not end the same lock a second time.
    wl_resource_set_user_data(lock->resource, NULL);
    if (server->lock == lock) {
        server->lock = NULL;
        if (unlock) {
            set_locked_view(server, false);
            say("unlocked");
        } else {
            // The lock surfaces are detached by now and server.lock is NULL, so this takes the
            // keyboard away from everybody. `locked` stays true and the desktop stays hidden until
            // a new lock takes over and unlocks.
            refocus(server);
            update_pointer_focus(server, 0);
            say("abandoned");
        }
    }
    free(lock);
}

static void lock_surface_handle_destroy_request(struct wl_client *client, struct wl_resource *resource) {
    (void)client;
    // The freeing is left to lock_surface_handle_resource_destroy, which also runs when the client
    // disconnects, so both ways out share one path.
    wl_resource_destroy(resource);
}

static void lock_surface_handle_ack_configure(struct wl_client *client, struct wl_resource *resource,
                                              uint32_t serial) {
    (void)client;
    struct lock_surface *surface = wl_resource_get_user_data(resource);
    if (!surface) {
        return;
    }
    // One configure is sent (the outputs keep their size): the ack must name it, once.
    if (serial != surface->configure_serial || surface->acked) {
        wl_resource_post_error(resource, EXT_SESSION_LOCK_SURFACE_V1_ERROR_INVALID_SERIAL,
                               "ack_configure of serial %u, which is not the last configure", serial);
        return;
    }
    surface->acked = true;
}

static const struct ext_session_lock_surface_v1_interface lock_surface_impl = {
    .destroy = lock_surface_handle_destroy_request,
    .ack_configure = lock_surface_handle_ack_configure,
};

// Called by wlroots on every commit of a wl_surface with the lock surface role. It checks the
// protocol's rules in turn and shows the surface on the first commit that keeps them all. Errors
// are posted on the lock surface object, because the codes belong to its interface.
static void lock_surface_role_commit(struct wlr_surface *wlr_surface) {
    struct lock_surface *surface = wlr_surface->role_data;
    // The role stays with a wl_surface for good, but role_data is cleared when its lock surface is
    // freed. Commits after that have nothing to check and no object to carry an error.
    if (!surface || !surface->resource) {
        return;
    }
    if (!surface->acked) {
        wl_resource_post_error(surface->resource, EXT_SESSION_LOCK_SURFACE_V1_ERROR_COMMIT_BEFORE_FIRST_ACK,
                               "lock surface committed before its first ack_configure");
        return;
    }
    if (!wlr_surface_has_buffer(wlr_surface)) {
        wl_resource_post_error(surface->resource, EXT_SESSION_LOCK_SURFACE_V1_ERROR_NULL_BUFFER,
                               "lock surface committed with a null buffer");
        return;
    }
    // Both sizes are logical. On a 1280x720 output at scale 2 the configure says 640x360, and a
    // 1280x720 buffer committed with buffer scale 2 matches it, while the same buffer at scale 1
    // does not.
    if (wlr_surface->current.width != surface->configure_width ||
        wlr_surface->current.height != surface->configure_height) {
        wl_resource_post_error(surface->resource, EXT_SESSION_LOCK_SURFACE_V1_ERROR_DIMENSIONS_MISMATCH,
                               "lock surface is %dx%d, configured %dx%d", wlr_surface->current.width,
                               wlr_surface->current.height, surface->configure_width, surface->configure_height);
        return;
    }
    // Later commits need nothing more than the checks above, since the scene node follows the
    // surface's contents by itself. A surface whose lock or output is gone is still held to the
    // rules but is not shown.
    if (!surface->lock || surface->mapped) {
        return;
    }
    struct server *server = surface->lock->server;
    struct wlr_box *box = wlr_output_layout_get_box(server->layout, surface->output);
    // The new node lands on top of its siblings in lock_tree, thus above the `blank` rectangles. A
    // tree is made, not a single surface node, so that the lock surface's subsurfaces show as
    // well.
    surface->node = wlr_scene_subsurface_tree_create(&server->lock_tree->node, wlr_surface);
    if (box) {
        wlr_scene_node_set_position(surface->node, box->x, box->y);
    }
    // Must be set before the calls below: check_locked and lock_surface_for_focus both skip
    // surfaces that are not mapped.
    surface->mapped = true;
    check_locked(server);
    refocus(server);
    update_pointer_focus(server, 0);
}

static const struct wlr_surface_role lock_surface_role = {
    .name = "ext_session_lock_surface_v1",
    .commit = lock_surface_role_commit,
};

static bool is_lock_surface(struct wlr_surface *surface) {
    // Compares the role's address, so it holds for any surface that was ever given this role,
    // including one whose lock surface object has since been destroyed.
    return surface && surface->role == &lock_surface_role;
}

// The common end of a lock surface, reached from its resource or from its wl_surface. The caller
// first clears the pointer to whichever of the two is being destroyed, so that only the one still
// alive is touched here.
static void lock_surface_free(struct lock_surface *surface) {
    struct session_lock *lock = surface->lock;
    // Read before detaching, which sets surface->lock to NULL. With no lock left the surface was
    // not showing, and the focus needs no update at the end.
    struct server *server = lock ? lock->server : NULL;
    lock_surface_detach(surface);
    wl_list_remove(&surface->surface_destroy.link);
    wl_list_remove(&surface->output_destroy.link);
    if (surface->surface) {
        // Clearing this stops the role's commit hook from reaching freed memory, and lets the
        // wl_surface be given to get_lock_surface again, which refuses one whose role_data is set.
        surface->surface->role_data = NULL;
    }
    if (surface->resource) {
        wl_resource_set_user_data(surface->resource, NULL);
    }
    free(surface);
    // Only after the surface has left the lock's list, so that the focus moves to another lock
    // surface or to nothing.
    if (server) {
        refocus(server);
        update_pointer_focus(server, 0);
    }
}

static void lock_surface_handle_resource_destroy(struct wl_resource *resource) {
    struct lock_surface *surface = wl_resource_get_user_data(resource);
    if (surface) {
        surface->resource = NULL;
        lock_surface_free(surface);
    }
}

static void lock_surface_handle_surface_destroy(struct wl_listener *listener, void *data) {
    (void)data;
    struct lock_surface *surface = wl_container_of(listener, surface, surface_destroy);
    surface->surface = NULL;
    if (surface->resource) {
        // The protocol object outlives its wl_surface here. With NULL user data its later
        // ack_configure and its destruction do nothing.
        wl_resource_set_user_data(surface->resource, NULL);
        surface->resource = NULL;
    }
    lock_surface_free(surface);
}

static void lock_surface_handle_output_destroy(struct wl_listener *listener, void *data) {
    (void)data;
    struct lock_surface *surface = wl_container_of(listener, surface, output_destroy);
    struct session_lock *lock = surface->lock;
    // The surface stays the client's but shows nowhere; the outputs left may now all be covered.
    lock_surface_detach(surface);
    wl_list_remove(&surface->output_destroy.link);
    // lock_surface_free removes this link again later. An initialised link, pointing to itself,
    // makes that second removal harmless.
    wl_list_init(&surface->output_destroy.link);
    surface->output = NULL;
    if (lock) {
        check_locked(lock->server);
    }
}

static void lock_handle_destroy(struct wl_client *client, struct wl_resource *resource) {
    (void)client;
    struct session_lock *lock = wl_resource_get_user_data(resource);
    // After `locked` the client must unlock explicitly. The error disconnects it, its lock
    // resource dies with it, and the session ends up abandoned but still locked. Before `locked`
    // the destroy is allowed and also goes through session_lock_end without unlocking: the desktop
    // stays hidden until another lock takes over.
    if (lock && lock->locked_sent) {
        wl_resource_post_error(resource, EXT_SESSION_LOCK_V1_ERROR_INVALID_DESTROY,
                               "destroy after locked: only unlock_and_destroy may end this lock");
        return;
    }
    wl_resource_destroy(resource);
}

static void lock_handle_unlock_and_destroy(struct wl_client *client, struct wl_resource *resource) {
    (void)client;
    struct session_lock *lock = wl_resource_get_user_data(resource);
    // A refused lock has NULL user data, so an attempt to unlock with it ends here as well.
    if (!lock || !lock->locked_sent) {
        wl_resource_post_error(resource, EXT_SESSION_LOCK_V1_ERROR_INVALID_UNLOCK,
                               "unlock_and_destroy before locked");
        return;
    }
    // Ending the lock first, with `unlock` true, empties the resource's user data. In the other
    // order the resource's destroy handler would end the lock as abandoned and free it before this
    // call.
    session_lock_end(lock, true);
    wl_resource_destroy(resource);
}

// Gives a wl_surface the lock surface role for one output and sends its only configure. The
// protocol object is created before any check, since the client has already used the new id. Its
// user data stays NULL until all checks pass, so destroying it on an error path frees nothing.
static void lock_handle_get_lock_surface(struct wl_client *client, struct wl_resource *resource, uint32_t id,
                                         struct wl_resource *surface_resource, struct wl_resource *output_resource) {
    struct session_lock *lock = wl_resource_get_user_data(resource);
    struct wlr_surface *wlr_surface = wlr_surface_from_resource(surface_resource);
    struct wlr_output *wlr_output = wlr_output_from_resource(output_resource);

    struct wl_resource *surface_res =
        wl_resource_create(client, &ext_session_lock_surface_v1_interface, wl_resource_get_version(resource), id);
    if (!surface_res) {
        wl_client_post_no_memory(client);
        return;
    }
    wl_resource_set_implementation(surface_res, &lock_surface_impl, NULL, lock_surface_handle_resource_destroy);
    if (!lock || !wlr_output) {
        return;  // a finished lock, or an output already gone: an inert object
    }

    struct lock_surface *other;
    // One lock surface per output and lock. A surface detached because its output went away has
    // left this list.
    wl_list_for_each(other, &lock->surfaces, link) {
        if (other->output == wlr_output) {
            wl_resource_post_error(resource, EXT_SESSION_LOCK_V1_ERROR_DUPLICATE_OUTPUT,
                                   "output %s already has a lock surface", wlr_output->name);
            return;
        }
    }
    // Having the lock surface role already is no obstacle: a role cannot be changed, but a
    // wl_surface whose lock surface object was destroyed may come back for a new one. The
    // role_data test that follows tells that case from one still in use.
    if (wlr_surface->role && wlr_surface->role != &lock_surface_role) {
        wl_resource_post_error(resource, EXT_SESSION_LOCK_V1_ERROR_ROLE, "wl_surface@%u already has the role %s",
                               wl_resource_get_id(surface_resource), wlr_surface->role->name);
        return;
    }
    if (wlr_surface->role_data) {
        wl_resource_post_error(resource, EXT_SESSION_LOCK_V1_ERROR_ROLE,
                               "wl_surface@%u is already a lock surface", wl_resource_get_id(surface_resource));
        return;
    }
    // Two cases: a buffer already committed, and one attached but waiting in the pending state for
    // its commit. Either would let contents exist before the size has been configured and
    // acknowledged.
    if (wlr_surface_has_buffer(wlr_surface) ||
        ((wlr_surface->pending.committed & WLR_SURFACE_STATE_BUFFER) && wlr_surface->pending.buffer)) {
        wl_resource_post_error(resource, EXT_SESSION_LOCK_V1_ERROR_ALREADY_CONSTRUCTED,
                               "wl_surface@%u has a buffer attached or committed",
                               wl_resource_get_id(surface_resource));
        return;
    }

    struct lock_surface *surface = calloc(1, sizeof(*surface));
    if (!surface) {
        wl_client_post_no_memory(client);
        return;
    }
    // From here role_data points to the struct, so it may be freed directly only when this call
    // fails. No listener or list refers to it yet at that point.
    if (!wlr_surface_set_role(wlr_surface, &lock_surface_role, surface, resource, EXT_SESSION_LOCK_V1_ERROR_ROLE)) {
        free(surface);
        return;
    }
    surface->lock = lock;
    surface->resource = surface_res;
    surface->surface = wlr_surface;
    surface->output = wlr_output;
    wl_list_insert(&lock->surfaces, &surface->link);
    wl_resource_set_user_data(surface_res, surface);
    // Both listeners are added only once nothing can fail any more, so lock_surface_free can
    // remove both without checking.
    surface->surface_destroy.notify = lock_surface_handle_surface_destroy;
    wl_signal_add(&wlr_surface->events.destroy, &surface->surface_destroy);
    surface->output_destroy.notify = lock_surface_handle_output_destroy;
    wl_signal_add(&wlr_output->events.destroy, &surface->output_destroy);

    // The logical size, after scale: 1920x1080 at scale 1.5 gives 1280x720. It is kept so that
    // lock_surface_role_commit can compare the client's commits with it.
    wlr_output_effective_resolution(wlr_output, &surface->configure_width, &surface->configure_height);
    surface->configure_serial = wl_display_next_serial(lock->server->display);
    ext_session_lock_surface_v1_send_configure(surface_res, surface->configure_serial,
                                               (uint32_t)surface->configure_width,
                                               (uint32_t)surface->configure_height);
}

static const struct ext_session_lock_v1_interface lock_impl = {
    .destroy = lock_handle_destroy,
    .get_lock_surface = lock_handle_get_lock_surface,
    .unlock_and_destroy = lock_handle_unlock_and_destroy,
};

static void lock_handle_resource_destroy(struct wl_resource *resource) {
    // Reached when the client disconnects, and after a plain destroy. NULL here means the lock was
    // refused or has already ended through unlock_and_destroy.
    struct session_lock *lock = wl_resource_get_user_data(resource);
    if (lock) {
        session_lock_end(lock, false);
    }
}

static void lock_manager_handle_destroy(struct wl_client *client, struct wl_resource *resource) {
    (void)client;
    wl_resource_destroy(resource);
}

// Puts a lock in charge, or refuses it. The session is hidden right here, before the client has
// made any surface, so from this moment each output shows black until a lock surface covers it.
static void lock_manager_handle_lock(struct wl_client *client, struct wl_resource *resource, uint32_t id) {
    struct server *server = wl_resource_get_user_data(resource);
    struct wl_resource *lock_res =
        wl_resource_create(client, &ext_session_lock_v1_interface, wl_resource_get_version(resource), id);
    if (!lock_res) {
        wl_client_post_no_memory(client);
        return;
    }
    // The user data is NULL for now. A refused lock keeps it that way, which makes its later
    // requests inert, or errors in the case of unlocking.
    wl_resource_set_implementation(lock_res, &lock_impl, NULL, lock_handle_resource_destroy);
    if (server->lock) {
        // Another client holds the lock: this one is refused.
        ext_session_lock_v1_send_finished(lock_res);
        say("finished");
        return;
    }
    struct session_lock *lock = calloc(1, sizeof(*lock));
    if (!lock) {
        wl_client_post_no_memory(client);
        return;
    }
    lock->server = server;
    lock->resource = lock_res;
    wl_list_init(&lock->surfaces);
    wl_resource_set_user_data(lock_res, lock);
    // A lock taken while the session is still locked (its last lock client went
    // away) takes over: it is the one that may unlock now.
    server->lock = lock;
    say("lock");
    set_locked_view(server, true);
    // Matters when there is no output at all: no lock surface commit would ever come to trigger
    // the check.
    check_locked(server);
}

static const struct ext_session_lock_manager_v1_interface lock_manager_impl = {
    .destroy = lock_manager_handle_destroy,
    .lock = lock_manager_handle_lock,
};

static void lock_manager_bind(struct wl_client *client, void *data, uint32_t version, uint32_t id) {
    struct wl_resource *resource = wl_resource_create(client, &ext_session_lock_manager_v1_interface, version, id);
    if (!resource) {
        wl_client_post_no_memory(client);
        return;
    }
    // The manager keeps the server as its user data and needs no destructor, because it owns
    // nothing. Locks made through it go on after it is destroyed.
    wl_resource_set_implementation(resource, &lock_manager_impl, data, NULL);
}

// ---------------------------------------------------------------- outputs

static void output_handle_frame(struct wl_listener *listener, void *data) {
    (void)data;
    struct output *output = wl_container_of(listener, output, frame);
    struct wlr_scene_output *scene_output = wlr_scene_get_scene_output(output->server->scene, output->wlr_output);
    if (!scene_output) {
        return;
    }
    // Draws the scene for this output and presents it. The frame callbacks below go out
    // afterwards, and they are what tells clients to draw their next frame.
    wlr_scene_output_commit(scene_output);
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    wlr_scene_output_send_frame_done(scene_output, &now);
}

static void output_handle_destroy(struct wl_listener *listener, void *data) {
    (void)data;
    struct output *output = wl_container_of(listener, output, destroy);
    struct server *server = output->server;
    wl_list_remove(&output->frame.link);
    wl_list_remove(&output->destroy.link);
    // The output must be off the list before check_locked runs. If it was the last one without a
    // lock surface, its removal completes the cover and `locked` is sent.
    wl_list_remove(&output->link);
    // The rectangles belong to the scene, not to the wlr_output, so they have to be destroyed by
    // hand or they would stay in the scene after the output is gone.
    wlr_scene_node_destroy(&output->background->node);
    wlr_scene_node_destroy(&output->blank->node);
    free(output);
    check_locked(server);
}

// Sets up an output that the headless backend announces, whether at start or from add-output:
// enables it, places it to the right of the others, gives it a rectangle in each half of the scene
// and reports it on stdout.
static void server_handle_new_output(struct wl_listener *listener, void *data) {
    struct server *server = wl_container_of(listener, server, new_output);
    struct wlr_output *wlr_output = data;
    struct output_config config = {1280, 720, 1};
    if (server->outputs_seen < server->config_count) {
        config = server->configs[server->outputs_seen];
    }
    // Counted before anything can fail, so that an output which cannot be enabled still uses up
    // its own config and the next one does not get the wrong scale.
    server->outputs_seen++;

    // The allocator and renderer have to be in place before the first commit, which needs a buffer
    // to enable the output.
    wlr_output_init_render(wlr_output, server->allocator, server->renderer);
    wlr_output_set_scale(wlr_output, config.scale);
    wlr_output_enable(wlr_output, true);
    if (!wlr_output_commit(wlr_output)) {
        fprintf(stderr, "vs-test-compositor: output %s cannot be enabled\n", wlr_output->name);
        return;
    }

    struct output *output = calloc(1, sizeof(*output));
    if (!output) {
        return;
    }
    output->server = server;
    output->wlr_output = wlr_output;
    output->frame.notify = output_handle_frame;
    wl_signal_add(&wlr_output->events.frame, &output->frame);
    output->destroy.notify = output_handle_destroy;
    wl_signal_add(&wlr_output->events.destroy, &output->destroy);
    // Inserted at the tail, so the list runs from left to right and its first entry is the oldest
    // output still there.
    wl_list_insert(server->outputs.prev, &output->link);

    int width, height;
    wlr_output_effective_resolution(wlr_output, &width, &height);
    int x = server->next_output_x;
    // The step is the logical width. After a 1280x720 output at scale 2 the next one starts at x =
    // 640, not 1280.
    server->next_output_x += width;
    // Outputs never move: the scene output is placed once, where the layout has it.
    wlr_output_layout_add(server->layout, wlr_output, x, 0);
    struct wlr_scene_output *scene_output = wlr_scene_output_create(server->scene, wlr_output);
    wlr_scene_output_set_position(scene_output, x, 0);

    output->background = wlr_scene_rect_create(&server->desktop->node, width, height, DESKTOP_COLOR);
    wlr_scene_node_set_position(&output->background->node, x, 0);
    // A new node starts on top of its siblings, and the layer and window trees were created long
    // before. Without lowering it, the background would cover them.
    wlr_scene_node_lower_to_bottom(&output->background->node);
    output->blank = wlr_scene_rect_create(&server->lock_tree->node, width, height, LOCKED_COLOR);
    wlr_scene_node_set_position(&output->blank->node, x, 0);
    // Keeps the black rectangle beneath any lock surface already showing when an output is added
    // to a locked session.
    wlr_scene_node_lower_to_bottom(&output->blank->node);
    say("output %s %d %d %d %d %g", wlr_output->name, x, 0, width, height, config.scale);
}

// Accepts WxH or WxH@SCALE and nothing after it. The config may be partly written even when false
// is returned, so callers use it only on true.
static bool parse_output(const char *text, struct output_config *config) {
    char tail;
    float scale = 1;
    // The trailing %c catches leftovers: `800x600@2` gives 3, while `800x600@2z` gives 4 and is
    // rejected below.
    int n = sscanf(text, "%dx%d@%f%c", &config->width, &config->height, &scale, &tail);
    // A count of 2 is right for `800x600`, but `800x600abc` and `800x600@` also stop there.
    // Scanning again without the scale part tells them apart: only the plain form still gives 2,
    // the others fill `tail` and give 3.
    if (n == 2 && sscanf(text, "%dx%d%c", &config->width, &config->height, &tail) != 2) {
        return false;
    }
    if (n != 2 && n != 3) {
        return false;
    }
    config->scale = scale;
    return config->width > 0 && config->height > 0 && config->width <= 8192 && config->height <= 8192 &&
           scale >= 1 && scale <= 4;
}

static bool add_output(struct server *server, struct output_config config) {
    if (server->config_count >= MAX_OUTPUT_CONFIGS) {
        return false;
    }
    // Stored before the output is created, since server_handle_new_output looks its scale up here
    // when the backend announces the output.
    server->configs[server->config_count++] = config;
    return wlr_headless_add_output(server->backend, (unsigned)config.width, (unsigned)config.height) != NULL;
}

// ---------------------------------------------------------------- windows and layers

static void toplevel_handle_map(struct wl_listener *listener, void *data) {
    (void)data;
    struct toplevel *toplevel = wl_container_of(listener, toplevel, map);
    // Mapping counts as being focused: the window moves to the front of the list and to the top of
    // the stack. Its `mapped` flag must be set before refocus, which would otherwise pass it over.
    wl_list_remove(&toplevel->link);
    wl_list_insert(&toplevel->server->toplevels_list, &toplevel->link);
    wlr_scene_node_raise_to_top(toplevel->node);
    toplevel->mapped = true;
    refocus(toplevel->server);
}

static void toplevel_handle_unmap(struct wl_listener *listener, void *data) {
    (void)data;
    struct toplevel *toplevel = wl_container_of(listener, toplevel, unmap);
    toplevel->mapped = false;
    // No configure for a surface on its way out (deactivating it would send one).
    if (toplevel->server->seat->keyboard_state.focused_surface == toplevel->xdg->surface) {
        // With the focus cleared, refocus finds no previous surface and so has nothing to
        // deactivate. It then gives the keyboard to the next window in the list, if there is one.
        wlr_seat_keyboard_notify_clear_focus(toplevel->server->seat);
    }
    refocus(toplevel->server);
}

static void toplevel_handle_destroy(struct wl_listener *listener, void *data) {
    (void)data;
    struct toplevel *toplevel = wl_container_of(listener, toplevel, destroy);
    struct server *server = toplevel->server;
    wl_list_remove(&toplevel->link);
    wl_list_remove(&toplevel->map.link);
    wl_list_remove(&toplevel->unmap.link);
    wl_list_remove(&toplevel->destroy.link);
    // The scene node is not destroyed here: wlroots removes a node made by
    // wlr_scene_xdg_surface_create together with its xdg_surface.
    free(toplevel);
    refocus(server);
}

static void server_handle_new_xdg_surface(struct wl_listener *listener, void *data) {
    struct server *server = wl_container_of(listener, server, new_xdg_surface);
    struct wlr_xdg_surface *xdg = data;
    if (xdg->role == WLR_XDG_SURFACE_ROLE_POPUP) {
        // A popup's node is made a child of its parent's node, found through xdg->data, and so
        // moves and is hidden with it. Its own node is stored the same way, which lets a popup be
        // the parent of another one.
        struct wlr_xdg_surface *parent = wlr_xdg_surface_from_wlr_surface(xdg->popup->parent);
        if (parent && parent->data) {
            xdg->data = wlr_scene_xdg_surface_create(parent->data, xdg);
        }
        return;
    }
    if (xdg->role != WLR_XDG_SURFACE_ROLE_TOPLEVEL) {
        return;
    }
    struct toplevel *toplevel = calloc(1, sizeof(*toplevel));
    if (!toplevel) {
        return;
    }
    toplevel->server = server;
    toplevel->xdg = xdg;
    toplevel->node = wlr_scene_xdg_surface_create(&server->toplevels->node, xdg);
    wlr_scene_node_set_position(toplevel->node, TOPLEVEL_X, TOPLEVEL_Y);
    // Read by the popup branch above when this window opens a menu.
    xdg->data = toplevel->node;
    // At the tail, because a window that is not mapped yet should not come before those in use.
    // toplevel_handle_map brings it to the front.
    wl_list_insert(server->toplevels_list.prev, &toplevel->link);
    toplevel->map.notify = toplevel_handle_map;
    wl_signal_add(&xdg->events.map, &toplevel->map);
    toplevel->unmap.notify = toplevel_handle_unmap;
    wl_signal_add(&xdg->events.unmap, &toplevel->unmap);
    toplevel->destroy.notify = toplevel_handle_destroy;
    wl_signal_add(&xdg->events.destroy, &toplevel->destroy);
}

// Places a layer surface on its output by its anchors, size and margins.
static void layer_surface_arrange(struct layer_surface *ls) {
    struct wlr_layer_surface_v1 *layer = ls->layer;
    struct wlr_box *box = wlr_output_layout_get_box(ls->server->layout, layer->output);
    // The layout has no box for an output that has been removed from it, and then there is nothing
    // to place the surface on.
    if (!box) {
        return;
    }
    const struct wlr_layer_surface_v1_state *state = &layer->current;
    uint32_t anchor = state->anchor;
    bool left = anchor & ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT, right = anchor & ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT;
    bool top = anchor & ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP, bottom = anchor & ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM;
    // A desired size of 0 leaves the choice to the compositor: the output's size less the margins.
    // For a bar with desired size 0x32 and left and right margins of 10 on a 1280x720 output, that
    // gives 1260x32.
    int width = state->desired_width ? (int)state->desired_width
                                     : box->width - (int)state->margin.left - (int)state->margin.right;
    int height = state->desired_height ? (int)state->desired_height
                                       : box->height - (int)state->margin.top - (int)state->margin.bottom;
    // Centred unless exactly one of the two opposite edges is anchored. On an output at x = 640
    // and 1280 wide, the 1260 wide bar anchored to both sides gets 640 + 10 = 650; a surface 200
    // wide anchored right only, with a margin of 8, gets 640 + 1280 - 200 - 8 = 1712.
    int x = box->x + (box->width - width) / 2;
    if (left && !right) {
        x = box->x + (int)state->margin.left;
    } else if (right && !left) {
        x = box->x + box->width - width - (int)state->margin.right;
    }
    int y = box->y + (box->height - height) / 2;
    if (top && !bottom) {
        y = box->y + (int)state->margin.top;
    } else if (bottom && !top) {
        y = box->y + box->height - height - (int)state->margin.bottom;
    }
    wlr_scene_node_set_position(ls->node, x, y);
    // Clients answer a configure with a commit, and each commit comes back here. Sending one only
    // when the size differs from the last keeps the two from driving each other in an endless
    // loop.
    if (!ls->sent_configure || ls->sent_width != (uint32_t)width || ls->sent_height != (uint32_t)height) {
        ls->sent_configure = true;
        ls->sent_width = (uint32_t)width;
        ls->sent_height = (uint32_t)height;
        wlr_layer_surface_v1_configure(layer, (uint32_t)width, (uint32_t)height);
    }
}

static void layer_surface_handle_commit(struct wl_listener *listener, void *data) {
    (void)data;
    struct layer_surface *ls = wl_container_of(listener, ls, commit);
    struct server *server = ls->server;
    uint32_t layer = ls->layer->current.layer;
    // A client may move its surface to another layer after creating it. The node then has to
    // change trees, since the tree is what sets the stacking order.
    if (layer != ls->layer_index && layer < LAYER_COUNT) {
        ls->layer_index = layer;
        wlr_scene_node_reparent(ls->node, &server->layers[layer]->node);
    }
    layer_surface_arrange(ls);
    // A commit can also change the layer or the keyboard interactivity, and desktop_focus depends
    // on both.
    refocus(server);
}

static void layer_surface_handle_map(struct wl_listener *listener, void *data) {
    (void)data;
    struct layer_surface *ls = wl_container_of(listener, ls, map);
    ls->mapped = true;
    // The node has been disabled since it was created. Enabling it here, and disabling it on
    // unmap, ties what is shown to the mapped state.
    wlr_scene_node_set_enabled(ls->node, true);
    refocus(ls->server);
}

static void layer_surface_handle_unmap(struct wl_listener *listener, void *data) {
    (void)data;
    struct layer_surface *ls = wl_container_of(listener, ls, unmap);
    ls->mapped = false;
    wlr_scene_node_set_enabled(ls->node, false);
    refocus(ls->server);
}

static void layer_surface_handle_destroy(struct wl_listener *listener, void *data) {
    (void)data;
    struct layer_surface *ls = wl_container_of(listener, ls, destroy);
    struct server *server = ls->server;
    // refocus at the end walks this list, so the entry has to be gone and the struct freed before
    // it is called.
    wl_list_remove(&ls->link);
    wl_list_remove(&ls->commit.link);
    wl_list_remove(&ls->map.link);
    wl_list_remove(&ls->unmap.link);
    wl_list_remove(&ls->destroy.link);
    free(ls);
    refocus(server);
}

static void server_handle_new_layer_surface(struct wl_listener *listener, void *data) {
    struct server *server = wl_container_of(listener, server, new_layer_surface);
    struct wlr_layer_surface_v1 *layer = data;
    // The client may leave the output open. The compositor must then choose one: the output under
    // the pointer, or the oldest if the pointer is over none. With no output at all the surface is
    // closed.
    if (!layer->output) {
        if (wl_list_empty(&server->outputs)) {
            wlr_layer_surface_v1_destroy(layer);
            return;
        }
        struct wlr_output *under_pointer =
            wlr_output_layout_output_at(server->layout, server->cursor->x, server->cursor->y);
        struct output *first = wl_container_of(server->outputs.next, first, link);
        layer->output = under_pointer ? under_pointer : first->wlr_output;
    }
    struct layer_surface *ls = calloc(1, sizeof(*ls));
    if (!ls) {
        wlr_layer_surface_v1_destroy(layer);
        return;
    }
    ls->server = server;
    ls->layer = layer;
    // Read from the pending state, while later changes of layer are picked up from the current
    // state in layer_surface_handle_commit. A value out of range falls back to the background, as
    // it indexes an array.
    ls->layer_index = layer->pending.layer < LAYER_COUNT ? layer->pending.layer : 0;
    ls->node = wlr_scene_subsurface_tree_create(&server->layers[ls->layer_index]->node, layer->surface);
    wlr_scene_node_set_enabled(ls->node, false);
    wl_list_insert(&server->layer_surfaces, &ls->link);
    ls->commit.notify = layer_surface_handle_commit;
    wl_signal_add(&layer->surface->events.commit, &ls->commit);
    ls->map.notify = layer_surface_handle_map;
    wl_signal_add(&layer->events.map, &ls->map);
    ls->unmap.notify = layer_surface_handle_unmap;
    wl_signal_add(&layer->events.unmap, &ls->unmap);
    ls->destroy.notify = layer_surface_handle_destroy;
    wl_signal_add(&layer->events.destroy, &ls->destroy);
    // The surface's first commit made it: that commit's configure is due now.
    layer_surface_arrange(ls);
}

// ---------------------------------------------------------------- input

static void keyboard_handle_key(struct wl_listener *listener, void *data) {
    struct keyboard *keyboard = wl_container_of(listener, keyboard, key);
    struct server *server = keyboard->server;
    struct wlr_event_keyboard_key *event = data;
    wlr_idle_notify_activity(server->idle, server->seat);
    // The seat has one current keyboard at a time, and clients get that one's keymap. Switching on
    // each key lets several virtual keyboards with different keymaps share the seat.
    wlr_seat_set_keyboard(server->seat, keyboard->device);
    // While locked, only a lock surface ever has the focus; keys never go elsewhere.
    struct wlr_surface *focused = server->seat->keyboard_state.focused_surface;
    if (server->locked && !is_lock_surface(focused)) {
        return;
    }
    wlr_seat_keyboard_notify_key(server->seat, event->time_msec, event->keycode, event->state);
}

static void keyboard_handle_modifiers(struct wl_listener *listener, void *data) {
    (void)data;
    struct keyboard *keyboard = wl_container_of(listener, keyboard, modifiers);
    // The modifiers sent next belong to this device, so it has to become the seat's keyboard
    // first, just as for a key.
    wlr_seat_set_keyboard(keyboard->server->seat, keyboard->device);
    wlr_seat_keyboard_notify_modifiers(keyboard->server->seat, &keyboard->device->keyboard->modifiers);
}

static void keyboard_handle_destroy(struct wl_listener *listener, void *data) {
    (void)data;
    struct keyboard *keyboard = wl_container_of(listener, keyboard, destroy);
    wl_list_remove(&keyboard->link);
    wl_list_remove(&keyboard->key.link);
    wl_list_remove(&keyboard->modifiers.link);
    wl_list_remove(&keyboard->destroy.link);
    free(keyboard);
}

// Shared by the backend's keyboards and the virtual ones. The struct is tied to the device:
// keyboard_handle_destroy unhooks and frees it when the device goes.
static void add_keyboard(struct server *server, struct wlr_input_device *device) {
    struct keyboard *keyboard = calloc(1, sizeof(*keyboard));
    if (!keyboard) {
        return;
    }
    keyboard->server = server;
    keyboard->device = device;
    keyboard->key.notify = keyboard_handle_key;
    wl_signal_add(&device->keyboard->events.key, &keyboard->key);
    keyboard->modifiers.notify = keyboard_handle_modifiers;
    wl_signal_add(&device->keyboard->events.modifiers, &keyboard->modifiers);
    keyboard->destroy.notify = keyboard_handle_destroy;
    wl_signal_add(&device->events.destroy, &keyboard->destroy);
    wl_list_insert(&server->keyboards, &keyboard->link);
}

static void server_handle_new_input(struct wl_listener *listener, void *data) {
    struct server *server = wl_container_of(listener, server, new_input);
    struct wlr_input_device *device = data;
    if (device->type == WLR_INPUT_DEVICE_KEYBOARD) {
        struct xkb_context *context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        // NULL names ask xkbcommon for its default layout. The keyboard takes its own reference to
        // the keymap, so both references made here are dropped right after.
        struct xkb_keymap *keymap = xkb_keymap_new_from_names(context, NULL, XKB_KEYMAP_COMPILE_NO_FLAGS);
        wlr_keyboard_set_keymap(device->keyboard, keymap);
        xkb_keymap_unref(keymap);
        xkb_context_unref(context);
        add_keyboard(server, device);
    } else if (device->type == WLR_INPUT_DEVICE_POINTER) {
        wlr_cursor_attach_input_device(server->cursor, device);
    }
}

static void server_handle_new_virtual_keyboard(struct wl_listener *listener, void *data) {
    struct server *server = wl_container_of(listener, server, new_virtual_keyboard);
    struct wlr_virtual_keyboard_v1 *virtual_keyboard = data;
    // Its keymap comes from its client.
    add_keyboard(server, &virtual_keyboard->input_device);
}

static void server_handle_new_virtual_pointer(struct wl_listener *listener, void *data) {
    struct server *server = wl_container_of(listener, server, new_virtual_pointer);
    struct wlr_virtual_pointer_v1_new_pointer_event *event = data;
    wlr_cursor_attach_input_device(server->cursor, &event->new_pointer->input_device);
    // Absolute positions from such a pointer are then measured across that output alone. Without
    // the mapping they span the whole layout, so 0.5 would be the middle of all the outputs
    // together.
    if (event->suggested_output) {
        wlr_cursor_map_input_to_output(server->cursor, &event->new_pointer->input_device, event->suggested_output);
    }
}

static void cursor_moved(struct server *server, uint32_t time) {
    wlr_idle_notify_activity(server->idle, server->seat);
    update_pointer_focus(server, time);
    // While unlocked the keyboard does not follow the pointer; there a click is needed, see
    // cursor_handle_button.
    if (server->locked) {
        refocus(server);  // the lock surface under the pointer has the keyboard
    }
}

static void cursor_handle_motion(struct wl_listener *listener, void *data) {
    struct server *server = wl_container_of(listener, server, cursor_motion);
    struct wlr_event_pointer_motion *event = data;
    // wlr_cursor keeps the position inside the layout. The position must be updated before
    // cursor_moved, which looks up the surface at the cursor's new place.
    wlr_cursor_move(server->cursor, event->device, event->delta_x, event->delta_y);
    cursor_moved(server, event->time_msec);
}

static void cursor_handle_motion_absolute(struct wl_listener *listener, void *data) {
    struct server *server = wl_container_of(listener, server, cursor_motion_absolute);
    struct wlr_event_pointer_motion_absolute *event = data;
    wlr_cursor_warp_absolute(server->cursor, event->device, event->x, event->y);
    cursor_moved(server, event->time_msec);
}

static void cursor_handle_button(struct wl_listener *listener, void *data) {
    struct server *server = wl_container_of(listener, server, cursor_button);
    struct wlr_event_pointer_button *event = data;
    wlr_idle_notify_activity(server->idle, server->seat);
    // The scene may have changed since the last motion, for example by a window mapping under a
    // still pointer. Refreshing the focus first sends the button to what is under the cursor now.
    update_pointer_focus(server, event->time_msec);
    if (server->seat->pointer_state.focused_surface) {
        wlr_seat_pointer_notify_button(server->seat, event->time_msec, event->button, event->state);
    }
    // Past this point only presses on the unlocked desktop count. While locked, the keyboard's
    // place depends on the pointer's output and not on clicks.
    if (event->state != WLR_BUTTON_PRESSED || server->locked) {
        return;
    }
    // A click on a window raises it and gives it the keyboard.
    double sx, sy;
    struct wlr_surface *surface = surface_at_cursor(server, &sx, &sy);
    // A click may land on a subsurface, whereas the list holds the windows' main surfaces. Over
    // the bare desktop `root` is NULL and matches no window.
    struct wlr_surface *root = surface ? wlr_surface_get_root_surface(surface) : NULL;
    struct toplevel *toplevel;
    wl_list_for_each(toplevel, &server->toplevels_list, link) {
        if (toplevel->xdg->surface == root) {
            // Changing the list inside the loop is allowed only because the loop is left right
            // after it.
            wl_list_remove(&toplevel->link);
            wl_list_insert(&server->toplevels_list, &toplevel->link);
            wlr_scene_node_raise_to_top(toplevel->node);
            // The window is now first in the list, but an exclusive layer surface above the
            // windows still keeps the keyboard.
            refocus(server);
            break;
        }
    }
}

static void cursor_handle_axis(struct wl_listener *listener, void *data) {
    struct server *server = wl_container_of(listener, server, cursor_axis);
    struct wlr_event_pointer_axis *event = data;
    wlr_idle_notify_activity(server->idle, server->seat);
    if (server->seat->pointer_state.focused_surface) {
        wlr_seat_pointer_notify_axis(server->seat, event->time_msec, event->orientation, event->delta,
                                     event->delta_discrete, event->source);
    }
}

static void cursor_handle_frame(struct wl_listener *listener, void *data) {
    (void)data;
    struct server *server = wl_container_of(listener, server, cursor_frame);
    // Ends a group of pointer events. Clients hold back motion, button and axis events until this
    // comes and then treat them as one.
    wlr_seat_pointer_notify_frame(server->seat);
}

// One per idle inhibitor object, there only to notice its destruction. It counts from creation,
// whether or not the surface it was made for is visible.
struct idle_inhibitor {
    struct server *server;
    struct wl_listener destroy;
};

static void idle_inhibitor_handle_destroy(struct wl_listener *listener, void *data) {
    (void)data;
    struct idle_inhibitor *inhibitor = wl_container_of(listener, inhibitor, destroy);
    struct server *server = inhibitor->server;
    wl_list_remove(&inhibitor->destroy.link);
    free(inhibitor);
    // With two inhibitors, the first to go brings the count from 2 to 1 and idling stays off; the
    // second brings it to 0 and idling is allowed again.
    if (--server->idle_inhibitors == 0) {
        wlr_idle_set_enabled(server->idle, server->seat, true);
    }
}

static void server_handle_new_idle_inhibitor(struct wl_listener *listener, void *data) {
    struct server *server = wl_container_of(listener, server, new_idle_inhibitor);
    struct wlr_idle_inhibitor_v1 *wlr_inhibitor = data;
    struct idle_inhibitor *inhibitor = calloc(1, sizeof(*inhibitor));
    if (!inhibitor) {
        // Returning before the count is raised keeps it right: this inhibitor has no destroy
        // listener that would lower it again.
        return;
    }
    inhibitor->server = server;
    inhibitor->destroy.notify = idle_inhibitor_handle_destroy;
    wl_signal_add(&wlr_inhibitor->events.destroy, &inhibitor->destroy);
    if (server->idle_inhibitors++ == 0) {
        wlr_idle_set_enabled(server->idle, server->seat, false);
    }
}

// ---------------------------------------------------------------- control

static int handle_stdin(int fd, uint32_t mask, void *data) {
    struct server *server = data;
    static char buffer[512];
    static size_t used;
    if (mask & (WL_EVENT_HANGUP | WL_EVENT_ERROR)) {
        return 0;
    }
    // One byte is held back for the terminator written below, which strchr and strlen rely on.
    ssize_t n = read(fd, buffer + used, sizeof(buffer) - 1 - used);
    if (n <= 0) {
        return 0;
    }
    used += (size_t)n;
    buffer[used] = '\0';
    char *line = buffer, *end;
    while ((end = strchr(line, '\n'))) {
        *end = '\0';
        struct output_config config;
        if (strncmp(line, "add-output ", 11) == 0 && parse_output(line + 11, &config)) {
            if (!add_output(server, config)) {
                fprintf(stderr, "vs-test-compositor: cannot add output %s\n", line + 11);
            }
        } else if (*line) {
            fprintf(stderr, "vs-test-compositor: unknown command: %s\n", line);
        }
        line = end + 1;
    }
    // What is left after the last newline is an unfinished line. It moves to the front of the
    // buffer for the next read to add to; the two ranges may overlap, hence memmove.
    used = strlen(line);
    memmove(buffer, line, used);
    // A full buffer with no newline could never make progress, as the next read would have room
    // for 0 bytes.
    if (used == sizeof(buffer) - 1) {
        used = 0;  // a line longer than any command: dropped
    }
    return 0;
}

static int handle_signal(int signal_number, void *data) {
    (void)signal_number;
    // The event loop delivers signals as ordinary events, not in signal context, so this call is
    // allowed here. It makes wl_display_run return, and main then cleans up.
    wl_display_terminate(data);
    return 0;
}

static void usage(FILE *to) {
    fprintf(to, "usage: vs-test-compositor [--socket NAME] [--output WIDTHxHEIGHT[@SCALE]]... [--verbose]\n");
}

// Builds the compositor in dependency order, runs the event loop until a signal, then takes
// everything down. Exits with 2 for a bad command line, 1 when something cannot be set up, and 0
// after a normal run.
int main(int argc, char **argv) {
    struct server server = {0};
    const char *socket = NULL;
    bool verbose = false;
    struct output_config requested[MAX_OUTPUT_CONFIGS];
    int requested_count = 0;
    for (int i = 1; i < argc; i++) {
        // An option that needs a value but stands last fails the `i + 1 < argc` test, falls
        // through to the end of the chain and gets the usage text.
        if (strcmp(argv[i], "--socket") == 0 && i + 1 < argc) {
            socket = argv[++i];
        } else if (strcmp(argv[i], "--output") == 0 && i + 1 < argc) {
            if (requested_count == MAX_OUTPUT_CONFIGS || !parse_output(argv[++i], &requested[requested_count])) {
                fprintf(stderr, "vs-test-compositor: bad output %s (WIDTHxHEIGHT[@SCALE], at most %d)\n", argv[i],
                        MAX_OUTPUT_CONFIGS);
                return 2;
            }
            requested_count++;
        } else if (strcmp(argv[i], "--verbose") == 0) {
            verbose = true;
        } else if (strcmp(argv[i], "--help") == 0) {
            usage(stdout);
            return 0;
        } else {
            usage(stderr);
            return 2;
        }
    }
    if (requested_count == 0) {
        requested[requested_count++] = (struct output_config){1280, 720, 1};
    }
    wlr_log_init(verbose ? WLR_DEBUG : WLR_ERROR, NULL);
    // Writing to a socket or pipe whose other end is gone would otherwise kill the process. With
    // the signal ignored the write just fails.
    signal(SIGPIPE, SIG_IGN);

    server.display = wl_display_create();
    struct wl_event_loop *loop = wl_display_get_event_loop(server.display);
    server.backend = wlr_headless_backend_create(server.display);
    server.renderer = wlr_pixman_renderer_create();
    if (!server.backend || !server.renderer) {
        fprintf(stderr, "vs-test-compositor: no headless backend or pixman renderer\n");
        return 1;
    }
    wlr_renderer_init_wl_display(server.renderer, server.display);
    server.allocator = wlr_allocator_autocreate(server.backend, server.renderer);
    if (!server.allocator) {
        fprintf(stderr, "vs-test-compositor: no buffer allocator\n");
        return 1;
    }

    // The lists must be initialised before the backend starts or a client connects, because the
    // handlers insert into them without checking.
    wl_list_init(&server.outputs);
    wl_list_init(&server.toplevels_list);
    wl_list_init(&server.layer_surfaces);
    wl_list_init(&server.keyboards);

    server.layout = wlr_output_layout_create();
    server.scene = wlr_scene_create();
    // Later siblings are drawn above earlier ones, so the order of these calls is the stacking
    // order: background, bottom, windows, top, overlay, and the lock tree above the whole desktop.
    server.desktop = wlr_scene_tree_create(&server.scene->node);
    server.layers[0] = wlr_scene_tree_create(&server.desktop->node);
    server.layers[1] = wlr_scene_tree_create(&server.desktop->node);
    server.toplevels = wlr_scene_tree_create(&server.desktop->node);
    server.layers[2] = wlr_scene_tree_create(&server.desktop->node);
    server.layers[3] = wlr_scene_tree_create(&server.desktop->node);
    server.lock_tree = wlr_scene_tree_create(&server.scene->node);
    // Matches `locked`, which starts out false. From here on only set_locked_view changes either
    // tree, always both at once.
    wlr_scene_node_set_enabled(&server.lock_tree->node, false);

    wlr_compositor_create(server.display, server.renderer);
    wlr_data_device_manager_create(server.display);
    wlr_xdg_output_manager_v1_create(server.display, server.layout);
    wlr_screencopy_manager_v1_create(server.display);

    struct wlr_xdg_shell *xdg_shell = wlr_xdg_shell_create(server.display);
    server.new_xdg_surface.notify = server_handle_new_xdg_surface;
    wl_signal_add(&xdg_shell->events.new_surface, &server.new_xdg_surface);
    struct wlr_layer_shell_v1 *layer_shell = wlr_layer_shell_v1_create(server.display);
    server.new_layer_surface.notify = server_handle_new_layer_surface;
    wl_signal_add(&layer_shell->events.new_surface, &server.new_layer_surface);

    server.seat = wlr_seat_create(server.display, "seat0");
    // Announced from the start, so clients can get a wl_keyboard and a wl_pointer even before a
    // test creates any virtual device.
    wlr_seat_set_capabilities(server.seat, WL_SEAT_CAPABILITY_KEYBOARD | WL_SEAT_CAPABILITY_POINTER);
    server.cursor = wlr_cursor_create();
    // Ties the cursor to the layout, which bounds its movement and turns absolute positions into
    // layout coordinates.
    wlr_cursor_attach_output_layout(server.cursor, server.layout);
    server.cursor_motion.notify = cursor_handle_motion;
    wl_signal_add(&server.cursor->events.motion, &server.cursor_motion);
    server.cursor_motion_absolute.notify = cursor_handle_motion_absolute;
    wl_signal_add(&server.cursor->events.motion_absolute, &server.cursor_motion_absolute);
    server.cursor_button.notify = cursor_handle_button;
    wl_signal_add(&server.cursor->events.button, &server.cursor_button);
    server.cursor_axis.notify = cursor_handle_axis;
    wl_signal_add(&server.cursor->events.axis, &server.cursor_axis);
    server.cursor_frame.notify = cursor_handle_frame;
    wl_signal_add(&server.cursor->events.frame, &server.cursor_frame);

    struct wlr_virtual_keyboard_manager_v1 *virtual_keyboards = wlr_virtual_keyboard_manager_v1_create(server.display);
    server.new_virtual_keyboard.notify = server_handle_new_virtual_keyboard;
    wl_signal_add(&virtual_keyboards->events.new_virtual_keyboard, &server.new_virtual_keyboard);
    struct wlr_virtual_pointer_manager_v1 *virtual_pointers = wlr_virtual_pointer_manager_v1_create(server.display);
    server.new_virtual_pointer.notify = server_handle_new_virtual_pointer;
    wl_signal_add(&virtual_pointers->events.new_virtual_pointer, &server.new_virtual_pointer);

    server.idle = wlr_idle_create(server.display);
    struct wlr_idle_inhibit_manager_v1 *inhibit = wlr_idle_inhibit_v1_create(server.display);
    server.new_idle_inhibitor.notify = server_handle_new_idle_inhibitor;
    wl_signal_add(&inhibit->events.new_inhibitor, &server.new_idle_inhibitor);

    // Passes the server as bind data, which lock_manager_bind hands on to each manager resource.
    wl_global_create(server.display, &ext_session_lock_manager_v1_interface, 1, &server, lock_manager_bind);

    // Both listeners have to be in place before the backend starts, or what it announces then
    // would be missed.
    server.new_output.notify = server_handle_new_output;
    wl_signal_add(&server.backend->events.new_output, &server.new_output);
    server.new_input.notify = server_handle_new_input;
    wl_signal_add(&server.backend->events.new_input, &server.new_input);

    if (!wlr_backend_start(server.backend)) {
        fprintf(stderr, "vs-test-compositor: the headless backend does not start\n");
        return 1;
    }
    // The outputs are made before the socket opens, so the first client to connect already finds
    // all of them.
    for (int i = 0; i < requested_count; i++) {
        if (!add_output(&server, requested[i])) {
            fprintf(stderr, "vs-test-compositor: cannot add output %d\n", i + 1);
            return 1;
        }
    }

    if (socket) {
        if (wl_display_add_socket(server.display, socket) != 0) {
            fprintf(stderr, "vs-test-compositor: cannot open the socket %s: %s\n", socket, strerror(errno));
            return 1;
        }
    } else {
        socket = wl_display_add_socket_auto(server.display);
        if (!socket) {
            fprintf(stderr, "vs-test-compositor: cannot open a socket (is XDG_RUNTIME_DIR set?)\n");
            return 1;
        }
    }

    struct wl_event_source *sigterm = wl_event_loop_add_signal(loop, SIGTERM, handle_signal, server.display);
    struct wl_event_source *sigint = wl_event_loop_add_signal(loop, SIGINT, handle_signal, server.display);
    // NULL if stdin cannot be polled, as with a regular file. The compositor then runs without
    // commands, and the cleanup below checks for it.
    struct wl_event_source *input = wl_event_loop_add_fd(loop, STDIN_FILENO, WL_EVENT_READABLE, handle_stdin, &server);

    // Printed last, when clients can connect and signals are handled, so a test may start its
    // clients as soon as it reads this line.
    say("ready WAYLAND_DISPLAY=%s", socket);
    wl_display_run(server.display);

    if (input) {
        wl_event_source_remove(input);
    }
    wl_event_source_remove(sigterm);
    wl_event_source_remove(sigint);
    // Clients go first, while the seat, scene and cursor still exist: the destroy handlers of
    // their windows, layers and locks call refocus and the pointer update, which use all three.
    wl_display_destroy_clients(server.display);
    wl_display_destroy(server.display);  // the backend, its outputs and the globals with it
    // Only after the display, because destroying the backend runs output_handle_destroy, which
    // still destroys rectangles in this scene.
    wlr_scene_node_destroy(&server.scene->node);
    wlr_cursor_destroy(server.cursor);
    wlr_output_layout_destroy(server.layout);
    wlr_allocator_destroy(server.allocator);
    wlr_renderer_destroy(server.renderer);
    return 0;
}
