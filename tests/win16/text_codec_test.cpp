// The layer's code page against the desktop's UTF-8: what a key types comes
// in as its Windows-1252 byte, and a character the code page cannot hold is
// refused rather than turned into a stand-in. The one UTF-8 decoder (the key
// text, the X11 backend's input, the simulator's scripts) takes only the
// shortest form of a scalar value.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "win16/text_codec.h"

namespace {

using win16::text::CodePageToUtf8;
using win16::text::DecodeUtf8;
using win16::text::Utf8ToCodePage;

TEST(TextCodec, KeyTextToCodePage) {
    struct Case {
        const char* utf8;
        std::optional<BYTE> byte;
    };
    const Case cases[] = {
        {"a", 'a'},
        {"\xC3\xA9", 0xE9},          // é
        {"\xE2\x82\xAC", 0x80},      // € lives in the code page's own range
        {"\xC5\x93", 0x9C},          // œ
        {"\xC2\xA0", 0xA0},          // no-break space
        {"\xE2\x82\xBD", std::nullopt},  // ₽: not in the code page
        {"\xD0\x96", std::nullopt},      // Cyrillic Zhe
        {"\xF0\x9F\x98\x80", std::nullopt},  // an emoji
        {"ab", std::nullopt},            // two characters
        {"\xC3", std::nullopt},          // cut short
        {"\xC1\x81", std::nullopt},      // an overlong "A" types nothing, not an "A"
        {"\xE0\x81\x81", std::nullopt},  // the same in three bytes
        {"\xC0\x80", std::nullopt},      // an overlong NUL
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(Utf8ToCodePage(c.utf8), c.byte);
    }
}

TEST(TextCodec, DecodesOnlyTheShortestFormOfAScalarValue) {
    struct Case {
        const char* bytes;
        std::size_t length;
        std::optional<char32_t> codePoint;
        std::size_t used;
    };
    const Case cases[] = {
        // The edges of each length.
        {"\x7F", 1, 0x7F, 1},
        {"\xC2\x80", 2, 0x80, 2},
        {"\xDF\xBF", 2, 0x7FF, 2},
        {"\xE0\xA0\x80", 3, 0x800, 3},
        {"\xEF\xBF\xBF", 3, 0xFFFF, 3},
        {"\xF0\x90\x80\x80", 4, 0x10000, 4},
        {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF, 4},
        {"\xC3\xA9zz", 4, 0xE9, 2},  // the first character only
        // Overlong forms.
        {"\xC1\x81", 2, std::nullopt, 1},
        {"\xE0\x9F\xBF", 3, std::nullopt, 1},
        {"\xF0\x8F\xBF\xBF", 4, std::nullopt, 1},
        // Surrogates, and past U+10FFFF.
        {"\xED\xA0\x80", 3, std::nullopt, 1},
        {"\xED\xBF\xBF", 3, std::nullopt, 1},
        {"\xF4\x90\x80\x80", 4, std::nullopt, 1},
        {"\xF5\x80\x80\x80", 4, std::nullopt, 1},
        // Stray, missing and cut-short continuation bytes.
        {"\x80", 1, std::nullopt, 1},
        {"\xC3" "a", 2, std::nullopt, 1},
        {"\xE2\x82", 2, std::nullopt, 1},
        {"\xE2\x82\xAC", 2, std::nullopt, 1},  // the length given cuts it short
        {"\xFF", 1, std::nullopt, 1},
        {"", 0, std::nullopt, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes, c.length)));
        std::size_t used = 0;
        EXPECT_EQ(DecodeUtf8(c.bytes, c.length, used), c.codePoint);
        EXPECT_EQ(used, c.used);
    }
}

TEST(TextCodec, TitlesGoToTheDesktopAsUtf8) {
    EXPECT_EQ(CodePageToUtf8("Caf\xE9 \x80"), "Caf\xC3\xA9 \xE2\x82\xAC");
    EXPECT_EQ(CodePageToUtf8("Velvet Shadow "), "Velvet Shadow ");
}

}  // namespace
