// The settings store: what LoadSettings makes of profile files, the message
// when protection is asked for without a password, the order of its reads,
// and what SaveSettings writes.
#include "tests/settings/store_fixture.h"

#include <optional>

namespace {

using store_test::KnownHash;
using store_test::StoreTest;

// The initializers double as the expected result for missing or rejected keys, so a table row
// names just the fields that differ and {} stands for a load that gives the defaults throughout.
// Designated initializers must follow the order of declaration here.
struct Loaded {
    std::int16_t speed = 50;
    std::int16_t minutes = 10;
    PatternKind pattern = PATTERN_LINES;
    WORD protect = 0;
    WORD autoload = 1;
    WORD passwordSet = 0;
    bool message = false;  // the tamper message was shown
};

struct LoadCase {
    const char* name;
    // The lines of [Velvet Shadow]; "{hash}" stands for a stored hash, "{tampered}" for one cut short.
    std::optional<std::string> section;
    Loaded expected;
};

// The search restarts at the front after every replacement, so value must not contain name and
// name must not be empty; either would keep the loop going forever.
std::string Replace(std::string text, const std::string& name, const std::string& value) {
    for (std::size_t at; (at = text.find(name)) != std::string::npos;) {
        text.replace(at, name.size(), value);
    }
    return text;
}

// The end of the traced call, after the owner window. The window number varies, so the tests put
// it in front themselves.
const char TAMPER_ARGS[] = "\"Someone may have tampered with your password\", \"Velvet Shadow\", 16)";

class SettingsStore : public StoreTest {
protected:
    // Returns true at the first matching line and fails the test for each other message box met
    // before it. The owner is read from saverState at the time of the call, so this belongs after
    // Load.
    bool ShowedTamperMessage() {
        std::string owner = "MessageBox(" + std::to_string(saverState.saverWindow) + ", ";
        for (const std::string& line : TakeTrace({"MessageBox("})) {
            if (line == owner + TAMPER_ARGS) {
                return true;
            }
            ADD_FAILURE() << "unexpected " << line;
        }
        return false;
    }
};

// A number out of range falls back to the default and is not clamped: speed 101 gives 50, not 100,
// and minutes 100 gives 10. The accepted ends are 1 and 99 for minutes and 100 for speed.
TEST_F(SettingsStore, LoadsEachValueWithItsDefaultsAndLimits) {
    // Protect and Autoload are read into 4 bytes, so three characters survive: "Offline" and
    // "Offset" both become "Off". Other text counts as on, which is why "on" asks for a password
    // and "no" leaves autoload at 1. Pattern keeps 29 characters, here "Triangles" with trailing
    // blanks, which equals no name. Speed 40001 would be -25535 in 16 signed bits and must also
    // give 50.
    const LoadCase cases[] = {
        {"no profile at all", std::nullopt, {}},
        {"an empty section beside another", "", {}},
        {"every key", "Speed=70\nMinutes=3\nProtect=Off\nAutoload=Off\nPassword=None\nPattern=Cube\n",
         {.speed = 70, .minutes = 3, .pattern = PATTERN_CUBE, .autoload = 0}},
        {"speed 100 stays", "Speed=100\n", {.speed = 100}},
        {"speed 101", "Speed=101\n", {}},
        {"speed 0", "Speed=0\n", {}},
        {"speed without digits", "Speed=fast\n", {}},
        {"speed beyond 16 bits signed", "Speed=40001\n", {}},
        {"minutes 99 stay", "Minutes=99\n", {.minutes = 99}},
        {"minutes 1 stay", "Minutes=1\n", {.minutes = 1}},
        {"minutes 100", "Minutes=100\n", {}},
        {"minutes 0", "Minutes=0\n", {}},
        {"protect On without a password key", "Protect=On\n", {.message = true}},
        {"protect On with password None", "Protect=On\nPassword=None\n", {.message = true}},
        {"protect on in lower case asks too", "Protect=on\n", {.message = true}},
        {"protect Offline reads as Off", "Protect=Offline\n", {}},
        {"protect On with a stored password", "Protect=On\nPassword={hash}\n", {.protect = 1, .passwordSet = 1}},
        {"stored password, protect off", "Password={hash}\n", {.passwordSet = 1}},
        {"protect On with a tampered hash", "Protect=On\nPassword={tampered}\n", {.message = true}},
        {"password none in lower case", "Password=none\n", {}},
        {"empty password", "Password=\n", {}},
        {"autoload Off", "Autoload=Off\n", {.autoload = 0}},
        {"autoload Offset reads as Off", "Autoload=Offset\n", {.autoload = 0}},
        {"autoload other text", "Autoload=no\n", {}},
        {"pattern cube in lower case", "Pattern=cube\n", {}},
        {"pattern None", "Pattern=None\n", {.pattern = PATTERN_NONE}},
        {"pattern cut to 29 matches nothing", "Pattern=Triangles                          x\n", {}},
    };
    // For the tampered text, the search for '$' starts behind the 15-character prefix, so it finds
    // the one that closes the parameter field. The cut keeps that '$' and drops what follows.
    const std::string hash = KnownHash();
    // The tampered row: the salt and hash are gone, as a hand edit might leave it.
    const std::string tampered = hash.substr(0, hash.find('$', std::string("$argon2id$v=19$").size()) + 1);
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A restart leaves the profile file in place, so the file is removed separately; otherwise
        // the row without a profile would read the previous row's text.
        Restart();
        std::filesystem::remove(path_);
        // No value means no file, while an empty string still writes both section headers. Speed=1
        // under [Other] would show up as speed 1 if the lookup ignored sections.
        if (c.section) {
            Put("[Other]\nSpeed=1\n[Velvet Shadow]\n" +
                Replace(Replace(*c.section, "{hash}", hash), "{tampered}", tampered));
        }
        const std::string before = c.section ? Get() : "";
        // The answer has to be arranged before Load, because the message box waits inside it. A
        // row that expects no message gets no answer, so a stray box makes Load fail.
        if (c.expected.message) {
            AnswerMessageBox();
        }
        ASSERT_TRUE(Load()) << "waited for an answer";

        EXPECT_EQ(saverSettings.speed, c.expected.speed);
        EXPECT_EQ(saverSettings.minutes, c.expected.minutes);
        EXPECT_EQ(saverSettings.pattern, c.expected.pattern);
        EXPECT_EQ(saverSettings.protect, c.expected.protect);
        EXPECT_EQ(saverSettings.autoload, c.expected.autoload);
        EXPECT_EQ(saverSettings.passwordSet, c.expected.passwordSet);
        // Text that is not accepted as a stored hash, such as "none", an empty value or the cut
        // hash, must leave exactly "None" behind.
        EXPECT_EQ(std::string(saverSettings.password), c.expected.passwordSet ? hash : "None");
        EXPECT_EQ(ShowedTamperMessage(), c.expected.message);
        // Loading never writes: a Protect value without a password stays for the next start.
        EXPECT_EQ(c.section ? Get() : "", before);
        EXPECT_EQ(std::filesystem::exists(path_), c.section.has_value());
    }
}

