// The X key map without a display: a key symbol's virtual key (the key the
// user pressed, whatever it types) and the text it types by itself, for the
// kinds of keys a keyboard has: letters, digits, punctuation, function and
// modifier keys, the keypad, dead keys, Latin-1 and Unicode symbols.
#include "win16/backend/shared/keymap.h"

#include <xkbcommon/xkbcommon-keysyms.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using win16::backend::TextOf;
using win16::backend::VirtualKeyOf;
using win16::backend::VK_UNKNOWN;

std::string Text(unsigned long keysym, std::size_t size = 8) {
    char out[8] = "junk";
    std::size_t n = TextOf(keysym, out, size);
    EXPECT_EQ(n, std::string(out).size()) << std::hex << keysym;
    return out;
}

TEST(KeyMap, KeySymbolsGiveTheirVirtualKeyAndText) {
    const struct {
        unsigned long keysym;
        std::uint16_t vk;
        const char* text;
    } cases[] = {
        // Letters name the key by its capital, in either case, and type themselves.
        {XKB_KEY_a, 'A', "a"},
        {XKB_KEY_z, 'Z', "z"},
        {XKB_KEY_Q, 'Q', "Q"},
        {XKB_KEY_0, '0', "0"},
        {XKB_KEY_9, '9', "9"},
        {XKB_KEY_space, 0x20, " "},
        // The punctuation keys of a US keyboard: VK_OEM_1 (0xBA) and on.
        {XKB_KEY_semicolon, 0xBA, ";"},
        {XKB_KEY_equal, 0xBB, "="},
        {XKB_KEY_comma, 0xBC, ","},
        {XKB_KEY_minus, 0xBD, "-"},
        {XKB_KEY_slash, 0xBF, "/"},
        {XKB_KEY_grave, 0xC0, "`"},
        {XKB_KEY_bracketleft, 0xDB, "["},
        {XKB_KEY_backslash, 0xDC, "\\"},
        {XKB_KEY_apostrophe, 0xDE, "'"},
        // A shifted symbol types itself; its key is named by its unshifted symbol, not here.
        {XKB_KEY_exclam, VK_UNKNOWN, "!"},
        // Keys that type no character by themselves.
        {XKB_KEY_Return, 0x0D, ""},
        {XKB_KEY_BackSpace, 0x08, ""},
        {XKB_KEY_Tab, 0x09, ""},
        {XKB_KEY_ISO_Left_Tab, 0x09, ""},  // Shift+Tab
        {XKB_KEY_Escape, 0x1B, ""},
        {XKB_KEY_Delete, 0x2E, ""},
        {XKB_KEY_Left, 0x25, ""},
        {XKB_KEY_Next, 0x22, ""},  // Page Down
        {XKB_KEY_F1, 0x70, ""},
        {XKB_KEY_F12, 0x7B, ""},
        {XKB_KEY_F24, 0x87, ""},
        {XKB_KEY_Shift_R, 0x10, ""},
        {XKB_KEY_Control_R, 0x11, ""},
        {XKB_KEY_Alt_L, 0x12, ""},
        {XKB_KEY_ISO_Level3_Shift, 0x12, ""},  // AltGr is an Alt key
        {XKB_KEY_Super_L, 0x5B, ""},
        {XKB_KEY_Caps_Lock, 0x14, ""},
        // The keypad: digits with Num Lock (VK_NUMPAD0 is 0x60), the moves without it, Enter as Return.
        {XKB_KEY_KP_0, 0x60, "0"},
        {XKB_KEY_KP_7, 0x67, "7"},
        {XKB_KEY_KP_9, 0x69, "9"},
        {XKB_KEY_KP_Home, 0x24, ""},
        {XKB_KEY_KP_Up, 0x26, ""},
        {XKB_KEY_KP_Insert, 0x2D, ""},
        {XKB_KEY_KP_Delete, 0x2E, ""},
        {XKB_KEY_KP_Enter, 0x0D, ""},
        // Dead keys have no key of their own and type nothing: the input method composes their character.
        {XKB_KEY_dead_acute, VK_UNKNOWN, ""},
        {XKB_KEY_dead_circumflex, VK_UNKNOWN, ""},
        {XKB_KEY_dead_diaeresis, VK_UNKNOWN, ""},
        // Latin-1 symbols type their character in UTF-8.
        {XKB_KEY_eacute, VK_UNKNOWN, "\xC3\xA9"},
        {XKB_KEY_ssharp, VK_UNKNOWN, "\xC3\x9F"},
        {XKB_KEY_nobreakspace, VK_UNKNOWN, "\xC2\xA0"},
        // Unicode symbols (0x01000000 + the code point), up to four bytes; controls and surrogates type nothing.
        {0x010003A9, VK_UNKNOWN, "\xCE\xA9"},          // Greek capital omega
        {0x010020AC, VK_UNKNOWN, "\xE2\x82\xAC"},      // the euro sign
        {0x0101F600, VK_UNKNOWN, "\xF0\x9F\x98\x80"},  // a face, beyond the 16-bit plane
        {0x0100007F, VK_UNKNOWN, ""},                  // DEL
        {0x01000085, VK_UNKNOWN, ""},                  // a C1 control
        {0x0100D800, VK_UNKNOWN, ""},                  // a lone surrogate
        {0x01110000, VK_UNKNOWN, ""},                  // past Unicode
        {XKB_KEY_VoidSymbol, VK_UNKNOWN, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "keysym 0x" << std::hex << c.keysym);
        EXPECT_EQ(VirtualKeyOf(c.keysym), c.vk);
        EXPECT_EQ(Text(c.keysym), c.text);
    }
}

TEST(KeyMap, KeypadOperatorsAreTheirOwnKeys) {
    // VK_MULTIPLY .. VK_DIVIDE: apart from the main keyboard's minus, slash and period.
    const std::pair<unsigned long, std::uint16_t> keys[] = {
        {XKB_KEY_KP_Multiply, 0x6A}, {XKB_KEY_KP_Add, 0x6B},     {XKB_KEY_KP_Separator, 0x6C},
        {XKB_KEY_KP_Subtract, 0x6D}, {XKB_KEY_KP_Decimal, 0x6E}, {XKB_KEY_KP_Divide, 0x6F},
    };
    for (auto [keysym, vk] : keys) {
        EXPECT_EQ(VirtualKeyOf(keysym), vk) << std::hex << keysym;
    }
}

TEST(KeyMap, TextStopsAtTheRoomGiven) {
    // A character and its terminator fit, or the text is empty.
    EXPECT_EQ(Text(0x010020AC, 4), "\xE2\x82\xAC");
    EXPECT_EQ(Text(0x010020AC, 3), "");
    EXPECT_EQ(Text(XKB_KEY_a, 2), "a");
    EXPECT_EQ(Text(XKB_KEY_a, 1), "");
    char untouched[1] = {'x'};
    EXPECT_EQ(TextOf(XKB_KEY_a, untouched, 0), 0u);
    EXPECT_EQ(untouched[0], 'x');
}

}  // namespace
