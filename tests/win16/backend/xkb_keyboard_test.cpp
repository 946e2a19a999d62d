// The Wayland key translator fed as a compositor feeds it: a keymap compiled
// from layout names, sent as text in a memfd, then evdev key codes with the
// modifier state the compositor's own xkb state reports after each key.
#include "win16/backend/wayland/xkb_keyboard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using win16::backend::EventKind;
using win16::backend::InputEvent;
using win16::backend::XkbKeyTranslator;

// "down 41 alt 'a'": kind, virtual key in hex, alt, text.
std::string Describe(const InputEvent& e) {
    char vk[8];
    std::snprintf(vk, sizeof vk, "%x", e.vk);
    std::string s = std::string(e.kind == EventKind::KeyDown ? "down " : "up ") + vk;
    if (e.alt) {
        s += " alt";
    }
    if (e.text[0]) {
        s += std::string(" '") + e.text + "'";
    }
    return s;
}

int MemFd(const std::string& text, bool withNul = true) {
    int fd = memfd_create("keymap", MFD_CLOEXEC);
    std::size_t size = text.size() + (withNul ? 1 : 0);
    EXPECT_EQ(write(fd, text.c_str(), size), static_cast<ssize_t>(size));
    return fd;
}

// The compositor's side: its keymap and the state it keeps of the keys.
class Compositor {
public:
    Compositor(const char* layout, const char* options = "") {
        context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        xkb_rule_names names = {"evdev", "pc105", layout, "", options};
        keymap_ = xkb_keymap_new_from_names(context_, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
        state_ = xkb_state_new(keymap_);
    }
    ~Compositor() {
        xkb_state_unref(state_);
        xkb_keymap_unref(keymap_);
        xkb_context_unref(context_);
    }
    std::string keymapText() const {
        char* text = xkb_keymap_get_as_string(keymap_, XKB_KEYMAP_FORMAT_TEXT_V1);
        std::string s = text;
        std::free(text);
        return s;
    }
    void sendKeymap(XkbKeyTranslator& keyboard) const {
        std::string text = keymapText();
        ASSERT_TRUE(keyboard.setKeymap(MemFd(text), text.size() + 1));
    }
    // A key event, then the modifiers when the key changed them (the order
    // in which a wlroots compositor sends them).
    void key(XkbKeyTranslator& keyboard, std::uint32_t code, bool pressed, std::uint32_t now = 0) {
        keyboard.key(code, pressed, now);
        auto changed = xkb_state_update_key(state_, code + 8, pressed ? XKB_KEY_DOWN : XKB_KEY_UP);
        constexpr int SENT = XKB_STATE_MODS_DEPRESSED | XKB_STATE_MODS_LATCHED | XKB_STATE_MODS_LOCKED |
                             XKB_STATE_LAYOUT_EFFECTIVE;
        if (changed & SENT) {
            keyboard.modifiers(xkb_state_serialize_mods(state_, XKB_STATE_MODS_DEPRESSED),
                               xkb_state_serialize_mods(state_, XKB_STATE_MODS_LATCHED),
                               xkb_state_serialize_mods(state_, XKB_STATE_MODS_LOCKED),
                               xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE));
        }
    }

private:
    xkb_context* context_;
    xkb_keymap* keymap_;
    xkb_state* state_;
};

struct Fixture {
    std::vector<std::string> events;
    XkbKeyTranslator keyboard{[this](const InputEvent& e) { events.push_back(Describe(e)); }, "en_US.UTF-8"};
};

// A key action: positive codes press, negative ones let go.
constexpr int Up(int code) { return -code; }