TEST_F(SettingsStore, EveryPatternNameLoadsAsItsNumber) {
    // There is no Restart between passes, so a load that left the pattern alone would keep the
    // previous number and fail.
    for (PatternKind kind = 0; kind < PATTERN_COUNT; ++kind) {
        Put(std::string("[Velvet Shadow]\nPattern=") + PATTERN_NAMES[kind] + "\n");
        ASSERT_TRUE(Load());
        EXPECT_EQ(saverSettings.pattern, kind) << PATTERN_NAMES[kind];
    }
}

TEST_F(SettingsStore, ReadsTheKeysInOrderAndAsksBeforeThePattern) {
    // "Only" is cut to "Onl" and still asks for protection. "Butterfly and more" fits whole, 18
    // characters in a buffer of 30, but a name with extra text behind it matches nothing, so the
    // pattern stays Lines.
    Put("[Velvet Shadow]\nProtect=Only\nPattern=Butterfly and more\n");
    AnswerMessageBox();
    ASSERT_TRUE(Load());
    const std::string owner = std::to_string(saverState.saverWindow);
    // WriteProfile is in the filter so that any write during loading would add a line and break
    // the comparison.
    EXPECT_EQ(TakeTrace({"GetProfile", "WriteProfile", "MessageBox("}),
              (std::vector<std::string>{
                  "GetProfileInt(\"Velvet Shadow\", \"Speed\", 50) -> 50",
                  "GetProfileInt(\"Velvet Shadow\", \"Minutes\", 10) -> 10",
                  "GetProfileString(\"Velvet Shadow\", \"Protect\", \"Off\", \"Onl\", 4) -> 3",
                  "GetProfileString(\"Velvet Shadow\", \"Autoload\", \"On\", \"On\", 4) -> 2",
                  "GetProfileString(\"Velvet Shadow\", \"Password\", \"None\", (hidden), 128) -> 4",
                  "MessageBox(" + owner + ", " + TAMPER_ARGS,
                  "GetProfileString(\"Velvet Shadow\", \"Pattern\", \"Lines\", \"Butterfly and more\", 30) -> 18",
              }));
    EXPECT_EQ(saverSettings.pattern, PATTERN_LINES);
}

