// Key tables: ranges of key symbols that map onto ranges of virtual keys, and
// single symbols that map onto one key each.
#include "win16/backend/x11/keymap.h"

#include <X11/keysym.h>

#include <string>

#include "win16/text_codec.h"

namespace win16::backend {
namespace {

// Both ends are inclusive. A symbol maps to firstVk plus its distance from first, so symbols and
// virtual keys must run in the same order without gaps.
struct RangeMapping {
    unsigned long first;
    unsigned long last;
    std::uint16_t firstVk;
};

// Both letter cases give the same key: XK_c and XK_C each lie 2 past their range's start, so both
// become 0x41 + 2 = 0x43.
constexpr RangeMapping RANGES[] = {
    {XK_a, XK_z, 0x41},           {XK_A, XK_Z, 0x41},         {XK_0, XK_9, 0x30},
    {XK_F1, XK_F24, 0x70},        {XK_KP_0, XK_KP_9, 0x60},
};

struct KeyMapping {
    unsigned long keysym;
    std::uint16_t vk;
};

// Left and right Shift, Control and Alt share one code, while the two Super keys keep separate
// ones. Punctuation is listed by its unshifted symbol only: XK_equal gives 0xBB, but XK_plus
// matches nothing and ends as VK_UNKNOWN.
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
    // In these two spans the symbol's value is the character's code point; the gap between them
    // holds only control codes.
    if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF)) {
        return static_cast<std::uint32_t>(keysym);  // Latin-1
    }
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9) {
        return static_cast<std::uint32_t>('0' + (keysym - XK_KP_0));
    }
    // A top byte of 01 marks a symbol that carries its code point in the low 24 bits: 0x010020AC
    // gives 0x20AC. Those bits can exceed 0x10FFFF, which PrintableText rejects.
    if ((keysym & 0xFF000000UL) == 0x01000000UL) {
        return static_cast<std::uint32_t>(keysym & 0x00FFFFFFUL);  // direct Unicode symbols
    }
    // Keys such as Return or F1 end here; PrintableText turns the 0 into no text.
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

// Returns the UTF-8 length without the terminator. A result of 0 means either an unprintable
// character or too small a buffer; out is then an empty string, or untouched if size is 0.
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
    std::string bytes = text::EncodeUtf8(cp);
    // The extra byte is for the terminator: a three-byte character needs a size of at least 4. One
    // that doesn't fit is dropped whole, so out never holds a partial sequence.
    if (bytes.size() + 1 > size) {
        return 0;
    }
    // std::string::copy writes no terminator, so the next line must add it.
    bytes.copy(out, bytes.size());
    out[bytes.size()] = 0;
    return bytes.size();
}

}  // namespace win16::backend
