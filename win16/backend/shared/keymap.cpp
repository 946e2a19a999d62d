// Key tables: ranges of key symbols that map onto ranges of virtual keys, and
// single symbols that map onto one key each.
#include "win16/backend/shared/keymap.h"

#include <xkbcommon/xkbcommon-keysyms.h>

#include <string>

#include "win16/text_codec.h"

namespace win16::backend {
namespace {

// Both ends belong to the range. A symbol keeps its distance from `first` when it is carried over
// to `firstVk`, so symbols and virtual keys must run in the same order without gaps.
struct RangeMapping {
    unsigned long first;
    unsigned long last;
    std::uint16_t firstVk;
};

// Small and capital letters share one range of keys, while the keypad digits get keys of their
// own, apart from the digits of the main row. No two ranges overlap, so their order does not
// matter.
constexpr RangeMapping RANGES[] = {
    {XKB_KEY_a, XKB_KEY_z, 0x41},        {XKB_KEY_A, XKB_KEY_Z, 0x41},        {XKB_KEY_0, XKB_KEY_9, 0x30},
    {XKB_KEY_F1, XKB_KEY_F24, 0x70},     {XKB_KEY_KP_0, XKB_KEY_KP_9, 0x60},
};

struct KeyMapping {
    unsigned long keysym;
    std::uint16_t vk;
};

// Several symbols may give one key: both Shift keys become 0x10, though the two Super keys stay
// apart. Shifted punctuation such as the colon has no entry, which is why callers pass the
// unshifted symbol.
constexpr KeyMapping KEYS[] = {
    {XKB_KEY_BackSpace, 0x08},         {XKB_KEY_Tab, 0x09},               {XKB_KEY_ISO_Left_Tab, 0x09},
    {XKB_KEY_Clear, 0x0C},             {XKB_KEY_Return, 0x0D},            {XKB_KEY_KP_Enter, 0x0D},
    {XKB_KEY_Shift_L, 0x10},           {XKB_KEY_Shift_R, 0x10},           {XKB_KEY_Control_L, 0x11},
    {XKB_KEY_Control_R, 0x11},         {XKB_KEY_Alt_L, 0x12},             {XKB_KEY_Alt_R, 0x12},
    {XKB_KEY_Meta_L, 0x12},            {XKB_KEY_Meta_R, 0x12},            {XKB_KEY_ISO_Level3_Shift, 0x12},
    {XKB_KEY_Pause, 0x13},             {XKB_KEY_Caps_Lock, 0x14},         {XKB_KEY_Escape, 0x1B},
    {XKB_KEY_space, 0x20},             {XKB_KEY_KP_Space, 0x20},          {XKB_KEY_Prior, 0x21},
    {XKB_KEY_KP_Prior, 0x21},          {XKB_KEY_Next, 0x22},              {XKB_KEY_KP_Next, 0x22},
    {XKB_KEY_End, 0x23},               {XKB_KEY_KP_End, 0x23},            {XKB_KEY_Home, 0x24},
    {XKB_KEY_KP_Home, 0x24},           {XKB_KEY_Left, 0x25},              {XKB_KEY_KP_Left, 0x25},
    {XKB_KEY_Up, 0x26},                {XKB_KEY_KP_Up, 0x26},             {XKB_KEY_Right, 0x27},
    {XKB_KEY_KP_Right, 0x27},          {XKB_KEY_Down, 0x28},              {XKB_KEY_KP_Down, 0x28},
    {XKB_KEY_Select, 0x29},            {XKB_KEY_Print, 0x2C},             {XKB_KEY_Execute, 0x2B},
    {XKB_KEY_Insert, 0x2D},            {XKB_KEY_KP_Insert, 0x2D},         {XKB_KEY_Delete, 0x2E},
    {XKB_KEY_KP_Delete, 0x2E},         {XKB_KEY_Help, 0x2F},              {XKB_KEY_Super_L, 0x5B},
    {XKB_KEY_Super_R, 0x5C},           {XKB_KEY_Menu, 0x5D},              {XKB_KEY_KP_Multiply, 0x6A},
    {XKB_KEY_KP_Add, 0x6B},            {XKB_KEY_KP_Separator, 0x6C},      {XKB_KEY_KP_Subtract, 0x6D},
    {XKB_KEY_KP_Decimal, 0x6E},        {XKB_KEY_KP_Divide, 0x6F},         {XKB_KEY_Num_Lock, 0x90},
    {XKB_KEY_Scroll_Lock, 0x91},       {XKB_KEY_semicolon, 0xBA},         {XKB_KEY_equal, 0xBB},
    {XKB_KEY_comma, 0xBC},             {XKB_KEY_minus, 0xBD},             {XKB_KEY_period, 0xBE},
    {XKB_KEY_slash, 0xBF},             {XKB_KEY_grave, 0xC0},             {XKB_KEY_bracketleft, 0xDB},
    {XKB_KEY_backslash, 0xDC},         {XKB_KEY_bracketright, 0xDD},      {XKB_KEY_apostrophe, 0xDE},
};

// The Unicode code point a key symbol types, 0 for none.
std::uint32_t CodePointOf(unsigned long keysym) {
    // In these two stretches a key symbol's number is its code point: XKB_KEY_a is 0x61. The gap
    // between them would be control characters.
    if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF)) {
        return static_cast<std::uint32_t>(keysym);  // Latin-1
    }
    // Keypad digits have numbers far from their characters, so they are counted from '0':
    // XKB_KEY_KP_5 gives 0x35.
    if (keysym >= XKB_KEY_KP_0 && keysym <= XKB_KEY_KP_9) {
        return static_cast<std::uint32_t>('0' + (keysym - XKB_KEY_KP_0));
    }
    // The top byte 0x01 marks a symbol that carries its code point in the lower 24 bits:
    // 0x010020AC gives 0x20AC, the euro sign. Values past Unicode get through here and are turned
    // down by PrintableText.
    if ((keysym & 0xFF000000UL) == 0x01000000UL) {
        return static_cast<std::uint32_t>(keysym & 0x00FFFFFFUL);  // direct Unicode symbols
    }
    // 0 lies below the first printable character, so TextOf ends up with "" for such a key.
    return 0;
}

}  // namespace