TEST_F(SettingsStore, SavesTheFiveKeysAndKeepsEveryOtherByte) {
    const std::string hash = KnownHash();
    // The section name differs in case, one line has no '=', and only Speed and Password exist, so
    // the save has to replace one key in place and add four.
    Put("; mine\r\n[Other]\r\nSpeed=1\r\n\r\n[velvet shadow]\r\nSpeed=7\r\nPassword=" + hash + "\r\nodd\r\n\r\n[Last]\r\n");
    ASSERT_TRUE(Load());
    saverSettings.speed = 100;
    saverSettings.minutes = 99;
    saverSettings.pattern = PATTERN_TRIANGLES;
    // Both boxes contradict the loaded values, protect 0 and autoload 1, so the results can come
    // only from the boxes.
    HWND protectBox = MakeBox("Protect", 1);
    HWND autoloadBox = MakeBox("Autoload", 0);
    // Drops the calls traced during loading and setup, so that the list below begins with the
    // save.
    TakeTrace({});

    SaveSettings(protectBox, autoloadBox);
    EXPECT_EQ(saverSettings.protect, 1);
    EXPECT_EQ(saverSettings.autoload, 0);
    // New keys go behind the last non-blank line of the section, "odd", before the blank line, and
    // take the file's \r\n endings. The other section's Speed=1 stays.
    EXPECT_EQ(Get(), "; mine\r\n[Other]\r\nSpeed=1\r\n\r\n[velvet shadow]\r\nSpeed=100\r\nPassword=" + hash +
                         "\r\nodd\r\nMinutes=99\r\nProtect=On\r\nAutoload=Off\r\nPattern=Triangles\r\n\r\n[Last]\r\n");
    const std::string p = std::to_string(protectBox);
    const std::string a = std::to_string(autoloadBox);
    // Each box is queried just before its own key is written. Password is not among the writes.
    EXPECT_EQ(TakeTrace({"WriteProfile", "SendMessage"}),
              (std::vector<std::string>{
                  "WriteProfileString(\"Velvet Shadow\", \"Speed\", \"100\") -> 1",
                  "WriteProfileString(\"Velvet Shadow\", \"Minutes\", \"99\") -> 1",
                  "SendMessage(" + p + ", 1024, 0, 0) -> 1",
                  "WriteProfileString(\"Velvet Shadow\", \"Protect\", \"On\") -> 1",
                  "SendMessage(" + a + ", 1024, 0, 0) -> 0",
                  "WriteProfileString(\"Velvet Shadow\", \"Autoload\", \"Off\") -> 1",
                  "WriteProfileString(\"Velvet Shadow\", \"Pattern\", \"Triangles\") -> 1",
              }));

    // A restart finds what was saved.
    Restart();
    ASSERT_TRUE(Load());
    EXPECT_EQ(saverSettings.speed, 100);
    EXPECT_EQ(saverSettings.minutes, 99);
    EXPECT_EQ(saverSettings.pattern, PATTERN_TRIANGLES);
    EXPECT_EQ(saverSettings.protect, 1);
    EXPECT_EQ(saverSettings.autoload, 0);
    // Holds because the save left the stored hash in the file untouched.
    EXPECT_EQ(saverSettings.passwordSet, 1);
}

TEST_F(SettingsStore, SavesTheDefaultsInTheirExactSpelling) {
    struct Case {
        int protectCheck;
        int autoloadCheck;
        WORD protect;
        WORD autoload;
        const char* written;
    };
    // Any non-zero check state, the grey one (2) included, counts as ticked.
    const Case cases[] = {
        {0, 1, 0, 1, "Protect=Off\nAutoload=On\n"},
        {1, 0, 1, 0, "Protect=On\nAutoload=Off\n"},
        {2, 2, 1, 1, "Protect=On\nAutoload=On\n"},
    };
    for (const Case& c : cases) {
        // With no file, SaveSettings must create both the file and the section header.
        std::filesystem::remove(path_);
        Restart();
        ASSERT_TRUE(Load());
        SaveSettings(MakeBox("Protect", c.protectCheck), MakeBox("Autoload", c.autoloadCheck));
        EXPECT_EQ(saverSettings.protect, c.protect);
        EXPECT_EQ(saverSettings.autoload, c.autoload);
        // A new file gets plain \n endings and no Password line.
        EXPECT_EQ(Get(), std::string("[Velvet Shadow]\nSpeed=50\nMinutes=10\n") + c.written + "Pattern=Lines\n");
    }
}

}  // namespace