TEST(XkbKeyTranslator, KeysGiveTheirVirtualKeyAltAndText) {
    const struct {
        const char* name;
        const char* layout;
        const char* options;
        std::vector<int> keys;
        std::vector<std::string> expected;
    } cases[] = {
        {"a letter", "us", "", {KEY_A, Up(KEY_A)}, {"down 41 'a'", "up 41"}},
        {"Shift types the capital",
         "us",
         "",
         {KEY_LEFTSHIFT, KEY_A, Up(KEY_A), Up(KEY_LEFTSHIFT)},
         {"down 10", "down 41 'A'", "up 41", "up 10"}},
        {"Control types nothing", "us", "", {KEY_LEFTCTRL, KEY_A, Up(KEY_A)}, {"down 11", "down 41", "up 41"}},
        // The Alt key's own press is before Alt is held; its release while it is.
        {"Alt held",
         "us",
         "",
         {KEY_LEFTALT, KEY_A, Up(KEY_A), Up(KEY_LEFTALT)},
         {"down 12", "down 41 alt 'a'", "up 41 alt", "up 12 alt"}},
        {"the layout's symbol names the key", "de", "", {KEY_Y, Up(KEY_Y)}, {"down 5a 'z'", "up 5a"}},
        {"another script types its letters", "ru", "", {KEY_A, KEY_BACKSPACE}, {"down ff 'ф'", "down 8"}},
        // AltGr is the third level, not Alt.
        {"AltGr",
         "de",
         "",
         {KEY_RIGHTALT, KEY_Q, Up(KEY_Q), Up(KEY_RIGHTALT)},
         {"down 12", "down 51 '@'", "up 51", "up 12"}},
        {"a dead key composes with the next",
         "de",
         "",
         {KEY_GRAVE, Up(KEY_GRAVE), KEY_E, Up(KEY_E)},
         {"down ff", "up ff", "down 45 'ê'", "up 45"}},
        {"a dead key and space type the accent", "de", "", {KEY_GRAVE, KEY_SPACE}, {"down ff", "down 20 '^'"}},
        {"a broken sequence types nothing", "de", "", {KEY_GRAVE, KEY_Q, KEY_A}, {"down ff", "down 51", "down 41 'a'"}},
        {"a compose sequence",
         "us",
         "compose:ralt",
         {KEY_RIGHTALT, Up(KEY_RIGHTALT), KEY_O, KEY_C},
         {"down ff", "up ff", "down 4f", "down 43 '©'"}},
        // The keypad's virtual key is its first level's (as on X); the text follows NumLock.
        {"keypad without NumLock", "us", "", {KEY_KP1, Up(KEY_KP1), KEY_KP8}, {"down 23", "up 23", "down 26"}},
        {"keypad with NumLock",
         "us",
         "",
         {KEY_NUMLOCK, Up(KEY_NUMLOCK), KEY_KP1, KEY_KPPLUS},
         {"down 90", "up 90", "down 23 '1'", "down 6b '+'"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Compositor compositor(c.layout, c.options);
        Fixture f;
        compositor.sendKeymap(f.keyboard);
        for (int k : c.keys) {
            compositor.key(f.keyboard, static_cast<std::uint32_t>(k > 0 ? k : -k), k > 0);
        }
        EXPECT_EQ(f.events, c.expected);
    }
}

TEST(XkbKeyTranslator, AHeldKeyRepeatsAfterTheDelayAtTheRate) {
    Compositor compositor("us");
    Fixture f;
    compositor.sendKeymap(f.keyboard);
    f.keyboard.repeatInfo(10, 300);  // every 100 ms after 300 ms
    EXPECT_FALSE(f.keyboard.repeatDeadline());

    compositor.key(f.keyboard, KEY_A, true, 1000);
    ASSERT_EQ(f.keyboard.repeatDeadline(), 1300u);
    f.keyboard.repeat(1299);
    EXPECT_EQ(f.events.size(), 1u);
    f.keyboard.repeat(1300);
    f.keyboard.repeat(1500);  // the one at 1400 and the one at 1500
    EXPECT_EQ(f.events, (std::vector<std::string>{"down 41 'a'", "down 41 'a'", "down 41 'a'", "down 41 'a'"}));
    EXPECT_EQ(f.keyboard.repeatDeadline(), 1600u);

    // Shift pressed meanwhile: the key goes on, typing capitals.
    compositor.key(f.keyboard, KEY_LEFTSHIFT, true, 1550);
    f.keyboard.repeat(1600);
    EXPECT_EQ(f.events.back(), "down 41 'A'");
    // Letting go of another key leaves it repeating; of it, ends the repeat.
    compositor.key(f.keyboard, KEY_LEFTSHIFT, false, 1650);
    EXPECT_TRUE(f.keyboard.repeatDeadline());
    compositor.key(f.keyboard, KEY_A, false, 1660);
    EXPECT_FALSE(f.keyboard.repeatDeadline());

    // Modifiers do not repeat; a leave ends a repeat; so does a rate of 0.
    compositor.key(f.keyboard, KEY_LEFTCTRL, true, 2000);
    EXPECT_FALSE(f.keyboard.repeatDeadline());
    compositor.key(f.keyboard, KEY_B, true, 2000);
    f.keyboard.leave();
    EXPECT_FALSE(f.keyboard.repeatDeadline());
    compositor.key(f.keyboard, KEY_C, true, 2000);
    f.keyboard.repeatInfo(0, 300);
    EXPECT_FALSE(f.keyboard.repeatDeadline());
}

TEST(XkbKeyTranslator, RepeatKeepsTimeAcrossTheClocksWrapAndAfterAStall) {
    Compositor compositor("us");
    Fixture f;
    compositor.sendKeymap(f.keyboard);
    f.keyboard.repeatInfo(10, 300);
    compositor.key(f.keyboard, KEY_A, true, 0xFFFFFF00u);
    ASSERT_EQ(f.keyboard.repeatDeadline(), 0xFFFFFF00u + 300u);
    f.keyboard.repeat(0xFFFFFFF0u);  // before the wrap, the deadline after it
    EXPECT_EQ(f.events.size(), 1u);
    f.keyboard.repeat(0xFFFFFF00u + 300u);
    EXPECT_EQ(f.events.size(), 2u);
    // A program stopped for a minute gets one repeat, then the rate again.
    std::uint32_t late = 0xFFFFFF00u + 60000u;
    f.keyboard.repeat(late);
    EXPECT_EQ(f.events.size(), 3u);
    EXPECT_EQ(f.keyboard.repeatDeadline(), late + 100u);
}

TEST(XkbKeyTranslator, KeysHeldAreLetGoWhenTheKeyboardGoesOrComesBackWithoutThem) {
    Compositor compositor("us");
    Fixture f;
    compositor.sendKeymap(f.keyboard);
    compositor.key(f.keyboard, KEY_A, true);
    f.keyboard.leave();
    EXPECT_EQ(f.events, (std::vector<std::string>{"down 41 'a'", "up 41"}));
    // Keys pressed while the keyboard was elsewhere are no news on its return.
    const std::uint32_t held[] = {KEY_B};
    f.keyboard.enter(held, 1);
    EXPECT_EQ(f.events.size(), 2u);
    // A key the layer has as held that the compositor says is not (a missed release).
    compositor.key(f.keyboard, KEY_C, true);
    f.keyboard.enter(nullptr, 0);
    EXPECT_EQ(f.events.back(), "up 43");
}

TEST(XkbKeyTranslator, AKeymapThatCannotBeReadLeavesTheOneInUse) {
    Fixture f;
    EXPECT_FALSE(f.keyboard.hasKeymap());
    f.keyboard.key(KEY_A, true, 0);  // no keymap yet: nothing
    EXPECT_TRUE(f.events.empty());

    Compositor compositor("us");
    std::string text = compositor.keymapText();
    // Without its terminating NUL, as some compositors send it.
    ASSERT_TRUE(f.keyboard.setKeymap(MemFd(text, false), text.size()));

    int garbage = MemFd("xkb_keymap { this is not a keymap");
    EXPECT_FALSE(f.keyboard.setKeymap(garbage, 34));
    EXPECT_EQ(fcntl(garbage, F_GETFD), -1) << "the keymap's fd is closed";
    int empty = MemFd("", false);
    EXPECT_FALSE(f.keyboard.setKeymap(empty, 0));
    EXPECT_EQ(fcntl(empty, F_GETFD), -1);
    int tooLong = MemFd("x");
    EXPECT_FALSE(f.keyboard.setKeymap(tooLong, 1 << 20));  // past the file's end

    compositor.key(f.keyboard, KEY_A, true);
    EXPECT_EQ(f.events, std::vector<std::string>{"down 41 'a'"});
}

}  // namespace
