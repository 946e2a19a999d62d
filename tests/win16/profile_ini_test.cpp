// WIN.INI text in memory: what a read finds, and that an edit changes the
// one value and keeps every other byte.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "win16/profile/ini_text.h"

namespace {

using win16::ini::DeleteKey;
using win16::ini::DeleteSection;
using win16::ini::FindValue;
using win16::ini::KeyNames;
using win16::ini::SetValue;

using namespace std::string_literals;

// Runs INI texts through the lookup, listing, set and delete calls, all on a std::string in
// memory. The read tests settle what a lookup returns for ordinary and odd input. The edit tests
// compare the whole text after a call, and two of them then read the value back with FindValue, so
// that writing and reading are held to the same rules on blanks and quotes. Table cases start from
// a fresh copy of their text, while the delete test runs its calls on one string, so their order
// matters there.
struct ReadCase {
    const char* name;
    // A std::string rather than a char pointer, because some texts hold NUL bytes: the s suffix on
    // those literals keeps the full length, where a pointer would end the text at the first NUL.
    std::string text;
    const char* section;
    const char* key;
    // nullopt stands for "no such key in that section"; an empty string stands for a key that is
    // there with nothing after its equals sign.
    std::optional<std::string> expected;
};

TEST(ProfileIniRead, FindsValuesAsWinIniHasThem) {
    const std::string longValue(100000, 'v');
    // The quote cases fix the order of the steps: the blanks around the value go first, then one
    // enclosing pair of quotes. From k= " a " and a tab, trimming leaves the quoted text and
    // unquoting leaves a with a blank on each side. A lone quote cannot both open and close, so it
    // stays.
    const ReadCase cases[] = {
        {"plain", "[Velvet Shadow]\nSpeed=70\n", "Velvet Shadow", "Speed", "70"},
        {"names ignore case", "[velvet SHADOW]\nsPEED=70\n", "Velvet Shadow", "Speed", "70"},
        {"value keeps case and inner blanks", "[S]\nk=On  The Line\n", "S", "k", "On  The Line"},
        {"blanks around names and value", "[ S ]\n  k  =  v w \t\n", "S", "k", "v w"},
        {"equals sign inside the value", "[S]\nk=a=b\n", "S", "k", "a=b"},
        {"empty value", "[S]\nk=\n", "S", "k", ""},
        {"missing key", "[S]\nother=1\n", "S", "k", std::nullopt},
        {"missing section", "[T]\nk=1\n", "S", "k", std::nullopt},
        {"first duplicate key wins", "[S]\nk=first\nK=second\n", "S", "k", "first"},
        {"first duplicate section wins", "[S]\na=1\n[S]\nk=second\n", "S", "k", std::nullopt},
        {"key before any section", "k=stray\n[S]\nother=1\n", "S", "k", std::nullopt},
        {"section ends at the next", "[S]\n[T]\nk=1\n", "S", "k", std::nullopt},
        {"header without its bracket ends the section", "[S]\n[T\nk=1\n", "S", "k", std::nullopt},
        {"text after the bracket", "[S] ; note\nk=1\n", "S", "k", "1"},
        {"comment is no key", "[S]\n;k=1\n", "S", "k", std::nullopt},
        {"line without equals", "[S]\nk\nk=2\n", "S", "k", "2"},
        {"CR LF ends", "[S]\r\nk=1\r\nj=2\r\n", "S", "j", "2"},
        {"CR-only ends", "[S]\rk=1\rj=2\r", "S", "j", "2"},
        {"last line without an end", "[S]\nk=1", "S", "k", "1"},
        {"NUL bytes elsewhere", "[S]\n\0junk\0=\0\nk=1\n"s, "S", "k", "1"},
        {"NUL byte in the value", "[S]\nk=a\0b\n"s, "S", "k", "a\0b"s},
        {"long value", "[S]\nk=" + longValue + "\n", "S", "k", longValue},
        {"long odd line before the key", "[S]\n" + longValue + "\nk=1\n", "S", "k", "1"},
        {"quotes keep the blanks inside", "[S]\nk= \" a \"\t\n", "S", "k", " a "},
        {"only quotes around it all are taken off", "[S]\nk=\"a\" \"b\"\n", "S", "k", "a\" \"b"},
        {"one pair only", "[S]\nk=\"\"a\"\"\n", "S", "k", "\"a\""},
        {"a quote at one end", "[S]\nk=\"a\n", "S", "k", "\"a"},
        {"a lone quote", "[S]\nk=\"\n", "S", "k", "\""},
        {"quotes inside", "[S]\nk=a \"b\" c\n", "S", "k", "a \"b\" c"},
        {"empty text", "", "S", "k", std::nullopt},
    };
    for (const ReadCase& c : cases) {
        // The lookup hands back a view, which is copied into an optional string so that a missing
        // key and an empty value still compare as different.
        std::optional<std::string_view> found = FindValue(c.text, c.section, c.key);
        std::optional<std::string> got;
        if (found) {
            got = std::string(*found);
        }
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST(ProfileIniRead, ListsTheKeysOfTheFirstSectionOnce) {
    // Asked for as "s", the section [S] gives b and d: a stands before any header, ;c is a
    // comment, B repeats b in another case, and e belongs to a second [S], which is not read.
    const std::string text = "a=0\n[S]\nb=1\n;c=2\nB=3\nd=4\n[S]\ne=5\n";
    EXPECT_EQ(KeyNames(text, "s"), (std::vector<std::string>{"b", "d"}));
    EXPECT_TRUE(KeyNames(text, "missing").empty());
}

struct EditCase {
    const char* name;
    std::string before;
    const char* section;
    const char* key;
    const char* value;
    // The complete expected text, so a byte changed anywhere else fails the case too.
    std::string after;
};

TEST(ProfileIniEdit, ChangesOnlyTheValueOrAddsOneLine) {
    const std::string longLine(100000, 'x');
    // New lines take the line end the text already uses, and an empty text gets LF. For "[T]", CR
    // LF, "b=2" without an end, adding [S] first ends that line, then writes a blank line, the
    // header and the key, each with CR LF. A key added after an unended last line leaves the text
    // unended, as it was.
    const EditCase cases[] = {
        {"replace keeps every other byte",
         "; top\r\n[Other]\r\nSpeed=1\r\n\r\n[Velvet Shadow]\r\nodd line\r\nSpeed=50\r\nPattern=Cube\r\n",
         "Velvet Shadow", "Speed", "100",
         "; top\r\n[Other]\r\nSpeed=1\r\n\r\n[Velvet Shadow]\r\nodd line\r\nSpeed=100\r\nPattern=Cube\r\n"},
        {"replace keeps the key's spelling and blanks", "[S]\n  SPEED =  50  \n", "s", "Speed", "7",
         "[S]\n  SPEED =  7  \n"},
        {"replace an empty value", "[S]\nk=\nj=1\n", "S", "k", "v", "[S]\nk=v\nj=1\n"},
        {"replace the first of two keys", "[S]\nk=1\nk=2\n", "S", "k", "v", "[S]\nk=v\nk=2\n"},
        {"replace in the first of two sections", "[S]\na=1\n[S]\nk=2\n", "S", "k", "v",
         "[S]\na=1\nk=v\n[S]\nk=2\n"},
        {"replace keeps NUL bytes and long lines", "[S]\n\0\0\n" + longLine + "\nk=1\n"s, "S", "k", "22",
         "[S]\n\0\0\n" + longLine + "\nk=22\n"s},
        {"add after the section's last line, above its blank lines", "[S]\na=1\n\n\n[T]\nb=2\n", "S", "k", "v",
         "[S]\na=1\nk=v\n\n\n[T]\nb=2\n"},
        {"add to a section whose last line has no end", "[S]\na=1", "S", "k", "v", "[S]\na=1\nk=v"},
        {"add under a lone header", "[S]\r\n", "S", "k", "v", "[S]\r\nk=v\r\n"},
        {"add with CR-only ends", "[S]\ra=1\r", "S", "k", "v", "[S]\ra=1\rk=v\r"},
        {"a stray key before any section is not the section's", "k=stray\n[S]\n", "S", "k", "v",
         "k=stray\n[S]\nk=v\n"},
        {"add a section to an empty text", "", "S", "k", "v", "[S]\nk=v\n"},
        {"add a section after a blank line", "[T]\nb=2\n", "S", "k", "v", "[T]\nb=2\n\n[S]\nk=v\n"},
        {"add a section with the text's line ends", "[T]\r\nb=2", "S", "k", "v", "[T]\r\nb=2\r\n\r\n[S]\r\nk=v\r\n"},
        {"a section with a broken header is not the one", "[S\nk=1\n", "S", "k", "v", "[S\nk=1\n\n[S]\nk=v\n"},
    };
    for (const EditCase& c : cases) {
        // SetValue edits the string it is given, so each case works on a copy and the table stays
        // as written.
        std::string text = c.before;
        EXPECT_TRUE(SetValue(text, c.section, c.key, c.value)) << c.name;
        EXPECT_EQ(text, c.after) << c.name;
        // The fallback text turns a failed lookup into a readable mismatch.
        std::optional<std::string_view> back = FindValue(text, c.section, c.key);
        EXPECT_EQ(back.value_or("<missing>"), c.value) << c.name;
    }
}

TEST(ProfileIniEdit, WhatIsSetReadsBackAndSettingItAgainChangesNothing) {
    // Values that trimming or unquoting could damage. Two quotes alone, for example, would read
    // back as an empty value unless they were written inside another pair.
    const char* values[] = {" a ", "a ", " a", "\t", "  ", "a  b", "", "plain", "\"quoted\"", "\" a \"", "\"",
                            "\"\"", "a\"", "\"a", "x \"y\" z"};
    // The starts cover adding a section, adding a key under a lone header, replacing a plain
    // value, replacing a quoted one with blanks around it, and adding after another section's
    // unended line.
    const std::string texts[] = {"", "[S]\n", "[S]\nk=old\nj=1\n", "[S]\r\n  k  =  \" old \"  \r\n", "[T]\nk=1"};
    for (const std::string& start : texts) {
        for (const char* value : values) {
            std::string text = start;
            // An ASSERT, since comparing the text means nothing once the set has failed; it ends
            // the whole test, not just this pair.
            ASSERT_TRUE(SetValue(text, "S", "k", value)) << "[" << value << "] on " << start;
            EXPECT_EQ(FindValue(text, "S", "k").value_or("<missing>"), value) << "[" << value << "] on " << start;
            const std::string once = text;
            // Setting the same value again still reports success, but must add neither a second
            // pair of quotes nor a second key line.
            EXPECT_TRUE(SetValue(text, "S", "k", value));
            EXPECT_EQ(text, once) << "[" << value << "] set twice on " << start;
        }
    }
}

TEST(ProfileIniEdit, ValuesWithBlanksAtTheirEndsAreWrittenInQuotes) {
    // Quotes are written only where reading would otherwise lose something. A value already in
    // quotes gets another pair because the reader takes one off; a "b needs none, as it has no
    // quote at both ends. Setting abc over "abc" changes nothing, because the old text already
    // reads back as abc.
    const EditCase cases[] = {
        {"blanks at both ends", "[S]\nk=1\n", "S", "k", " a ", "[S]\nk=\" a \"\n"},
        {"a new key", "[S]\n", "S", "k", "a\t", "[S]\nk=\"a\t\"\n"},
        {"a value in quotes gets a second pair", "[S]\nk=1\n", "S", "k", "\"a\"", "[S]\nk=\"\"a\"\"\n"},
        {"inner blanks and quotes need none", "[S]\nk=1\n", "S", "k", "a \"b", "[S]\nk=a \"b\n"},
        {"the blanks outside the quotes stay", "[S]\nk =  \" a \"  \n", "S", "k", " b ", "[S]\nk =  \" b \"  \n"},
        {"a value that reads back the same stays as written", "[S]\nk=\"abc\"\n", "S", "k", "abc",
         "[S]\nk=\"abc\"\n"},
    };
    for (const EditCase& c : cases) {
        std::string text = c.before;
        EXPECT_TRUE(SetValue(text, c.section, c.key, c.value)) << c.name;
        EXPECT_EQ(text, c.after) << c.name;
    }
}

TEST(ProfileIniEdit, RefusesWhatWouldBreakTheFile) {
    // Holds strings, not pointers, so that a value with a NUL byte reaches SetValue whole.
    struct Refused {
        const char* name;
        std::string section;
        std::string key;
        std::string value;
    };
    // Each of these would read back as something else. A value with a line end would add a line
    // b=c; the key k=x would be split at its first equals sign into k and x=v; blanks around a key
    // are trimmed on reading; ;k is a comment.
    const Refused cases[] = {
        {"line end in the value", "S", "k", "a\nb=c"},
        {"CR in the value", "S", "k", "a\rb"},
        {"NUL in the value", "S", "k", "a\0b"s},
        {"equals in the key", "S", "k=x", "v"},
        {"line end in the key", "S", "k\n[T]", "v"},
        {"bracket in the section", "S]x", "k", "v"},
        {"empty key", "S", "", "v"},
        {"empty section", "", "k", "v"},
        {"blanks around the key", "S", " k", "v"},
        {"a key that reads as a comment", "S", ";k", "v"},
    };
    // The key already exists here, so a refusal that had first removed or cut the old value would
    // show up in the comparison.
    const std::string before = "[S]\nk=1\n";
    for (const Refused& c : cases) {
        std::string text = before;
        EXPECT_FALSE(SetValue(text, c.section, c.key, c.value)) << c.name;
        EXPECT_EQ(text, before) << c.name;
    }
}

TEST(ProfileIniEdit, DeletesAKeyOrASection) {
    std::string text = "[S]\r\na=1\r\nk=2\r\n[T]\r\nk=3\r\n";
    // Section and key match without regard to case, and the line goes together with its CR LF. The
    // k under [T] stays.
    EXPECT_TRUE(DeleteKey(text, "s", "K"));
    EXPECT_EQ(text, "[S]\r\na=1\r\n[T]\r\nk=3\r\n");
    // The k still present under [T] must not be found: the search ends with the section named.
    EXPECT_FALSE(DeleteKey(text, "S", "k"));
    // Takes the header and the lines left under it, up to the next header.
    EXPECT_TRUE(DeleteSection(text, "S"));
    EXPECT_EQ(text, "[T]\r\nk=3\r\n");
    EXPECT_FALSE(DeleteSection(text, "S"));
}

}  // namespace
