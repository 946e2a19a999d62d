/*
 * Turns raw key codes into key events with the help of an xkbcommon state. setKeymap() has to
 * succeed first: until then key() and modifiers() do nothing. modifiers() keeps the state current,
 * and key() reads the symbol, Alt and text from it and passes one event to the sink. The list of
 * keys that are down ties presses to releases, and leave() uses it to release whatever is still
 * held.
 */
#include "win16/backend/wayland/keyboard.h"

#include <sys/mman.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace win16::backend {
namespace {

// evdev codes are the keymap's less 8 (the X key codes' offset).
constexpr std::uint32_t EVDEV_OFFSET = 8;

struct KeyVk {
    xkb_keysym_t sym;
    std::uint16_t vk;
};
// Left and right modifiers share one code, as do the two Enter keys. ISO_Left_Tab is the symbol
// that Shift+Tab commonly yields, so it has to count as Tab as well.
constexpr KeyVk KEY_TABLE[] = {
    {XKB_KEY_BackSpace, 0x08}, {XKB_KEY_Tab, 0x09},     {XKB_KEY_ISO_Left_Tab, 0x09}, {XKB_KEY_Return, 0x0D},
    {XKB_KEY_KP_Enter, 0x0D},  {XKB_KEY_Shift_L, 0x10}, {XKB_KEY_Shift_R, 0x10},      {XKB_KEY_Control_L, 0x11},
    {XKB_KEY_Control_R, 0x11}, {XKB_KEY_Alt_L, 0x12},   {XKB_KEY_Alt_R, 0x12},        {XKB_KEY_Escape, 0x1B},
    {XKB_KEY_space, 0x20},     {XKB_KEY_Prior, 0x21},   {XKB_KEY_Next, 0x22},         {XKB_KEY_End, 0x23},
    {XKB_KEY_Home, 0x24},      {XKB_KEY_Left, 0x25},    {XKB_KEY_Up, 0x26},           {XKB_KEY_Right, 0x27},
    {XKB_KEY_Down, 0x28},      {XKB_KEY_Insert, 0x2D},  {XKB_KEY_Delete, 0x2E},
};

// Works on the symbol, not the key's position, so the layout decides. Both cases of a letter give
// the capital's code ('c' and 'C' are 0x43), and F5 gives 0x70 + 4 = 0x74. A symbol with no entry,
// such as '!', gives 0xFF, and its event can still carry the text.
std::uint16_t VirtualKey(xkb_keysym_t sym) {
    if (sym >= XKB_KEY_a && sym <= XKB_KEY_z) {
        return static_cast<std::uint16_t>('A' + (sym - XKB_KEY_a));
    }
    if (sym >= XKB_KEY_A && sym <= XKB_KEY_Z) {
        return static_cast<std::uint16_t>('A' + (sym - XKB_KEY_A));
    }
    if (sym >= XKB_KEY_0 && sym <= XKB_KEY_9) {
        return static_cast<std::uint16_t>('0' + (sym - XKB_KEY_0));
    }
    if (sym >= XKB_KEY_F1 && sym <= XKB_KEY_F12) {
        return static_cast<std::uint16_t>(0x70 + (sym - XKB_KEY_F1));
    }
    for (const KeyVk& k : KEY_TABLE) {
        if (k.sym == sym) {
            return k.vk;
        }
    }
    return 0xFF;
}

}  // namespace

Keyboard::Keyboard(Sink sink) : sink_(std::move(sink)), context_(xkb_context_new(XKB_CONTEXT_NO_FLAGS)) {}

Keyboard::~Keyboard() {
    xkb_state_unref(state_);
    xkb_keymap_unref(keymap_);
    xkb_context_unref(context_);
}

bool Keyboard::setKeymap(int fd, std::size_t size) {
    // A null context or a size of 0 skips the mapping and ends in the same failure path. The
    // descriptor can be closed at once, as a mapping outlives it, and it is closed on failure too.
    void* text = context_ && size > 0 ? mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0) : MAP_FAILED;
    close(fd);
    if (text == MAP_FAILED) {
        return false;
    }
    // strnlen() stops at the text's terminating zero but never reads past the mapping if there is
    // none.
    xkb_keymap* keymap = xkb_keymap_new_from_buffer(context_, static_cast<const char*>(text),
                                                    strnlen(static_cast<const char*>(text), size),
                                                    XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    munmap(text, size);
    if (!keymap) {
        return false;
    }
    // The old keymap is let go only once the new one has compiled, so a bad keymap leaves the
    // keyboard working as before. The fresh state has no modifiers set until the next modifiers()
    // call.
    xkb_state_unref(state_);
    xkb_keymap_unref(keymap_);
    keymap_ = keymap;
    state_ = xkb_state_new(keymap_);
    return true;
}

// Keys already held on entry are not recorded, so their later release is dropped in key().
void Keyboard::enter(const std::uint32_t*, std::size_t) {}

void Keyboard::leave() {
    // Loops over a copy, because key() erases each code from down_ as it goes.
    for (std::uint32_t code : std::vector<std::uint32_t>(down_)) {
        key(code, false, 0);
    }
}

void Keyboard::modifiers(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked, std::uint32_t group) {
    if (state_) {
        // The compositor's group goes in as the locked layout; the two zeros are the depressed and
        // latched layouts.
        xkb_state_update_mask(state_, depressed, latched, locked, 0, 0, group);
    }
}

void Keyboard::key(std::uint32_t code, bool down, std::uint32_t) {
    if (!state_) {
        return;
    }
    // Code 30 becomes keycode 38. down_ holds the codes without the offset, as leave() feeds them
    // back into this method.
    xkb_keycode_t keycode = code + EVDEV_OFFSET;
    auto at = std::find(down_.begin(), down_.end(), code);
    // A press of a key already listed adds no second entry but still sends a KeyDown.
    if (down && at == down_.end()) {
        down_.push_back(code);
    } else if (!down && at != down_.end()) {
        down_.erase(at);
    } else if (!down) {
        return;  // a release of a key whose press came before the keyboard did
    }
    InputEvent in;
    in.kind = down ? EventKind::KeyDown : EventKind::KeyUp;
    in.vk = VirtualKey(xkb_state_key_get_one_sym(state_, keycode));
    in.alt = xkb_state_mod_name_is_active(state_, XKB_MOD_NAME_ALT, XKB_STATE_MODS_EFFECTIVE) > 0;
    if (down) {
        // Text goes with presses only. xkbcommon cuts it to the buffer and ends it with a zero.
        // The test below compares as unsigned because the bytes of non-ASCII UTF-8 are 0x80 and
        // up, and would be negative where char is signed.
        char text[sizeof in.text] = {};
        xkb_state_key_get_utf8(state_, keycode, text, sizeof text);
        // Only printable characters: control characters come as their keys.
        if (static_cast<unsigned char>(text[0]) >= 0x20 && text[0] != 0x7F) {
            std::memcpy(in.text, text, sizeof in.text);
        }
    }
    sink_(in);
}

void Keyboard::repeatInfo(std::int32_t, std::int32_t) {}

std::optional<std::uint32_t> Keyboard::repeatDeadline() const { return std::nullopt; }

void Keyboard::repeat(std::uint32_t) {}

}  // namespace win16::backend
