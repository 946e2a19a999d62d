// Key tables: ranges of key symbols that map onto ranges of virtual keys, and
// single symbols that map onto one key each.
#include "win16/backend/x11/keymap.h"

#include <X11/keysym.h>

namespace win16::backend {
namespace {

struct RangeMapping {
    unsigned long first;
    unsigned long last;
    std::uint16_t firstVk;
};

constexpr RangeMapping RANGES[] = {
    {XK_a, XK_z, 0x41},           {XK_A, XK_Z, 0x41},         {XK_0, XK_9, 0x30},
    {XK_F1, XK_F24, 0x70},        {XK_KP_0, XK_KP_9, 0x60},
};

struct KeyMapping {
    unsigned long keysym;
    std::uint16_t vk;
};

constexpr KeyMapping KEYS[] = {
    {XK_BackSpace, 0x08},   {XK_Tab, 0x09},          {XK_ISO_Left_Tab, 0x09}, {XK_Clear, 0x0C},
    {XK_Return, 0x0D},      {XK_KP_Enter, 0x0D},     {XK_Shift_L, 0x10},      {XK_Shift_R, 0x10},
    {XK_Control_L, 0x11},   {XK_Control_R, 0x11},    {XK_Alt_L, 0x12},        {XK_Alt_R, 0x12},
    {XK_Meta_L, 0x12},      {XK_Meta_R, 0x12},       {XK_ISO_Level3_Shift, 0x12},
    {XK_Pause, 0x13},       {XK_Caps_Lock, 0x14},    {XK_Escape, 0x1B},       {XK_space, 0x20},
    {XK_KP_Space, 0x20},    {XK_Prior, 0x21},        {XK_KP_Prior, 0x21},     {XK_Next, 0x22},
    {XK_KP_Next, 0x22},     {XK_End, 0x23},          {XK_KP_End, 0x23},       {XK_Home, 0x24},
    {XK_KP_Home, 0x24},     {XK_Left, 0x25},         {XK_KP_Left, 0x25},      {XK_Up, 0x26},
    {XK_KP_Up, 0x26},       {XK_Right, 0x27},        {XK_KP_Right, 0x27},     {XK_Down, 0x28},
    {XK_KP_Down, 0x28},     {XK_Select, 0x29},       {XK_Print, 0x2C},        {XK_Execute, 0x2B},
    {XK_Insert, 0x2D},      {XK_KP_Insert, 0x2D},    {XK_Delete, 0x2E},       {XK_KP_Delete, 0x2E},
    {XK_Help, 0x2F},        {XK_Super_L, 0x5B},      {XK_Super_R, 0x5C},      {XK_Menu, 0x5D},
    {XK_KP_Multiply, 0x6A}, {XK_KP_Add, 0x6B},       {XK_KP_Separator, 0x6C}, {XK_KP_Subtract, 0x6D},
    {XK_KP_Decimal, 0x6E},  {XK_KP_Divide, 0x6F},    {XK_Num_Lock, 0x90},     {XK_Scroll_Lock, 0x91},
    {XK_semicolon, 0xBA},   {XK_equal, 0xBB},        {XK_comma, 0xBC},        {XK_minus, 0xBD},
    {XK_period, 0xBE},      {XK_slash, 0xBF},        {XK_grave, 0xC0},        {XK_bracketleft, 0xDB},
    {XK_backslash, 0xDC},   {XK_bracketright, 0xDD}, {XK_apostrophe, 0xDE},
};

// The Unicode code point a key symbol types, 0 for none.
std::uint32_t CodePointOf(unsigned long keysym) {
    if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF)) {
        return static_cast<std::uint32_t>(keysym);  // Latin-1
    }
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9) {
        return static_cast<std::uint32_t>('0' + (keysym - XK_KP_0));
    }
    if ((keysym & 0xFF000000UL) == 0x01000000UL) {
        return static_cast<std::uint32_t>(keysym & 0x00FFFFFFUL);  // direct Unicode symbols
    }
    return 0;
}

}  // namespace

std::uint16_t VirtualKeyOf(unsigned long keysym) {
    for (const RangeMapping& r : RANGES) {
        if (keysym >= r.first && keysym <= r.last) {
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
    if (size == 0) {
        return 0;
    }
    out[0] = 0;
    // Printable characters only: no controls, no surrogates, nothing past Unicode.
    bool printable = cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp < 0xA0) && !(cp >= 0xD800 && cp <= 0xDFFF) &&
                     cp <= 0x10FFFF;
    if (!printable) {
        return 0;
    }
    unsigned char bytes[4];
    std::size_t n;
    if (cp < 0x80) {
        bytes[0] = static_cast<unsigned char>(cp);
        n = 1;
    } else if (cp < 0x800) {
        bytes[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
        bytes[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        n = 2;
    } else if (cp < 0x10000) {
        bytes[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
        bytes[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        bytes[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        n = 3;
    } else {
        bytes[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
        bytes[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
        bytes[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        bytes[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        n = 4;
    }
    if (n + 1 > size) {
        return 0;
    }
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = static_cast<char>(bytes[i]);
    }
    out[n] = 0;
    return n;
}

std::uint32_t DecodeUtf8(const char* text, std::size_t length, std::size_t& used) {
    used = 1;
    if (length == 0) {
        return 0;
    }
    auto b0 = static_cast<unsigned char>(text[0]);
    if (b0 < 0x80) {
        return b0;
    }
    std::size_t n = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
    if (n == 0 || n > length || b0 >= 0xF8) {
        return 0;
    }
    std::uint32_t cp = b0 & (0x7F >> n);
    for (std::size_t i = 1; i < n; ++i) {
        auto b = static_cast<unsigned char>(text[i]);
        if ((b & 0xC0) != 0x80) {
            return 0;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // The shortest form only: an overlong one hides what it says.
    static constexpr std::uint32_t SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < SMALLEST[n]) {
        return 0;
    }
    used = n;
    return cp;
}

}  // namespace win16::backend
