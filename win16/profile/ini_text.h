// WIN.INI text in memory: finding a value and editing one, with no file in
// sight. "[Section]" lines open sections, "key=value" lines belong to the
// section above them. Section and key names compare without regard to ASCII
// case and without the blanks around them; values are the bytes after the
// '=' less the blanks at either end, and less one pair of double quotes that
// encloses all the rest: a value with blanks at its ends is written in quotes
// so that it reads back as it was set. The first section of a name and the
// first key of a name in it win; keys before any section belong to none.
// An edit changes only the bytes of the one value (or adds one line, or one
// section at the end) and keeps every other byte, line end and odd line.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace win16::ini {

// The value of `key` in `section`, or nothing when either is missing.
std::optional<std::string_view> FindValue(std::string_view text, std::string_view section, std::string_view key);

// The names of the keys of `section`, each once, as first written.
std::vector<std::string> KeyNames(std::string_view text, std::string_view section);

// Sets `key` of `section` to `value`: replaces the first such key's value,
// or adds the key at the end of the section's lines, or adds the section at
// the end of the text. A key that already reads as `value` is left as it is
// written, so that setting a value twice changes the text once. False, text
// unchanged, for names or values that the text could not hold (a line end or
// NUL anywhere, an empty name, ']' in the section, '=' in the key, blanks
// around a name).
bool SetValue(std::string& text, std::string_view section, std::string_view key, std::string_view value);

// Removes the line of the first `key` of `section`. False when none was there.
bool DeleteKey(std::string& text, std::string_view section, std::string_view key);

// Removes the first `section`: its header line and every line up to the next header.
bool DeleteSection(std::string& text, std::string_view section);

}  // namespace win16::ini
