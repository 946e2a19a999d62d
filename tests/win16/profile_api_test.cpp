// The profile services as the program calls them: numbers and texts with
// their defaults and cuts, writes to the chosen file or the user's own, and
// the trace lines the calls leave.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "tests/support/trace_capture.h"
#include "win16/backend/headless/headless.h"
#include "win16/host.h"
#include "win16/windows.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Every test gets a fresh temporary folder, and the process-wide profile path is pointed at a
// win.ini inside it that does not exist until something writes it. Tests seed that file with Put,
// call the Windows-style functions, then compare the raw bytes with Get or the trace with Traced.
// The path outlives a single test, so it has to be set back before the folder goes.
class ProfileApi : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vs-profile-api-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs a writable buffer and dir_ may
        // only be taken from the pattern afterwards. A failed ASSERT returns from SetUp before the
        // profile path is touched.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        path_ = (dir_ / "win.ini").string();
        win16::SetProfilePath(path_);
    }
    void TearDown() override {
        // An empty path selects the user's own profile again, so no later call is left pointing
        // into the removed folder.
        win16::SetProfilePath("");
        fs::remove_all(dir_);
    }
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // the next call reads it. Binary mode keeps CR LF pairs and NUL bytes as given.
    void Put(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
    // The trace lines that `calls` leave, made on a layer started for them.
    static std::string Traced(const std::function<void()>& calls) {
        // The backend is declared first so that it outlives the layer using it. The capture starts
        // after StartLayer and is taken before StopLayer, which keeps the returned text to what
        // the calls themselves wrote.
        win16::backend::HeadlessBackend backend;
        win16::StartLayer(backend);
        test_support::TraceCapture capture;
        calls();
        std::string trace = capture.take();
        win16::StopLayer();
        return trace;
    }
    // A file that cannot be opened gives an empty string, so this alone does not tell a missing
    // file from an empty one.
    static std::string Get(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

    fs::path dir_;
    std::string path_;
};

TEST_F(ProfileApi, ReadsLeadingDigitsOrTheDefault) {
    struct Case {
        const char* value;  // nullptr: no such key
        UINT expected;
    };
    // Reading stops at the first character that is not a digit, so "7x" gives 7. A key that is
    // present but has no leading digit gives 0, and only a missing key gives the default 50.
    // Values above 65535 are held there: 99999 must not wrap to 34463. A leading zero does not
    // mean octal, so "0100" is 100.
    const Case cases[] = {
        {"70", 70},    {"7x", 7},       {"x7", 0},     {"", 0},          {"-5", 0},
        {" 42 ", 42},  {"65535", 65535}, {"99999", 65535}, {"0100", 100}, {nullptr, 50},
    };
    for (const Case& c : cases) {
        Put(c.value != nullptr ? "[Velvet Shadow]\nSpeed="s + c.value + "\n" : "[Velvet Shadow]\n");
        // The file spells the key "Speed" and the call asks for "speed", so each case also needs
        // key names to match regardless of case.
        EXPECT_EQ(GetProfileInt("Velvet Shadow", "speed", 50), c.expected) << (c.value ? c.value : "missing");
    }
}

TEST_F(ProfileApi, CutsTextsToTheBufferLessOne) {
    // The s suffix keeps the NUL inside z's value; a plain literal would end the whole text there.
    // The caller then sees just "a", with a count of 1.
    Put("[S]\nk=abcdef\nz=a\0b\n"s);
    struct Case {
        const char* key;
        const char* defaultValue;
        int size;
        const char* expected;
    };
    // The size counts the terminator: 7 holds all six letters of "abcdef", 4 leaves "abc", and 1
    // leaves room for the terminator alone. A default is cut the same way, "Lines" at size 3
    // becoming "Li", and a null default reads as an empty text.
    const Case cases[] = {
        {"k", "d", 7, "abcdef"}, {"k", "d", 4, "abc"},  {"k", "d", 1, ""},
        {"missing", "Lines", 3, "Li"}, {"missing", nullptr, 8, ""}, {"z", "d", 8, "a"},
    };
    for (const Case& c : cases) {
        char buffer[16];
        // The filler makes a stray write visible. The largest size in the table is 8, so the byte
        // checked just past it is still inside the 16.
        std::memset(buffer, '#', sizeof buffer);
        int count = GetProfileString("S", c.key, c.defaultValue, buffer, c.size);
        EXPECT_STREQ(buffer, c.expected) << c.key << " " << c.size;
        EXPECT_EQ(count, static_cast<int>(std::strlen(c.expected))) << c.key << " " << c.size;
        EXPECT_EQ(buffer[c.size], '#') << "wrote past the buffer: " << c.key << " " << c.size;
    }
    // With size 0 there is no room even for a terminator, so the single byte must stay as it was.
    char untouched = '#';
    EXPECT_EQ(GetProfileString("S", "k", "d", &untouched, 0), 0);
    EXPECT_EQ(untouched, '#');
}

TEST_F(ProfileApi, ListsTheKeysOfASectionWithoutAKey) {
    Put("[S]\nalpha=1\nbeta=2\n");
    char buffer[32];
    // The list is each name with its own NUL, then one more NUL to end it. The count leaves out
    // both closing NULs: 5 for "alpha", 1 between, 4 for "beta", which makes 10 of the 12 bytes
    // written.
    EXPECT_EQ(GetProfileString("S", nullptr, "", buffer, sizeof buffer), 10);
    EXPECT_EQ(std::string(buffer, 12), "alpha\0beta\0\0"s);
    // Of 8 bytes two are kept for the closing NULs, so six are copied: "alpha" and its NUL.
    // Nothing of "beta" fits.
    EXPECT_EQ(GetProfileString("S", nullptr, "", buffer, 8), 6);
    EXPECT_EQ(std::string(buffer, 8), "alpha\0\0\0"s);  // cut, and still two terminators
}

// The peak resident size of this process since the last ResetPeak, in KiB;
// -1 where the kernel does not keep it.
long PeakKib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            // Dropping the six characters of the label leaves padding, the number and a unit; stol
            // skips the padding and stops at the unit.
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

bool ResetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    // The stream buffers the write, so a refusal by the kernel shows up in good() only after the
    // flush.
    clear.flush();
    return clear.good();
}

