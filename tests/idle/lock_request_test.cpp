// A request to lock (a command, the session's or the desktop's Lock, the
// lock before sleep) while the program's dialogs are open: the display comes
// up protected whatever the settings dialog's Protect box shows when
// ActivateSaver closes the dialog as OK, only the password ends it, and the
// profile keeps what the user saved.
#include <gtest/gtest.h>

#include "idle/idle.h"
#include "tests/support/dialog_scenario.h"
#include "tests/support/password_hash.h"
#include "tests/support/program_run.h"
#include "win16/trace.h"

using test_support::ProgramRun;

namespace {

struct LockCase {
    const char* name;
    const char* protect;  // the profile's Protect value
    WORD command;
    const char* script;   // what the user does in the settings dialog first
};

class LockOverTheSettingsDialog : public ::testing::TestWithParam<LockCase> {};

TEST_P(LockOverTheSettingsDialog, ComesUpProtectedAndOnlyThePasswordEndsIt) {
    const LockCase& c = GetParam();
    ASSERT_FALSE(test_support::StoredPassword().empty());
    std::string profile = std::string("[Velvet Shadow]\nAutoload=On\nMinutes=5\nPattern=Lines\nProtect=") +
                          c.protect + "\nPassword=" + test_support::StoredPassword() + "\n";
    // The settings dialog opens at start (Autoload); the lock comes at 20 s.
    ProgramRun run(profile);
    run.desktop.scheduleAction(20000, [&run, &c] { run.desktop.receiveHandOff(WM_COMMAND, c.command, 0); });
    std::string script = std::string(c.script) +
                         "21000 key x\n"           // any key asks for the password
                         "22000 key Escape\n"      // and nothing else ends the display
                         "23000 move 5 5\n"
                         "24000 type secret\n"
                         "24500 key Return\n";
    run.run(script, 25000);
    long up = run.timeOf("ShowWindow(" + std::to_string(saverState.saverWindow) + ", 3)");
    EXPECT_EQ(up, 20000);
    EXPECT_EQ(run.timeOf("EndDialog("), 20000);  // the settings dialog closed as OK
    EXPECT_EQ(run.timeOf("CreateDialog(1, \"UNLOCK\""), 21000);
    EXPECT_EQ(run.timeOf("ShowWindow(" + std::to_string(saverState.saverWindow) + ", 0) -> 1"), 24500);
    EXPECT_EQ(saverState.active, 0);
    EXPECT_FALSE(run.desktop.inputHeld());
    // Closing the dialog wrote nothing: the profile is as it was.
    EXPECT_EQ(test_support::ProfileText(run), profile);
}

INSTANTIATE_TEST_SUITE_P(
    LockRequest, LockOverTheSettingsDialog,
    ::testing::Values(
        // --lock, the desktop's Lock and the session's Lock: for once, with
        // Protect off and its box clear.
        LockCase{"lock_now_with_protect_off", "Off", CMD_LOCK_NOW, ""},
        // The lock before sleep with Protect on, the box cleared but not saved.
        LockCase{"lock_with_the_box_cleared", "On", CMD_LOCK, "1000 click-item 129\n"},
        // --lock with Protect on and the box cleared: the same.
        LockCase{"lock_now_with_the_box_cleared", "On", CMD_LOCK_NOW, "1000 click-item 129\n"},
        // --activate with Protect on, as the idle time-out puts the display up.
        LockCase{"activate_protected_with_the_box_cleared", "On", CMD_ACTIVATE, "1000 click-item 129\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LockRequest, LockForOnceLeavesTheSettingAsItWas) {
    ASSERT_FALSE(test_support::StoredPassword().empty());
    ProgramRun run("[Velvet Shadow]\nAutoload=Off\nMinutes=5\nPassword=" + test_support::StoredPassword() + "\n");
    run.desktop.scheduleAction(10000, [&run] { run.desktop.receiveHandOff(WM_COMMAND, CMD_LOCK_NOW, 0); });
    run.desktop.scheduleAction(20000, [&run] { run.desktop.receiveHandOff(WM_COMMAND, CMD_ACTIVATE, 0); });
    // Unlocked at 12 s; the display put up at 20 s is a plain one, which a key ends.
    run.run("11000 key x\n11500 type secret\n12000 key Return\n21000 key x\n", 22000);
    EXPECT_EQ(saverSettings.protect, 0);
    EXPECT_EQ(run.count("CreateDialog(1, \"UNLOCK\""), 1u);
    EXPECT_EQ(saverState.active, 0);
}

// A dialog or message box of the program open when the lock comes: it stays
// below the cover and takes no input until the password has ended the
// display; then it is back and its answer does what it would have done.
struct OpenCase {
    const char* name;
    const char* open;    // script that opens it from the settings dialog
    bool closeSettings;  // the settings dialog's Close asks its question
    const char* answer;  // the key that answers it after the unlock
    const char* done;    // the trace line of that answer; nullptr: nothing waits for one
};

class LockOverAnOpenBox : public ::testing::TestWithParam<OpenCase> {};

TEST_P(LockOverAnOpenBox, WaitsBelowTheCoverUntilTheUnlock) {
    const OpenCase& c = GetParam();
    ASSERT_FALSE(test_support::StoredPassword().empty());
    ProgramRun run("[Velvet Shadow]\nAutoload=On\nMinutes=5\nPassword=" + test_support::StoredPassword() + "\n");
    if (c.closeSettings) {
        run.desktop.scheduleAction(1000, [] {
            win16::trace::Callback program;
            PostMessage(saverState.settingsDialog, WM_CLOSE, 0, 0);
        });
    }
    run.desktop.scheduleAction(20000, [&run] { run.desktop.receiveHandOff(WM_COMMAND, CMD_LOCK_NOW, 0); });
    // What stands above the cover while the display is locked, and how many
    // windows wait below it: before the password is asked for, and after.
    struct Look {
        std::vector<win16::backend::SurfaceId> above;
        std::size_t below = 0;
        HWND unlock = 0;
    };
    Look looks[2];
    for (int i = 0; i < 2; ++i) {
        run.desktop.scheduleAction(i == 0 ? 20500 : 21700, [&run, &look = looks[i]] {
            bool cover = false;
            for (const auto& shown : run.desktop.shownSurfaces()) {
                if (cover) {
                    look.above.push_back(shown.id);
                } else if (shown.role == win16::backend::SurfaceRole::Screen) {
                    cover = true;
                } else {
                    ++look.below;
                }
            }
            look.unlock = saverState.unlockDialog;
        });
    }
    std::string script = std::string(c.open) +
                         "21000 key Alt+Y\n"  // to the cover, which asks for the password
                         "21100 key Return\n"
                         "21200 key Escape\n"
                         "21500 type secret\n"
                         "22000 key Return\n"
                         "23000 key " + c.answer + "\n";
    run.run(script, 24000);
    std::string saver = std::to_string(saverState.saverWindow);
    EXPECT_EQ(run.timeOf("ShowWindow(" + saver + ", 3)"), 20000);
    EXPECT_EQ(run.timeOf("CreateDialog(1, \"UNLOCK\""), 21000);
    EXPECT_EQ(run.timeOf("ShowWindow(" + saver + ", 0) -> 1"), 22000);
    EXPECT_EQ(looks[0].above, std::vector<win16::backend::SurfaceId>{});
    EXPECT_EQ(looks[1].above, std::vector<win16::backend::SurfaceId>{looks[1].unlock});
    EXPECT_EQ(looks[1].below, looks[0].below);
    if (c.done == nullptr) {
        EXPECT_EQ(looks[0].below, 0u);
        return;
    }
    EXPECT_GE(looks[0].below, 1u);
    // Answered only after the unlock: the keys of the lock never reached it.
    long answered = test_support::FindMatch(run, c.done);
    ASSERT_GE(answered, 0) << "no trace line \"" << c.done << "\"";
    EXPECT_EQ(std::stol(run.trace()[static_cast<std::size_t>(answered)]), 23000);
}

INSTANTIATE_TEST_SUITE_P(
    LockRequest, LockOverAnOpenBox,
    ::testing::Values(
        OpenCase{"terminate_question", "", true, "Alt+Y", "* PostQuitMessage(0)"},
        // A drop-down list or a menu closes with the settings dialog: nothing waits.
        OpenCase{"pattern_list", "1000 click-item 110\n", false, "Escape", nullptr},
        OpenCase{"information_menu", "1000 key Alt+I\n", false, "Escape", nullptr},
        OpenCase{"modify_password", "1000 click-item 128\n", false, "Escape", "* DialogBox -> 1"},
        OpenCase{"about_box", "1000 menu 300\n", false, "Return", "* DialogBox -> 1"},
        OpenCase{"fee_notice", "1000 menu 301\n", false, "Return", "* DialogBox -> 1"},
        OpenCase{"password_too_short",
                 "1000 click-item 128\n2000 type secret\n3000 type abc\n3500 key Tab\n4000 type abc\n"
                 "4500 key Return\n",
                 false, "Return", "* MessageBox -> 1"},
        OpenCase{"verification_failed",
                 "1000 click-item 128\n2000 type secret\n3000 type abcd\n3500 key Tab\n4000 type abce\n"
                 "4500 key Return\n",
                 false, "Return", "* MessageBox -> 1"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
