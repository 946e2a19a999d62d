// vs-wl-input: one virtual keyboard and one virtual pointer on the seat of a
// wlroots compositor, driven by lines on stdin, each answered "ok" once the
// compositor has handled it (a round trip) or "error <why>". Long-lived, so
// that the compositor knows its keyboard before the first key that counts:
//
//   key NAME[+NAME...]     presses the keys (key-symbol names, "a", "Return",
//                          "Alt_L+F4") in order, lets them go in reverse
//   keydown NAME / keyup NAME
//   type TEXT              types the text (Shift where a character needs it)
//   layout X Y W H         the outputs' layout box, for move
//   move X Y               moves to a point of the layout
//   button left|middle|right [down|up]   a click without down or up
//   wheel N                N wheel steps, down for positive N
// With --no-pointer, only the keyboard: the seat then has no pointer at all.
#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace {

// Filled by OnGlobal during main's first round trip. One that is still null afterwards was not
// offered by the compositor.
wl_seat* seat = nullptr;
zwp_virtual_keyboard_manager_v1* keyboardManager = nullptr;
zwlr_virtual_pointer_manager_v1* pointerManager = nullptr;

// Takes the first seat if there are several. Version 1 of each interface is enough for the
// requests used here.
void OnGlobal(void*, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
    if (!std::strcmp(interface, wl_seat_interface.name) && !seat) {
        seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (!std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name)) {
        keyboardManager = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    } else if (!std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name)) {
        pointerManager = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    }
}
void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener REGISTRY = {OnGlobal, OnGlobalRemove};