TEST_F(ProfileApi, AFileOfManyLinesCostsAboutItsSizeToRead) {
    // Four million blank lines before the section: a reader that keeps a
    // record a line needs hundreds of megabytes for them.
    constexpr std::size_t BLANK_LINES = 4 << 20;
    Put(std::string(BLANK_LINES, '\n') + "[Velvet Shadow]\nSpeed=70\n");
    // The reset comes after Put, so the memory that built the text is not counted as the reader's
    // peak.
    if (!ResetPeak() || PeakKib() < 0) {
        GTEST_SKIP() << "no peak memory figure from the kernel";
    }
    long before = PeakKib();
    char buffer[8];
    EXPECT_EQ(GetProfileString("Velvet Shadow", "Speed", "50", buffer, sizeof buffer), 2);
    EXPECT_STREQ(buffer, "70");
    long grown = PeakKib() - before;
    // The file is a little over 4 MiB, and the limit is three times that: 3 * 4194304 / 1024 =
    // 12288 KiB. That leaves room for a copy or two of the text but not for a record per line.
    EXPECT_LT(grown, static_cast<long>(3 * BLANK_LINES / 1024)) << "KiB more at the peak of one read";

    EXPECT_EQ(GetProfileInt("Velvet Shadow", "Speed", 50), 70u);
    EXPECT_EQ(GetProfileInt("Velvet Shadow", "Minutes", 10), 10u);
}

