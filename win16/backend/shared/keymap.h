// From X key symbols (xkbcommon's are the same) to what the layer's input
// speaks: Windows virtual-key codes and bounded, checked UTF-8 text (decoded
// by the layer's one decoder, text_codec.h). Both display backends use it.
#pragma once
#include <cstddef>
#include <cstdint>

namespace win16::backend {

// The virtual key of an unshifted key symbol; VK_UNKNOWN for keys that have none.
constexpr std::uint16_t VK_UNKNOWN = 0xFF;
std::uint16_t VirtualKeyOf(unsigned long keysym);

// Writes the UTF-8 of the character a key symbol types, NUL-terminated, into
// `out` (at least 5 bytes); "" for keys that type no printable character.
// Returns the number of bytes written, without the terminator.
std::size_t TextOf(unsigned long keysym, char* out, std::size_t size);

// The same for a code point: "" unless it is a printable character.
std::size_t PrintableText(std::uint32_t codePoint, char* out, std::size_t size);

}  // namespace win16::backend
