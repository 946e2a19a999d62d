// Keys through xkbcommon: the compositor's keymap and modifier state, the
// locale's compose table for dead keys and compose sequences, and the
// shared key-symbol tables for virtual keys and text.
#include "win16/backend/wayland/xkb_keyboard.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include <clocale>
#include <cstdio>
#include <cstring>

#include "win16/backend/shared/input_events.h"
#include "win16/backend/shared/keymap.h"
#include "win16/text_codec.h"

namespace win16::backend {
namespace {

// evdev's key codes are xkb's less 8 (X's first eight codes are unused).
constexpr std::uint32_t EVDEV_OFFSET = 8;

// Whether `now` is at or past `deadline` on the wrapping millisecond clock.
bool Reached(std::uint32_t now, std::uint32_t deadline) {
    return static_cast<std::int32_t>(now - deadline) >= 0;
}

}  // namespace

XkbKeyTranslator::XkbKeyTranslator(Sink sink, const char* locale) : sink_(std::move(sink)) {
    context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!context_) {
        std::fputs("velvet-shadow: warning: xkbcommon could not start; keys will not be read\n", stderr);
        return;
    }
    if (!locale) {
        locale = std::setlocale(LC_CTYPE, nullptr);
    }
    composeTable_ = xkb_compose_table_new_from_locale(context_, locale ? locale : "C", XKB_COMPOSE_COMPILE_NO_FLAGS);
    if (composeTable_) {
        compose_ = xkb_compose_state_new(composeTable_, XKB_COMPOSE_STATE_NO_FLAGS);
    }
    if (!compose_) {
        std::fputs("velvet-shadow: warning: no compose table for this locale; dead keys and compose will not work\n",
                   stderr);
    }
}

XkbKeyTranslator::~XkbKeyTranslator() {
    xkb_compose_state_unref(compose_);
    xkb_compose_table_unref(composeTable_);
    xkb_state_unref(state_);
    xkb_keymap_unref(keymap_);
    xkb_context_unref(context_);
}

bool XkbKeyTranslator::setKeymap(int fd, std::size_t size) {
    // A size past the file's end would fault on reading the mapping.
    struct stat file = {};
    if (size == 0 || !context_ || fstat(fd, &file) != 0 || static_cast<std::uint64_t>(file.st_size) < size) {
        close(fd);
        return false;
    }
    // Private and read-only: from version 7 of wl_keyboard on, the compositor
    // may hand every client the same file, which none may write.
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (map == MAP_FAILED) {
        return false;
    }
    const char* text = static_cast<const char*>(map);
    xkb_keymap* keymap = xkb_keymap_new_from_buffer(context_, text, strnlen(text, size), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                    XKB_KEYMAP_COMPILE_NO_FLAGS);
    munmap(map, size);
    xkb_state* state = keymap ? xkb_state_new(keymap) : nullptr;
    if (!state) {
        xkb_keymap_unref(keymap);
        std::fputs("velvet-shadow: warning: the compositor's keymap could not be compiled\n", stderr);
        return false;
    }
    xkb_state_unref(state_);
    xkb_keymap_unref(keymap_);
    keymap_ = keymap;
    state_ = state;
    if (compose_) {
        xkb_compose_state_reset(compose_);
    }
    repeatKey_.reset();
    return true;
}

void XkbKeyTranslator::enter(const std::uint32_t* keys, std::size_t count) {
    std::bitset<1024> held;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t code = keys[i] + EVDEV_OFFSET;
        if (code < held.size()) {
            held.set(code);
        }
    }
    for (std::uint32_t code = 0; code < down_.size(); ++code) {
        if (down_.test(code) && !held.test(code)) {
            down_.reset(code);
            sink_(keyEvent(code, EventKind::KeyUp));
        }
    }
}

void XkbKeyTranslator::leave() {
    // No key events come while the keyboard is elsewhere: a key held now is
    // let go there as far as the layer knows, or it would stay down in it.
    repeatKey_.reset();
    enter(nullptr, 0);
}

void XkbKeyTranslator::key(std::uint32_t evdevCode, bool pressed, std::uint32_t now) {
    std::uint32_t code = evdevCode + EVDEV_OFFSET;
    if (!state_ || code >= down_.size()) {
        return;
    }
    if (!pressed) {
        down_.reset(code);
        if (repeatKey_ == code) {
            repeatKey_.reset();
        }
        sink_(keyEvent(code, EventKind::KeyUp));
        return;
    }
    down_.set(code);
    press(code);
    // The last key pressed that repeats is the one that does; a modifier
    // pressed meanwhile leaves it repeating.
    if (rate_ > 0 && xkb_keymap_key_repeats(keymap_, code)) {
        repeatKey_ = code;
        nextRepeat_ = now + static_cast<std::uint32_t>(delay_);
    }
}

