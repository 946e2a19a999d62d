// The password store: storing a password as an Argon2id hash in the profile,
// what it does to the Protect box, verifying typed texts, and which stored
// values count as a password at all.
#include <sys/stat.h>

#include "tests/settings/store_fixture.h"

namespace {

using store_test::BoxChecks;
using store_test::BoxSetCheckCalls;
using store_test::KNOWN_PASSWORD;
using store_test::KnownHash;
using store_test::StoreTest;

// Checks the password store through three views of the same value: the profile file on disk, the
// program's settings in memory and the traced calls. StoredValue and Mode read the file back, so
// the tests can set what was written against what the program holds. Where a password must come
// from the file, Restart and Load stand between storing and verifying. The last test needs no
// fixture: it feeds edited copies of one known hash to IsStoredPassword and expects a yes or no
// for each.
class PasswordStore : public StoreTest {
protected:
    // The Password value in the profile file, or "<missing>".
    std::string StoredValue() {
        // Eight bytes more than PASSWORD_BUFFER_SIZE, so a value slightly over that size comes
        // back longer instead of cut to one that seems to fit.
        char value[PASSWORD_BUFFER_SIZE + 8];
        GetProfileString("Velvet Shadow", "Password", "<missing>", value, sizeof value);
        return value;
    }
    // The mask drops the file type but keeps the setuid, setgid and sticky bits along with the
    // permissions, so a stray special bit also fails a comparison with 0600.
    unsigned Mode() {
        struct stat st {};
        EXPECT_EQ(::stat(path_.c_str(), &st), 0);
        return st.st_mode & 07777;
    }
};

TEST_F(PasswordStore, RefusesTooShortAndTooLongPasswords) {
    HWND protectBox = MakeBox("Protect", 0, false);
    saverState.protectBox = protectBox;
    // A known text in memory, so that a refusal which still touched the setting would show.
    std::strcpy(saverSettings.password, "None");
    // The last two texts lie one character outside the accepted range of 4 to 24: "abc" has 3, and
    // the alphabet up to y has 25.
    for (const char* text : {static_cast<const char*>(nullptr), "", "abc", "abcdefghijklmnopqrstuvwxy"}) {
        EXPECT_FALSE(StorePassword(text)) << (text ? text : "null");
    }
    // No file at all means the length is checked before anything is written.
    EXPECT_FALSE(std::filesystem::exists(path_));
    EXPECT_EQ(saverSettings.passwordSet, 0);
    EXPECT_STREQ(saverSettings.password, "None");
    EXPECT_FALSE(IsWindowEnabled(protectBox));
}

TEST_F(PasswordStore, StoresAHashAtOnceAndEnablesOnlyTheBox) {
    // The shortest and the longest password that the entry fields deliver.
    const std::string passwords[] = {"abcd", "abcdefghijklmnopqrstuvwx"};
    for (const std::string& password : passwords) {
        SCOPED_TRACE(password);
        Restart();
        HWND protectBox = MakeBox("Protect", 0, false);
        saverState.protectBox = protectBox;
        // Taken and dropped, so that the exact list of calls expected below begins with those of
        // StorePassword.
        TakeTrace({});

        ASSERT_TRUE(StorePassword(password.c_str()));
        const std::string stored = StoredValue();
        // A search from position 0 backwards can match only at the very start, so this is a prefix
        // test.
        EXPECT_EQ(stored.rfind("$argon2id$", 0), 0u) << stored;
        EXPECT_EQ(stored.find(password), std::string::npos);
        EXPECT_EQ(std::string(saverSettings.password), stored);
        EXPECT_EQ(saverSettings.passwordSet, 1);
        EXPECT_EQ(saverSettings.protect, 0);
        EXPECT_TRUE(IsWindowEnabled(protectBox));
        EXPECT_EQ(BoxChecks()[protectBox], 0);
        EXPECT_EQ(BoxSetCheckCalls(), 0);
        // The write comes before the enabling, and no SendMessage or CheckDlgButton may appear:
        // the box becomes usable but its tick stays as it was.
        EXPECT_EQ(TakeTrace({"WriteProfile", "EnableWindow", "SendMessage", "CheckDlgButton"}),
                  (std::vector<std::string>{
                      "WriteProfileSecret(\"Velvet Shadow\", \"Password\", (hidden)) -> 1",
                      "EnableWindow(" + std::to_string(protectBox) + ", 1) -> 1",
                  }));

        // The password survives a restart of the program.
        Restart();
        // After the restart the password can be known only from the file.
        ASSERT_TRUE(Load());
        EXPECT_EQ(saverSettings.passwordSet, 1);
        EXPECT_TRUE(VerifyPassword(password.c_str()));
    }
}

// The hash must not stay readable to others in a profile that was: storing
// a password makes the profile the owner's alone, while a write of any other
// setting keeps the mode the user chose.
TEST_F(PasswordStore, MakesTheProfileTheOwnersAlone) {
    for (unsigned mode : {0644u, 0640u, 0604u, 0666u, 0700u, 0600u}) {
        Put("[Velvet Shadow]\nSpeed=50\n");
        // Set again in each round, because the round before ended with the file at 0600.
        ASSERT_EQ(::chmod(path_.c_str(), mode), 0);
        ASSERT_TRUE(WriteProfileString("Velvet Shadow", "Speed", "60"));
        EXPECT_EQ(Mode(), mode) << std::oct << mode;
        ASSERT_TRUE(StorePassword(KNOWN_PASSWORD)) << std::oct << mode;
        EXPECT_EQ(Mode(), 0600u) << std::oct << mode;
        EXPECT_EQ(StoredValue(), saverSettings.password);
    }
}

TEST_F(PasswordStore, StoringTheSamePasswordAgainGivesAFreshSalt) {
    ASSERT_TRUE(StorePassword(KNOWN_PASSWORD));
    const std::string first = StoredValue();
    ASSERT_TRUE(StorePassword(KNOWN_PASSWORD));
    // Argon2id gives the same output for the same password, salt and parameters, so a differing
    // text comes from a new salt.
    EXPECT_NE(StoredValue(), first);
    EXPECT_TRUE(VerifyPassword(KNOWN_PASSWORD));
}

TEST_F(PasswordStore, VerifiesOnlyTheExactPassword) {
    EXPECT_FALSE(VerifyPassword(KNOWN_PASSWORD)) << "no password is set yet";
    // Written by hand, so this test does not depend on StorePassword.
    Put("[Velvet Shadow]\nPassword=" + KnownHash() + "\n");
    ASSERT_TRUE(Load());
    ASSERT_EQ(saverSettings.passwordSet, 1);
    struct Case {
        const char* typed;
        BOOL expected;
    };
    // The near misses differ in case, lack the last character or add a space, so neither case
    // folding, a prefix match nor trimming may creep into the comparison.
    const Case cases[] = {
        {KNOWN_PASSWORD, TRUE}, {"secret-42", FALSE}, {"Secret-4", FALSE}, {"Secret-42 ", FALSE}, {"", FALSE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VerifyPassword(c.typed), c.expected) << c.typed;
    }
}

TEST(PasswordValue, OnlyABoundedArgon2idHashIsAStoredPassword) {
    const std::string hash = KnownHash();
    // Gives a copy of the hash with the first occurrence of a text replaced. The parameters stand
    // before the salt, so "t=2" is found among them.
    auto edited = [&](const std::string& from, const std::string& to) {
        std::string value = hash;
        std::size_t at = value.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return value.replace(at, from.size(), to);
    };
    const std::string params = "$argon2id$v=19$m=65536,t=2,p=1$";
    ASSERT_EQ(hash.rfind(params, 0), 0u) << hash;
    struct Case {
        const char* name;
        std::string value;
        BOOL expected;
    };
    // The time cost of 1 passes because the parameters are held to upper bounds, not to exact
    // values. The case without a hash keeps everything up to and including the last dollar sign,
    // which leaves the salt in place and an empty field after it.
    const Case cases[] = {
        {"a hash made here", hash, TRUE},
        {"a hash of older, cheaper limits", edited("t=2", "t=1"), TRUE},
        {"None", "None", FALSE},
        {"empty", "", FALSE},
        {"the prefix alone", "$argon2id$", FALSE},
        {"parameters without salt and hash", params, FALSE},
        {"salt without hash", hash.substr(0, hash.rfind('$') + 1), FALSE},
        {"another algorithm", edited("$argon2id$", "$argon2i$"), FALSE},
        {"a scrambled form", "xSyezcjrnestT", FALSE},
        {"memory beyond the bound", edited("m=65536", "m=4194304"), FALSE},
        {"passes beyond the bound", edited("t=2", "t=1000"), FALSE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsStoredPassword(c.value.c_str()), c.expected) << c.name;
    }
    EXPECT_FALSE(IsStoredPassword(nullptr));
}

}  // namespace
