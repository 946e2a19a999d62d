// Windows-1252 and UTF-8.
#include "win16/text_codec.h"

#include <cctype>

#include <cstring>

namespace win16::text {
namespace {

// 0x80..0x9F: the code page's own characters; the rest is Latin-1.
constexpr char32_t HIGH_CONTROLS[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

}  // namespace

char32_t CodePageToUnicode(BYTE b) {
    // Only these 32 bytes need the table; any other byte equals its code point, so 0x80 gives
    // U+20AC while 0xE9 falls through as U+00E9.
    if (b >= 0x80 && b < 0xA0) {
        return HIGH_CONTROLS[b - 0x80];
    }
    return b;
}

std::optional<BYTE> UnicodeToCodePage(char32_t c) {
    // U+0080 to U+009F fail this test and match no table entry, so they yield nothing although
    // bytes of those numbers exist.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
        return static_cast<BYTE>(c);
    }
    for (int i = 0; i < 32; ++i) {
        if (c != 0 && HIGH_CONTROLS[i] == c) {
            return static_cast<BYTE>(0x80 + i);
        }
    }
    return std::nullopt;
}

std::optional<char32_t> DecodeUtf8(const char* text, std::size_t length, std::size_t& used) {
    // Set before any check, so each failing return leaves it at 1, even for empty input, where
    // there is no byte to step over.
    used = 1;
    if (text == nullptr || length == 0) {
        return std::nullopt;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    if (p[0] < 0x80) {
        return p[0];
    }
    // The lead byte gives the length; C0, C1 and F5 to FF lead nothing valid.
    std::size_t n = p[0] >= 0xC2 && p[0] <= 0xDF ? 2 : (p[0] & 0xF0) == 0xE0 ? 3 : p[0] >= 0xF0 && p[0] <= 0xF4 ? 4 : 0;
    // Tested before the loop, which therefore never reads past `length` when a character is cut
    // off at the end.
    if (n == 0 || n > length) {
        return std::nullopt;
    }
    // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes. E2 82 AC
    // starts as 2, grows to 0x82, then to 0x20AC.
    char32_t c = p[0] & (0x7F >> n);
    for (std::size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) {
            return std::nullopt;
        }
        c = (c << 6) | (p[i] & 0x3F);
    }
    // Indexed by n, which is 2 to 4 here. E0 80 80 passes the loop with c = 0 and is refused for
    // being below 0x800.
    static constexpr char32_t SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < SMALLEST[n] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
        return std::nullopt;
    }
    used = n;
    return c;
}

std::string EncodeUtf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

std::optional<BYTE> Utf8ToCodePage(const char* utf8) {
    if (utf8 == nullptr) {
        return std::nullopt;
    }
    std::size_t length = std::strlen(utf8);
    std::size_t used = 0;
    std::optional<char32_t> c = DecodeUtf8(utf8, length, used);
    if (!c || used != length) {
        return std::nullopt;  // malformed, or more than one character
    }
    return UnicodeToCodePage(*c);
}

std::string CodePageToUtf8(const char* text) {
    std::string out;
    for (const auto* p = reinterpret_cast<const unsigned char*>(text); p != nullptr && *p != 0; ++p) {
        // The loop ends at the zero byte, so 0 here means an unassigned byte, which is dropped.
        if (char32_t c = CodePageToUnicode(*p); c != 0) {
            out += EncodeUtf8(c);
        }
    }
    return out;
}

std::string FoldedName(const char* name) {
    std::string out = name != nullptr ? name : "";
    for (char& c : out) {
        // Without the unsigned cast, a byte from 0x80 up could reach tolower as a negative int,
        // which is undefined.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

}  // namespace win16::text
