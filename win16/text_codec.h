// The layer's text is the 8-bit Windows-1252 code page; the desktop speaks
// UTF-8. These turn one into the other, and hold the one UTF-8 decoder that
// the layer, its backends and its tools use.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "win16/types.h"

namespace win16::text {

// The code point of the UTF-8 character that `text` (`length` bytes) starts
// with, and its length in `used`. Strict: nothing (and `used` 1, so that a
// caller can step over the bad byte) for a stray or missing continuation
// byte, a form longer than the shortest (C1 81 is no "A": an overlong form
// hides what it says), a surrogate, or a code point past U+10FFFF.
std::optional<char32_t> DecodeUtf8(const char* text, std::size_t length, std::size_t& used);
// The UTF-8 of a code point (at most U+10FFFF, no surrogate).
std::string EncodeUtf8(char32_t c);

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
// A name of a window class or a resource as the layer keys it: Windows
// compares these names without regard to case, so the ASCII letters are
// lowered. A null name is the empty one.
std::string FoldedName(const char* name);

}  // namespace win16::text