// Milliseconds for the event timestamps: 12 s and 345678901 ns give 12345. The cut to 32 bits
// wraps about every 49.7 days, which the protocol allows, as the base of its timestamps is
// undefined.
std::uint32_t Now() {
    timespec t = {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::uint32_t>(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

// Keeps one keymap for both sides: codeOf looks keys up in the same map that the constructor hands
// to the compositor, so a code means the same symbol there. state_ follows the keys sent, to work
// out the modifiers.
class Input {
public:
    Input(wl_display* display, bool withPointer) : display_(display) {
        context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        // Names the US layout outright, so that the codes found do not depend on the layout set up
        // on the host.
        xkb_rule_names names = {"evdev", "pc105", "us", "", ""};
        keymap_ = xkb_keymap_new_from_names(context_, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
        state_ = xkb_state_new(keymap_);
        keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(keyboardManager, seat);
        char* text = xkb_keymap_get_as_string(keymap_, XKB_KEYMAP_FORMAT_TEXT_V1);
        // Counts the closing NUL too, since the keymap is passed on as a C string in shared
        // memory.
        std::size_t size = std::strlen(text) + 1;
        int fd = memfd_create("vs-wl-input-keymap", MFD_CLOEXEC);
        // A short write counts as a failure as well, for half a keymap could not be parsed.
        if (fd < 0 || write(fd, text, size) != static_cast<ssize_t>(size)) {
            std::perror("vs-wl-input: keymap");
            std::exit(1);
        }
        std::free(text);
        // The protocol wants the keymap before the first key. libwayland duplicates the descriptor
        // when it queues the request, so ours can be closed at once.
        zwp_virtual_keyboard_v1_keymap(keyboard_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, size);
        close(fd);
        // Otherwise pointer_ stays null, and run refuses the commands that need it.
        if (withPointer) {
            pointer_ = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(pointerManager, seat);
        }
    }

    // Returns "" or why the command failed.
    std::string run(const std::string& line) {
        std::istringstream in(line);
        std::string verb;
        in >> verb;
        if (verb == "key" || verb == "keydown" || verb == "keyup") {
            std::string names;
            in >> names;
            std::vector<std::uint32_t> codes;
            std::stringstream parts(names);
            // Looks up all names before any key is sent, so that an unknown name in "Alt_L+Foo"
            // does not leave Alt held down.
            for (std::string name; std::getline(parts, name, '+');) {
                std::uint32_t code = 0;
                bool shifted = false;
                // shifted is ignored for named keys: "key A" presses the same key as "key a", and
                // a capital needs "key Shift_L+a".
                if (!codeOf(xkb_keysym_from_name(name.c_str(), XKB_KEYSYM_NO_FLAGS), code, shifted)) {
                    return "no key types " + name;
                }
                codes.push_back(code);
            }
            if (codes.empty()) {
                return "no key named";
            }
            // "key" passes through both blocks, "keydown" through this one and "keyup" through the
            // next. Alt_L+F4 goes Alt down, F4 down, F4 up, Alt up.
            if (verb != "keyup") {
                for (std::uint32_t code : codes) {
                    sendKey(code, true);
                }
            }
            if (verb != "keydown") {
                for (auto it = codes.rbegin(); it != codes.rend(); ++it) {
                    sendKey(*it, false);
                }
            }
        } else if (verb == "type") {
            // Cuts the text from the line itself, because reading it by words would lose its
            // spaces. The 5 is the length of "type " with its space.
            std::string text = line.size() > 5 ? line.substr(5) : "";
            for (unsigned char c : text) {
                std::uint32_t code = 0;
                bool shifted = false;
                // Bytes from 0x80 up are parts of longer UTF-8 characters and are refused. The
                // characters before a refused one have been typed by then.
                if (c >= 0x80 || !codeOf(xkb_utf32_to_keysym(c), code, shifted)) {
                    return std::string("no key types ") + static_cast<char>(c);
                }
                // Shift goes down and up around each character that needs it: "Hi" sends Shift
                // down, h down, h up, Shift up, then i down and up.
                if (shifted) {
                    sendKey(KEY_LEFTSHIFT, true);
                }
                sendKey(code, true);
                sendKey(code, false);
                if (shifted) {
                    sendKey(KEY_LEFTSHIFT, false);
                }
            }
        } else if (!pointer_ && (verb == "move" || verb == "button" || verb == "wheel")) {
            return "no pointer (--no-pointer)";
        } else if (verb == "layout") {
            if (!(in >> originX_ >> originY_ >> width_ >> height_) || width_ <= 0 || height_ <= 0) {
                return "layout X Y W H";
            }
        } else if (verb == "move") {
            int x = 0, y = 0;
            if (!(in >> x >> y)) {
                return "move X Y";
            }
            // Positions are sent relative to the layout's corner. After "layout -1920 0 3840
            // 1080", "move 0 540" becomes 1920 of 3840 and 540 of 1080, the middle of the box.
            x -= originX_;
            y -= originY_;
            if (x < 0 || y < 0 || x > width_ || y > height_) {
                return "outside the layout";
            }
            zwlr_virtual_pointer_v1_motion_absolute(pointer_, Now(), static_cast<std::uint32_t>(x),
                                                    static_cast<std::uint32_t>(y), static_cast<std::uint32_t>(width_),
                                                    static_cast<std::uint32_t>(height_));
            // Closes the group of pointer events; a compositor may hold them back until the frame
            // comes.
            zwlr_virtual_pointer_v1_frame(pointer_);
        } else if (verb == "button") {
            std::string which, how;
            in >> which >> how;
            // The zero stands for an unknown name, which works because no button code is zero.
            std::uint32_t code = which == "left"     ? BTN_LEFT
                                 : which == "middle" ? BTN_MIDDLE
                                 : which == "right"  ? BTN_RIGHT
                                                     : 0;
            if (!code || (how != "" && how != "down" && how != "up")) {
                return "button left|middle|right [down|up]";
            }
            // Press first, then release. "down" skips the second pass and "up" the first; with
            // neither word both run, which makes a click.
            for (bool down : {true, false}) {
                if ((down && how == "up") || (!down && how == "down")) {
                    continue;
                }
                auto state = down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED;
                zwlr_virtual_pointer_v1_button(pointer_, Now(), code, state);
                zwlr_virtual_pointer_v1_frame(pointer_);
            }
        } else if (verb == "wheel") {
            int steps = 0;
            if (!(in >> steps) || steps == 0) {
                return "wheel N";
            }
            zwlr_virtual_pointer_v1_axis_source(pointer_, WL_POINTER_AXIS_SOURCE_WHEEL);
            // Each step counts as 15 units of scrolling, so "wheel 3" sends 45 along with 3
            // discrete steps. A negative N turns both signs and scrolls up.
            zwlr_virtual_pointer_v1_axis_discrete(pointer_, Now(), WL_POINTER_AXIS_VERTICAL_SCROLL,
                                                  wl_fixed_from_int(15 * steps), steps);
            zwlr_virtual_pointer_v1_frame(pointer_);
        } else {
            return "unknown command " + verb;
        }
        // Waits until the compositor has handled all requests above, so that "ok" means done and
        // not just sent. main compares the text below word for word, so the two must change
        // together.
        if (wl_display_roundtrip(display_) < 0) {
            return "the compositor's connection broke";
        }
        return "";
    }

private:
    // The key and level (first or Shift's) that type `symbol` in the keymap.
    bool codeOf(xkb_keysym_t symbol, std::uint32_t& code, bool& shifted) const {
        // Unknown names arrive as NoSymbol. Stopping here keeps them from being matched against
        // the keymap.
        if (symbol == XKB_KEY_NoSymbol) {
            return false;
        }
        // Goes upwards through the keycodes and tries the plain level before Shift's, so the
        // lowest key wins when several carry the symbol. Symbols on higher levels, or in a second
        // layout, are not found.
        for (xkb_keycode_t k = xkb_keymap_min_keycode(keymap_); k <= xkb_keymap_max_keycode(keymap_); ++k) {
            for (xkb_level_index_t level = 0; level < 2; ++level) {
                const xkb_keysym_t* syms = nullptr;
                int n = xkb_keymap_key_get_syms_by_level(keymap_, k, 0, level, &syms);
                // XKB keycodes lie 8 above the kernel's key codes: "a" is 38 here and 30 (KEY_A)
                // on the wire. The test for 8 keeps the unsigned subtraction from wrapping.
                if (n == 1 && syms[0] == symbol && k >= 8) {
                    code = k - 8;
                    shifted = level == 1;
                    return true;
                }
            }
        }
        return false;
    }

    // The key, then the modifiers it made, as a physical keyboard's driver would send them.
    void sendKey(std::uint32_t code, bool down) {
        zwp_virtual_keyboard_v1_key(keyboard_, Now(), code,
                                    down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
        // Goes back to the XKB numbering. The update has to come before the masks are read, so
        // that pressing Shift sends a mask with Shift already in it.
        xkb_state_update_key(state_, code + 8, down ? XKB_KEY_DOWN : XKB_KEY_UP);
        zwp_virtual_keyboard_v1_modifiers(keyboard_, xkb_state_serialize_mods(state_, XKB_STATE_MODS_DEPRESSED),
                                          xkb_state_serialize_mods(state_, XKB_STATE_MODS_LATCHED),
                                          xkb_state_serialize_mods(state_, XKB_STATE_MODS_LOCKED),
                                          xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE));
    }

    // Borrowed: main opens the connection and closes it after the last command.
    wl_display* display_;
    xkb_context* context_;
    xkb_keymap* keymap_;
    xkb_state* state_;
    zwp_virtual_keyboard_v1* keyboard_;
    zwlr_virtual_pointer_v1* pointer_ = nullptr;
    // The layout box, set by "layout" and used by "move", so "layout" has to come first.
    int originX_ = 0, originY_ = 0, width_ = 0, height_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    // Recognised as the first argument only.
    bool withPointer = !(argc > 1 && !std::strcmp(argv[1], "--no-pointer"));
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fputs("vs-wl-input: no Wayland display\n", stderr);
        return 1;
    }
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &REGISTRY, nullptr);
    wl_display_roundtrip(display);
    // The pointer manager is required even with --no-pointer.
    if (!seat || !keyboardManager || !pointerManager) {
        std::fputs("vs-wl-input: the compositor lacks a seat, virtual keyboards or virtual pointers\n", stderr);
        return 1;
    }
    Input input(display, withPointer);
    // Sends the requests queued by the constructor and brings back a refusal, so that "ready" is
    // printed only if the compositor took the devices.
    if (wl_display_roundtrip(display) < 0) {
        std::fputs("vs-wl-input: the compositor refused the virtual devices\n", stderr);
        return 1;
    }
    std::cout << "ready" << std::endl;
    for (std::string line; std::getline(std::cin, line);) {
        // An empty line gets no answer, so a caller must not wait for one.
        if (line.empty()) {
            continue;
        }
        std::string error = input.run(line);
        std::cout << (error.empty() ? "ok" : "error " + error) << std::endl;
        // Other errors leave the loop running, but without a connection no later command could
        // work.
        if (error == "the compositor's connection broke") {
            return 1;
        }
    }
    wl_display_disconnect(display);
    return 0;
}