std::uint16_t VirtualKeyOf(unsigned long keysym) {
    for (const RangeMapping& r : RANGES) {
        if (keysym >= r.first && keysym <= r.last) {
            // For XKB_KEY_c the distance is 2, so the key is 0x41 + 2 = 0x43.
            return static_cast<std::uint16_t>(r.firstVk + (keysym - r.first));
        }
    }
    for (const KeyMapping& k : KEYS) {
        if (k.keysym == keysym) {
            return k.vk;
        }
    }
    return VK_UNKNOWN;
}

std::size_t TextOf(unsigned long keysym, char* out, std::size_t size) {
    return PrintableText(CodePointOf(keysym), out, size);
}

std::size_t PrintableText(std::uint32_t cp, char* out, std::size_t size) {
    // Without room for even the terminator, `out` must not be touched.
    if (size == 0) {
        return 0;
    }
    // Set before the checks, so that each early return below leaves "" and not old text; PushText
    // tells by the first byte whether a character came.
    out[0] = 0;
    // Printable characters only: no controls, no surrogates, nothing past Unicode.
    bool printable = cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp < 0xA0) && !(cp >= 0xD800 && cp <= 0xDFFF) &&
                     cp <= 0x10FFFF;
    if (!printable) {
        return 0;
    }
    std::string bytes = text::EncodeUtf8(cp);
    // The extra byte is the terminator. A character that does not fit is dropped whole, never cut
    // inside its sequence: the euro sign takes three bytes and needs a size of 4.
    if (bytes.size() + 1 > size) {
        return 0;
    }
    // std::string::copy writes no terminator, so the next line adds it.
    bytes.copy(out, bytes.size());
    out[bytes.size()] = 0;
    return bytes.size();
}

}  // namespace win16::backend
