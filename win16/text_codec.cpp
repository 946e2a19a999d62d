// Windows-1252 and UTF-8.
#include "win16/text_codec.h"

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
    if (b >= 0x80 && b < 0xA0) {
        return HIGH_CONTROLS[b - 0x80];
    }
    return b;
}

std::optional<BYTE> UnicodeToCodePage(char32_t c) {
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

std::optional<BYTE> Utf8ToCodePage(const char* utf8) {
    const auto* p = reinterpret_cast<const unsigned char*>(utf8);
    if (p == nullptr || p[0] == 0) {
        return std::nullopt;
    }
    char32_t c = 0;
    int more = 0;
    if (p[0] < 0x80) {
        c = p[0];
    } else if ((p[0] & 0xE0) == 0xC0) {
        c = p[0] & 0x1F;
        more = 1;
    } else if ((p[0] & 0xF0) == 0xE0) {
        c = p[0] & 0x0F;
        more = 2;
    } else if ((p[0] & 0xF8) == 0xF0) {
        c = p[0] & 0x07;
        more = 3;
    } else {
        return std::nullopt;
    }
    for (int i = 1; i <= more; ++i) {
        if ((p[i] & 0xC0) != 0x80) {
            return std::nullopt;
        }
        c = (c << 6) | (p[i] & 0x3F);
    }
    if (p[more + 1] != 0) {
        return std::nullopt;  // more than one character
    }
    return UnicodeToCodePage(c);
}

std::string CodePageToUtf8(const char* text) {
    std::string out;
    for (const auto* p = reinterpret_cast<const unsigned char*>(text); p != nullptr && *p != 0; ++p) {
        char32_t c = CodePageToUnicode(*p);
        if (c == 0) {
            continue;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace win16::text