void XkbKeyTranslator::modifiers(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked, std::uint32_t group) {
    if (state_) {
        xkb_state_update_mask(state_, depressed, latched, locked, 0, 0, group);
    }
}

void XkbKeyTranslator::repeatInfo(std::int32_t rate, std::int32_t delay) {
    rate_ = rate < 0 ? 0 : rate;
    delay_ = delay < 0 ? 0 : delay;
    if (rate_ == 0) {
        repeatKey_.reset();
    }
}

std::optional<std::uint32_t> XkbKeyTranslator::repeatDeadline() const {
    if (!repeatKey_) {
        return std::nullopt;
    }
    return nextRepeat_;
}

void XkbKeyTranslator::repeat(std::uint32_t now) {
    if (!repeatKey_ || rate_ <= 0) {
        return;
    }
    auto interval = static_cast<std::uint32_t>(1000 / rate_ > 0 ? 1000 / rate_ : 1);
    while (repeatKey_ && Reached(now, nextRepeat_)) {
        press(*repeatKey_);
        nextRepeat_ += interval;
        if (Reached(now, nextRepeat_ + interval)) {
            // Far behind (the program was stopped): one repeat, not a burst of them.
            nextRepeat_ = now + interval;
        }
    }
}

void XkbKeyTranslator::press(std::uint32_t code) {
    char text[64];
    std::size_t length = lookUpText(code, text, sizeof text - 1);
    pushText(keyEvent(code, EventKind::KeyDown), text, length);
}

InputEvent XkbKeyTranslator::keyEvent(std::uint32_t code, EventKind kind) const {
    InputEvent event;
    event.kind = kind;
    // The key's own symbol, whatever the modifiers and the layout: the
    // virtual key names the key, the text says what it types.
    const xkb_keysym_t* symbols = nullptr;
    int count = keymap_ ? xkb_keymap_key_get_syms_by_level(keymap_, code, 0, 0, &symbols) : 0;
    event.vk = count > 0 ? VirtualKeyOf(symbols[0]) : VK_UNKNOWN;
    event.alt = state_ && xkb_state_mod_name_is_active(state_, XKB_MOD_NAME_ALT, XKB_STATE_MODS_EFFECTIVE) > 0;
    return event;
}

std::size_t XkbKeyTranslator::lookUpText(std::uint32_t code, char* out, std::size_t size) {
    out[0] = 0;
    xkb_keysym_t symbol = xkb_state_key_get_one_sym(state_, code);
    std::size_t length = 0;
    // The compose state sees every key, as an input method does; a dead key
    // and the keys of an unfinished sequence type nothing, a finished one
    // types what it composed, a broken one nothing.
    xkb_compose_feed_result fed =
        compose_ ? xkb_compose_state_feed(compose_, symbol) : XKB_COMPOSE_FEED_IGNORED;
    xkb_compose_status status = fed == XKB_COMPOSE_FEED_ACCEPTED ? xkb_compose_state_get_status(compose_)
                                                                 : XKB_COMPOSE_NOTHING;
    switch (status) {
        case XKB_COMPOSE_COMPOSING:
            return 0;
        case XKB_COMPOSE_CANCELLED:
            xkb_compose_state_reset(compose_);
            return 0;
        case XKB_COMPOSE_COMPOSED: {
            int n = xkb_compose_state_get_utf8(compose_, out, size);
            xkb_compose_state_reset(compose_);
            length = n > 0 && static_cast<std::size_t>(n) < size ? static_cast<std::size_t>(n) : 0;
            break;
        }
        case XKB_COMPOSE_NOTHING:
            // Every symbol with a character (the keypad's, other scripts'), as
            // Xlib's input method gives them; controls and the like are left out.
            length = PrintableText(xkb_keysym_to_utf32(symbol), out, size);
            break;
    }
    // Control with a key makes a control code, not a character.
    if (xkb_state_mod_name_is_active(state_, XKB_MOD_NAME_CTRL, XKB_STATE_MODS_EFFECTIVE) > 0) {
        out[0] = 0;
        return 0;
    }
    return length;
}

// The first character with the key's KeyDown, any further ones as keys of their own.
void XkbKeyTranslator::pushText(InputEvent event, const char* text, std::size_t length) {
    PushText(event, true, text, length, [this](const InputEvent& e) { sink_(e); });
}

}  // namespace win16::backend