TEST_F(ProfileApi, ListsASectionOfManyKeys) {
    // Enough keys that a listing comparing each with every other one before
    // it would not end within the test's time limit.
    constexpr int KEYS = 300000;
    std::string text = "[S]\n";
    std::string expected;
    for (int i = 0; i < KEYS; ++i) {
        std::string name = "key" + std::to_string(i);
        text += name + "=1\n";
        // One more than the name's length takes in the NUL behind c_str(), which is the separator
        // the list needs.
        expected.append(name.c_str(), name.size() + 1);
    }
    // KEY0 and Key299999 repeat earlier names in another case and must not be listed twice; the
    // first spelling is the one that stays. The key under [T] checks that the listing ends with
    // its section.
    text += "KEY0=again\nKey299999=again\n[T]\nother=1\n";
    Put(text);
    // Exactly the size of the full list: each name with its NUL, plus the final NUL. One byte less
    // and the last name would be cut.
    std::vector<char> buffer(expected.size() + 1, '#');
    int count = GetProfileString("S", nullptr, "", buffer.data(), static_cast<int>(buffer.size()));
    EXPECT_EQ(count, static_cast<int>(expected.size()) - 1);
    // Comparing inside EXPECT_TRUE keeps a failure to one short message; the two lists are almost
    // three million characters long each.
    EXPECT_TRUE(std::string(buffer.data(), buffer.size()) == expected + '\0') << "the list differs";
}

TEST_F(ProfileApi, BadFilesReadAsMissing) {
    fs::create_directory(path_);  // a folder where the file should be
    EXPECT_EQ(GetProfileInt("S", "k", 9), 9u);
    // The write has to report failure and leave the folder standing, not put a file in its place.
    EXPECT_FALSE(WriteProfileString("S", "k", "1"));
    EXPECT_TRUE(fs::is_directory(path_));

    win16::SetProfilePath((dir_ / "no-such-folder" / "win.ini").string());
    EXPECT_EQ(GetProfileInt("S", "k", 9), 9u);
    EXPECT_FALSE(WriteProfileString("S", "k", "1"));  // only the user's own folder is made
}

TEST_F(ProfileApi, WritesReplaceAddAndRemove) {
    Put("; keep me\r\n[S]\r\nk=1\r\nj=2\r\n");
    EXPECT_TRUE(WriteProfileString("S", "k", "10"));
    EXPECT_TRUE(WriteProfileString("T", "new", "v"));
    EXPECT_TRUE(WriteProfileString("S", "j", nullptr));
    // Removing a key that is not there counts as success, since the file already is as asked.
    EXPECT_TRUE(WriteProfileString("S", "gone", nullptr));
    // A line break inside a value would start a new line in the file, so the whole write is
    // refused and k stays 10.
    EXPECT_FALSE(WriteProfileString("S", "k", "two\r\nlines"));
    // The comment line and the CR LF endings survive, k is changed in its place, j is gone, and
    // the new section follows a blank line.
    EXPECT_EQ(Get(path_), "; keep me\r\n[S]\r\nk=10\r\n\r\n[T]\r\nnew=v\r\n");
    // A null key removes the whole section with its header. The blank line put before it remains.
    EXPECT_TRUE(WriteProfileString("T", nullptr, nullptr));
    EXPECT_EQ(Get(path_), "; keep me\r\n[S]\r\nk=10\r\n\r\n");
}

TEST_F(ProfileApi, ATextWrittenReadsBackAsItWasGiven) {
    Put("[S]\r\nk=1\r\n");
    // Blanks at the ends and quotes are the texts a profile could lose on the way, so each must
    // come back with its full length.
    for (const char* value : {"  two words ", "\"quoted\"", "plain", " "}) {
        ASSERT_TRUE(WriteProfileString("S", "k", value)) << value;
        const std::string once = Get(path_);
        char buffer[32];
        EXPECT_EQ(GetProfileString("S", "k", "", buffer, sizeof buffer), static_cast<int>(std::strlen(value)));
        EXPECT_STREQ(buffer, value);
        ASSERT_TRUE(WriteProfileString("S", "k", value)) << value;
        // Writing the same text again must give the same bytes, so whatever protects blanks or
        // quotes in the file cannot pile up with each save.
        EXPECT_EQ(Get(path_), once) << "written twice: " << value;
    }
}

TEST_F(ProfileApi, AReadOnlyProfileIsReadButNeverWritten) {
    const std::string before = "[S]\nk=1\nj=2\n";
    Put(before);
    ASSERT_EQ(::chmod(path_.c_str(), 0444), 0);
    // The four refusals cover each kind of change: replacing a key, adding a section, removing a
    // key and removing a section.
    EXPECT_FALSE(WriteProfileString("S", "k", "10"));
    EXPECT_FALSE(WriteProfileString("T", "new", "v"));
    EXPECT_FALSE(WriteProfileString("S", "j", nullptr));
    EXPECT_FALSE(WriteProfileString("S", nullptr, nullptr));
    EXPECT_EQ(Get(path_), before);
    EXPECT_EQ(GetProfileInt("S", "k", 0), 1u);
}

