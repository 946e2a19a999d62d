// The two password dialogs through the simulator, opened by the settings
// dialog's Pwd button: what each entry gives (a stored password, a beep, a
// message), where the focus goes, what the profile holds afterwards, and
// that no typed text ever shows in the trace.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "password/password.h"
#include "tests/support/dialog_scenario.h"
#include "tests/support/password_hash.h"
#include "win16/window/window.h"

using test_support::ExpectInOrder;
using test_support::ExpectNoSecretInTrace;
using test_support::ExpectNone;
using test_support::ProfileText;
using test_support::ProgramRun;

namespace {

// The top-level window with this caption, 0 when none is open.
HWND WindowTitled(const std::string& caption) {
    for (HWND h : win16::TopLevelZOrder()) {
        if (win16::Window* w = win16::FindWindow(h); w != nullptr && w->title == caption) {
            return h;
        }
    }
    return 0;
}

struct PasswordCase {
    const char* name;
    bool current;        // a password ("secret") is stored: Pwd opens MODPASSWORD
    std::string script;  // after Pwd at 1000
    std::uint32_t until;
    std::vector<std::string> seen;
    std::vector<std::string> unseen;
    bool stored;                     // a new password is in the profile afterwards
    std::optional<std::string> now;  // the password that verifies afterwards
    std::optional<int> focusAt3000;  // the control with the focus then
    std::vector<std::string> typed;  // texts that must never show in the trace
};

class PasswordDialogs : public ::testing::TestWithParam<PasswordCase> {};

TEST_P(PasswordDialogs, Scenario) {
    const PasswordCase& c = GetParam();
    const std::string& hash = test_support::StoredPassword();
    ASSERT_FALSE(hash.empty());
    ProgramRun run("[Velvet Shadow]\n" + (c.current ? "Password=" + hash + "\n" : std::string()));
    int focus = 0;
    run.desktop.scheduleAction(3000, [&] { focus = GetDlgCtrlID(GetFocus()); });
    run.run("1000 click-item 128\n" + c.script, c.until);
    ExpectInOrder(run, {std::string("1000 DialogBox(1, \"") + (c.current ? "MODPASSWORD" : "PASSWORD") + "\", 2, proc)"});
    ExpectInOrder(run, c.seen);
    ExpectNone(run, c.unseen);
    ExpectNoSecretInTrace(run, c.typed);
    std::string profile = ProfileText(run);
    bool rewritten = profile.find("Password=$argon2id$") != std::string::npos &&
                     (!c.current || profile.find("Password=" + hash) == std::string::npos);
    EXPECT_EQ(rewritten, c.stored) << profile;
    EXPECT_EQ(saverSettings.passwordSet, c.current || c.stored ? 1 : 0);
    if (c.now) {
        EXPECT_TRUE(VerifyPassword(c.now->c_str()));
    }
    if (c.focusAt3000) {
        EXPECT_EQ(focus, *c.focusAt3000);
    }
}

// Typing into the first field, Tab, the second, Enter.
std::string Entries(const std::string& first, const std::string& second, int at = 1100) {
    auto t = [at](int ms) { return std::to_string(at + ms); };
    return t(0) + " type " + first + "\n" + t(100) + " key Tab\n" + t(200) + " type " + second + "\n" + t(300) +
           " key Return\n";
}

const std::string NO_WRITE = "*WriteProfileSecret(\"Velvet Shadow\", \"Password\"*";

// MODPASSWORD: the current password, then the two new fields (151 has the
// focus by then: the current password is checked at 1350, once typing has
// paused for 250 ms).
std::string Modify(const std::string& first, const std::string& second) {
    return "1100 type secret\n" + Entries(first, second, 1400);
}

INSTANTIATE_TEST_SUITE_P(
    Password, PasswordDialogs,
    ::testing::Values(
        // PASSWORD
        PasswordCase{"three_equal_characters_are_too_short", false, Entries("abc", "abc") + "2000 key Return\n", 3500,
                     {"1400 GetDlgItemText(*, 150, buffer, 25) -> 3", "1400 GetDlgItemText(*, 152, buffer, 25) -> 3",
                      "1400 MessageBox(*, \"Must be at least 4 characters\", \"Password\", 64)", "2000 MessageBox -> 1",
                      "2000 SetFocus(*) -> *"},
                     {"*MessageBeep*", "*MessageBox(2, *", NO_WRITE, "*EndDialog*"}, false, {}, 150, {}},
        // The texts are compared first: two different short ones only beep.
        PasswordCase{"three_different_characters_only_beep", false, Entries("abc", "abd"), 3500,
                     {"1400 MessageBeep(1)"}, {"*MessageBox*", NO_WRITE, "*EndDialog*"}, false, {}, 152, {}},
        PasswordCase{"different_entries_only_beep", false, Entries("plum7kiwi", "plum7kiwj"), 3500,
                     {"1400 MessageBeep(1)"}, {"*MessageBox*", NO_WRITE}, false, {}, 152, {"plum7kiwi", "plum7kiwj"}},
        PasswordCase{"four_characters_are_stored", false, Entries("q7zx", "q7zx"), 3500,
                     {"1400 WriteProfileSecret(\"Velvet Shadow\", \"Password\", (hidden)) -> 1",
                      "1400 EndDialog(*, 1)", "1400 DialogBox -> 1"},
                     {"*MessageBeep*", "*MessageBox*"}, true, "q7zx", {}, {"q7zx"}},
        // Typed as a keyboard would, each letter in the layer's code page.
        PasswordCase{"accented_letters_are_stored_in_the_code_page", false, Entries("cr\u00e8me7", "cr\u00e8me7"), 3500,
                     {"1400 GetDlgItemText(*, 150, buffer, 25) -> 6", "1400 EndDialog(*, 1)"}, {"*MessageBeep*"}, true,
                     "cr\xe8me7", {}, {"cr\u00e8me7", "cr\xe8me7"}},
        PasswordCase{"cancel_stores_nothing", false,
                     "1100 type plum7\n1200 key Tab\n1300 type plum7\n1400 click-item 2\n", 3500,
                     {"1400 EndDialog(*, 1)", "1400 DialogBox -> 1"}, {NO_WRITE, "*GetDlgItemText*"}, false, {}, {},
                     {"plum7"}},
        PasswordCase{"escape_stores_nothing", false, "1100 type plum7\n1200 key Escape\n", 3500,
                     {"1200 EndDialog(*, 1)"}, {NO_WRITE}, false, {}, {}, {"plum7"}},
        // MODPASSWORD
        PasswordCase{"other_case_leaves_the_new_fields_off", true, "1100 type SECRET\n1200 key Return\n", 3500,
                     {"1000 EnableWindow(*, 0) -> 0", "1000 EnableWindow(*, 0) -> 0", "1000 EnableWindow(*, 0) -> 0",
                      "1000 EnableWindow(*, 0) -> 0", "1000 EnableWindow(*, 0) -> 0"},
                     {"11* EnableWindow(*, 1)*", NO_WRITE}, false, "secret", 150, {"SECRET", "SECRE"}},
        // The field is checked once typing pauses for 250 ms after a key:
        // the controls come on then, after the key that completed the password.
        PasswordCase{"fields_come_on_once_typing_pauses_after_the_completing_key", true,
                     "1100 type secre\n1200 type t\n", 3500,
                     {"1450 EnableWindow(*, 1) -> 1", "1450 EnableWindow(*, 1) -> 1", "1450 EnableWindow(*, 1) -> 1",
                      "1450 EnableWindow(*, 1) -> 1", "1450 EnableWindow(*, 1) -> 1", "1450 SetFocus(*) -> *"},
                     {"11* EnableWindow*", "12* EnableWindow*", "13* EnableWindow*"}, false, "secret", 151, {"secre"}},
        // Each key puts the check off: what counts is the text at the pause.
        PasswordCase{"a_key_within_the_pause_puts_the_check_off", true,
                     "1100 type secret\n1200 type x\n1300 key Back\n", 3500,
                     {"1300 GetDlgItemText(*, 150, buffer, 25) -> 6", "1550 EnableWindow(*, 1) -> 1",
                      "1550 SetFocus(*) -> *"},
                     {"1[1-4]* EnableWindow(*, 1)*", "1350 GetDlgItemText*", "1450 GetDlgItemText*"}, false, "secret",
                     151, {"secretx"}},
        // Once on, they stay on: a deleted character changes nothing.
        PasswordCase{"fields_stay_on_and_store_after_a_deletion", true,
                     "1100 type secret\n1500 click-item 150\n1510 key End\n1520 key Back\n1600 click-item 151\n" +
                         Entries("fresh9ab", "fresh9ab", 1700),
                     3500,
                     {"1350 SetFocus(*) -> *", "1520 GetDlgItemText(*, 150, buffer, 25) -> 5",
                      "2000 WriteProfileSecret(\"Velvet Shadow\", \"Password\", (hidden)) -> 1",
                      "2000 EndDialog(*, 1)"},
                     {"1[3-9]* EnableWindow(*, 0)*"}, true, "fresh9ab", {}, {"secret", "fresh9ab"}},
        PasswordCase{"mismatch_says_so_in_a_box_of_the_saver_window", true,
                     Modify("fresh9ab", "fresh9ac") + "2000 key Return\n", 3500,
                     {"1700 MessageBeep(1)", "1700 MessageBox(2, \"Verification test Failed\", \" \", 64)",
                      "2000 MessageBox -> 1", "2000 SetFocus(*) -> *"},
                     {NO_WRITE, "*EndDialog*"}, false, "secret", 151, {"fresh9ab", "fresh9ac"}},
        PasswordCase{"short_new_password_beeps_and_says_so", true, Modify("abc", "abc") + "2000 key Return\n", 3500,
                     {"1700 MessageBeep(1)", "1700 MessageBox(*, \"Must be at least 4 characters\", \"Password\", 64)",
                      "2000 SetFocus(*) -> *"},
                     {NO_WRITE, "*MessageBox(2, *"}, false, "secret", 151, {}},
        // The same password again: stored anew, with a fresh salt.
        PasswordCase{"current_password_may_be_stored_again", true, Modify("secret", "secret"), 3500,
                     {"1700 WriteProfileSecret(\"Velvet Shadow\", \"Password\", (hidden)) -> 1",
                      "1700 EndDialog(*, 1)"},
                     {}, true, "secret", {}, {"secret"}},
        // Cancel within the pause: the check that was due runs no more.
        PasswordCase{"cancel_keeps_the_current_password", true, "1100 type secret\n1200 click-item 2\n", 3500,
                     {"1200 EndDialog(*, 1)"}, {NO_WRITE, "13* GetDlgItemText*", "13* EnableWindow*"}, false,
                     "secret", {}, {"secret"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ModifyPassword, DialogStaysEnabledWhileTheMismatchBoxShows) {
    ASSERT_FALSE(test_support::StoredPassword().empty());
    ProgramRun run("[Velvet Shadow]\nPassword=" + test_support::StoredPassword() + "\n");
    bool boxOpen = false;
    bool dialogEnabled = false;
    run.desktop.scheduleAction(1800, [&] {
        boxOpen = WindowTitled(" ") != 0;
        dialogEnabled = IsWindowEnabled(WindowTitled("Modify Password")) != 0;
    });
    run.run("1000 click-item 128\n" + Modify("fresh9ab", "fresh9ac"), 2000);
    EXPECT_TRUE(boxOpen);
    EXPECT_TRUE(dialogEnabled);
}

// Every path that reads a password field, with and without the drawing calls
// in the trace: the typed texts never show.
TEST(PasswordTrace, NeverHoldsATypedPassword) {
    ASSERT_FALSE(test_support::StoredPassword().empty());
    for (bool gdi : {false, true}) {
        SCOPED_TRACE(gdi ? "with the drawing calls" : "plain");
        ProgramRun first("[Velvet Shadow]\n");
        first.run("1000 click-item 128\n" + Entries("kiwi42", "kiwi43") + "1500 key Back\n1600 type 2\n1700 key Return\n",
                  2500, gdi);
        EXPECT_EQ(saverSettings.passwordSet, 1);
        ExpectNoSecretInTrace(first, {"kiwi42", "kiwi43"});

        ProgramRun change("[Velvet Shadow]\nPassword=" + test_support::StoredPassword() + "\n");
        change.run("1000 click-item 128\n" + Modify("mango77", "mango77"), 2500, gdi);
        EXPECT_TRUE(VerifyPassword("mango77"));
        ExpectNoSecretInTrace(change, {"secret", "mango77"});
    }
}

}  // namespace
