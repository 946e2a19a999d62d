// The layer's text is the 8-bit Windows-1252 code page; the desktop speaks
// UTF-8. These turn one into the other.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "win16/types.h"

namespace win16::text {

// The Unicode code point of a Windows-1252 byte (0 for the five unassigned ones).
char32_t CodePageToUnicode(BYTE b);
// The Windows-1252 byte of a code point; nothing when the code page cannot hold it.
std::optional<BYTE> UnicodeToCodePage(char32_t c);
// The byte of the one character that `utf8` holds (a key's text); nothing
// when it holds no character, more than one, malformed UTF-8, or one the code
// page cannot hold.
std::optional<BYTE> Utf8ToCodePage(const char* utf8);
// A Windows-1252 text as UTF-8 (window titles for the desktop).
std::string CodePageToUtf8(const char* text);

}  // namespace win16::text
