// The WIN.INI text: finding, listing, setting and deleting on any text with
// any names and values. The input is the text, a section name, a key name
// and a value, each ended by a NUL byte (missing parts are empty).
//
// What must hold: a value that SetValue takes reads back exactly and setting
// it again changes nothing; the other keys of the section keep their values;
// a value it refuses leaves the text alone; DeleteKey finds what FindValue
// finds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "win16/profile/ini_text.h"

namespace {

void Check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

// The next NUL-ended part of the input, or the rest of it.
std::string_view Part(std::string_view& input) {
    std::size_t end = input.find('\0');
    std::string_view part = input.substr(0, end);
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    return part;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string original(Part(input));
    const std::string section(Part(input));
    const std::string key(Part(input));
    const std::string value(Part(input));
    using namespace win16::ini;

    const std::optional<std::string_view> before = FindValue(original, section, key);
    const std::vector<std::string> names = KeyNames(original, section);
    std::vector<std::optional<std::string>> others;
    for (const std::string& name : names) {
        std::optional<std::string_view> v = FindValue(original, section, name);
        Check(v.has_value());  // every listed key is found
        others.emplace_back(SameName(name, key) ? std::nullopt : std::optional<std::string>(*v));
    }

    std::string text = original;
    if (SetValue(text, section, key, value)) {
        std::optional<std::string_view> after = FindValue(text, section, key);
        Check(after.has_value() && *after == value);
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (others[i]) {
                std::optional<std::string_view> v = FindValue(text, section, names[i]);
                Check(v.has_value() && *v == *others[i]);
            }
        }
        const std::string once = text;
        Check(SetValue(text, section, key, value));
        Check(text == once);
    } else {
        Check(text == original);
    }

    text = original;
    Check(DeleteKey(text, section, key) == before.has_value());
    if (!before) {
        Check(text == original);
    }
    text = original;
    DeleteSection(text, section);
    return 0;
}