TEST_F(ProfileApi, TheUsersOwnProfileIsMadePrivate) {
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    // The text is copied because setenv may invalidate the pointer getenv returned; after that,
    // saved is only tested for null.
    std::string old = saved != nullptr ? saved : "";
    ::setenv("XDG_CONFIG_HOME", (dir_ / "cfg").c_str(), 1);
    // Drops the path SetUp chose, so the calls below find the profile through XDG_CONFIG_HOME.
    win16::SetProfilePath("");

    EXPECT_TRUE(WriteProfileString("Velvet Shadow", "Speed", "70"));
    EXPECT_EQ(GetProfileInt("Velvet Shadow", "Speed", 50), 70u);
    fs::path file = dir_ / "cfg" / "velvet-shadow" / "win.ini";
    EXPECT_EQ(Get(file.string()), "[Velvet Shadow]\nSpeed=70\n");
    struct stat st {};
    ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
    // Neither folder existed before, so these modes come from the write itself: 0700 for the
    // folder and 0600 for the file, closed to everyone but the owner.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A variable that was unset is unset again; setting it to an empty text would be a different
    // environment.
    saved != nullptr ? ::setenv("XDG_CONFIG_HOME", old.c_str(), 1) : ::unsetenv("XDG_CONFIG_HOME");
}

TEST_F(ProfileApi, EachCallLeavesOneTraceLine) {
    Put("[Velvet Shadow]\nPattern=Triangles\n");
    const std::string trace = Traced([] {
        // Four bytes cut "Triangles" to "Tri", so the trace shows the text the caller received,
        // not the one in the file.
        char buffer[4];
        GetProfileInt("Velvet Shadow", "Speed", 50);
        GetProfileString("Velvet Shadow", "Pattern", "Lines", buffer, sizeof buffer);
        WriteProfileString("Velvet Shadow", "Speed", "70");
    });
    EXPECT_EQ(trace,
              "0 GetProfileInt(\"Velvet Shadow\", \"Speed\", 50) -> 50\n"
              "0 GetProfileString(\"Velvet Shadow\", \"Pattern\", \"Lines\", \"Tri\", 4) -> 3\n"
              "0 WriteProfileString(\"Velvet Shadow\", \"Speed\", \"70\") -> 1\n");
}

// The trace is a plain file kept for debugging: a password's stored form
// never goes into it, whichever call reads or writes it, while the rest of
// each line (and a removal, a null value) stays as it was.
TEST_F(ProfileApi, TheTraceNeverHoldsAStoredPassword) {
    // Without a prefix the private calls would reach no file and their lines would show failures.
    win16::SetPrivateProfilePrefix((dir_ / "run.").string());
    const std::string trace = Traced([] {
        // The text is 44 characters long, which is the count both reads must trace; the 64-byte
        // buffer takes it uncut.
        const char hash[] = "$argon2id$v=19$m=65536,t=3,p=1$c2FsdA$aGFzaA";
        char buffer[64];
        WriteProfileSecret("Velvet Shadow", "Password", hash);
        GetProfileString("Velvet Shadow", "Password", "", buffer, sizeof buffer);
        // The lower-case key checks that hiding goes by the name regardless of case.
        WriteProfileString("Velvet Shadow", "password", hash);
        WritePrivateProfileString("Velvet Shadow", "Password", hash, "secret.ini");
        GetPrivateProfileString("Velvet Shadow", "Password", "", buffer, sizeof buffer, "secret.ini");
        // A removal carries no secret, so its null is traced as a plain 0 and not as hidden.
        WriteProfileSecret("Velvet Shadow", "Password", nullptr);
    });
    win16::SetPrivateProfilePrefix("");
    EXPECT_EQ(trace.find("argon2id"), std::string::npos) << trace;
    EXPECT_EQ(trace,
              "0 WriteProfileSecret(\"Velvet Shadow\", \"Password\", (hidden)) -> 1\n"
              "0 GetProfileString(\"Velvet Shadow\", \"Password\", \"\", (hidden), 64) -> 44\n"
              "0 WriteProfileString(\"Velvet Shadow\", \"password\", (hidden)) -> 1\n"
              "0 WritePrivateProfileString(\"Velvet Shadow\", \"Password\", (hidden), \"secret.ini\") -> 1\n"
              "0 GetPrivateProfileString(\"Velvet Shadow\", \"Password\", \"\", (hidden), 64, \"secret.ini\") -> 44\n"
              "0 WriteProfileSecret(\"Velvet Shadow\", \"Password\", 0) -> 1\n");
}

}  // namespace

