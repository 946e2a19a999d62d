// The layer's code page against the desktop's UTF-8: what a key types comes
// in as its Windows-1252 byte, and a character the code page cannot hold is
// refused rather than turned into a stand-in.
#include <gtest/gtest.h>

#include <optional>

#include "win16/text_codec.h"

namespace {

using win16::text::CodePageToUtf8;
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
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(Utf8ToCodePage(c.utf8), c.byte);
    }
}

TEST(TextCodec, TitlesGoToTheDesktopAsUtf8) {
    EXPECT_EQ(CodePageToUtf8("Caf\xE9 \x80"), "Caf\xC3\xA9 \xE2\x82\xAC");
    EXPECT_EQ(CodePageToUtf8("Velvet Shadow "), "Velvet Shadow ");
}

}  // namespace