namespace {

// A private profile is a bare name under the prefix the host gave: a name
// that holds a folder, or any name without a prefix, reaches no file.
// A private profile is the program's own file: a link put in its place, or
// a file left open to others, is not written through or kept so.
TEST_F(ProfileApi, APrivateProfileIsNeverWrittenThroughALinkNorLeftOpenToOthers) {
    std::string prefix = (dir_ / "run.").string();
    win16::SetPrivateProfilePrefix(prefix);
    std::string victim = (dir_ / "victim.txt").string();
    std::ofstream(victim) << "precious\n";
    ::chmod(victim.c_str(), 0644);
    // The prefix is joined to the name as it stands, with no separator: "run." and "linked.ini"
    // give "run.linked.ini".
    std::string linked = prefix + "linked.ini";
    fs::create_symlink(victim, linked);
    std::string open = prefix + "open.ini";
    std::ofstream(open) << "[S]\nk=0\n";
    ::chmod(open.c_str(), 0666);
    for (const std::string& name : {"linked.ini"s, "open.ini"s}) {
        EXPECT_TRUE(WritePrivateProfileString("S", "k", "1", name.c_str())) << name;
        struct stat st {};
        // lstat looks at the entry itself. stat would follow a surviving link and report the
        // victim's type and mode instead.
        ASSERT_EQ(::lstat((prefix + name).c_str(), &st), 0) << name;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
        // For the linked name the result holds nothing of the victim's text, so the link's target
        // was not taken as the old content either.
        EXPECT_EQ(Get(prefix + name), "[S]\nk=1\n") << name;
    }
    EXPECT_EQ(Get(victim), "precious\n");
    win16::SetPrivateProfilePrefix("");
}

TEST_F(ProfileApi, PrivateProfilesLiveOnlyUnderTheHostsPrefix) {
    const std::string prefix = (dir_ / "run.").string();
    win16::SetPrivateProfilePrefix(prefix);
    EXPECT_TRUE(WritePrivateProfileString("S", "k", "1", "state.ini"));
    EXPECT_EQ(Get(prefix + "state.ini"), "[S]\nk=1\n");
    char value[8] = {};
    EXPECT_EQ(GetPrivateProfileString("S", "k", "none", value, sizeof value, "state.ini"), 1);
    EXPECT_STREQ(value, "1");
    // Parent folder, subfolder, absolute path and empty name are all refused. A refused read
    // behaves like a missing key and gives the default, "none", with its length 4.
    for (const char* name : {"../state.ini", "sub/state.ini", "/tmp/state.ini", ""}) {
        EXPECT_FALSE(WritePrivateProfileString("S", "k", "2", name)) << name;
        EXPECT_EQ(GetPrivateProfileString("S", "k", "none", value, sizeof value, name), 4) << name;
        EXPECT_STREQ(value, "none") << name;
    }
    win16::SetPrivateProfilePrefix("");
    // The same name worked a moment ago; with the prefix gone it is refused, and the file keeps
    // the value 1.
    EXPECT_FALSE(WritePrivateProfileString("S", "k", "3", "state.ini"));
    EXPECT_EQ(Get(prefix + "state.ini"), "[S]\nk=1\n");
    // Counting the folder's entries shows that none of the refused names left a file there.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_)) {
        ++files;
    }
    EXPECT_EQ(files, 2u) << "the one private profile and its lock file";
}

}  // namespace
