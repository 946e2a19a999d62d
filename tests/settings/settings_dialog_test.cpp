// The settings dialog through the simulator: clicks and keys on its controls,
// then the program's calls, saverSettings and the profile's text. One table
// of scenarios for the fields, spinners, list, buttons and the close
// question; the logo, the information dialogs and the test display after it.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/dialog_scenario.h"
#include "tests/support/password_hash.h"
#include "win16/input.h"
#include "win16/window/window.h"

using test_support::ExpectInOrder;
using test_support::ExpectNone;
using test_support::FindMatch;
using test_support::ProfileText;
using test_support::ProgramRun;

namespace {

// Clears a number field and types `digits` into it.
std::string Retype(int field, const std::string& digits, int at) {
    // Writes the script lines that click into the field, go to its end, delete two characters and
    // type the new digits, ten milliseconds apart. Two deletions empty a value of at most two
    // digits, such as the default 50 or 10; from 100 they would leave the 1. Retype(124, "70",
    // 1000) ends with "1040 type 70", so a following step at 1500 finds the field finished. With
    // empty digits the type line is left out and the field stays empty, which GetDlgItemInt reads
    // as 0.
    std::string t = std::to_string(at);
    auto later = [at](int ms) { return std::to_string(at + ms); };
    return t + " click-item " + std::to_string(field) + "\n" + later(10) + " key End\n" + later(20) + " key Back\n" +
           later(30) + " key Back\n" + (digits.empty() ? "" : later(40) + " type " + digits + "\n");
}

// One row of the scenario table, filled by position, so a new field belongs at the end with a
// default, as `ends` has, or every row shifts. An empty list or an empty optional means that
// nothing is checked there; a 0 in an optional is a real expectation.
struct SettingsCase {
    const char* name;
    // The text $HASH in it stands for the stored form of the test password, which the test body
    // fills in before the run.
    std::string profile;  // lines of the program's section; Autoload stays on
    std::string script;
    // The run's end on the script's clock, in milliseconds. It has to lie beyond the last event a
    // row expects: the idle row with Minutes=1 closes at 60000 and therefore runs to 61000.
    std::uint32_t until;
    // A leading number pins the moment of the call, and * stands for whatever varies, such as a
    // window handle. Calls may lie between two neighbours: the first row goes from the list entry
    // "None" at 0 straight to "Triangles" at 10.
    std::vector<std::string> seen;    // trace patterns, in this order
    std::vector<std::string> unseen;  // trace patterns that never match
    // This and the next three are compared with saverSettings and saverState as the run left them,
    // so a row can tell a value held in memory from one written to the profile.
    std::optional<int> speed;
    std::optional<int> minutes;
    std::optional<int> pattern;
    std::optional<int> autoload;
    std::optional<int> open;  // settingsOpen after the run
    // Plain substrings of the profile's text, not patterns. The line break at the end matters:
    // "Speed=5" would also be found in "Speed=50", while "Speed=50\n" fits only the whole value.
    // In profileLacks a bare key such as "Pattern" rules out the entry with whatever value.
    std::vector<std::string> profileHas;
    std::vector<std::string> profileLacks;
    bool ends = false;        // the program quits (with 0)
};

class SettingsDialog : public ::testing::TestWithParam<SettingsCase> {};

// Plays one row: it completes the profile, runs the script to its end time, then checks the trace,
// the way the run ended, the values in memory and last the profile. The checks after the run don't
// stop at a failure, so one bad row reports everything that differs.
TEST_P(SettingsDialog, Scenario) {
    const SettingsCase& c = GetParam();
    std::string profile = c.profile;
    // Only the first $HASH is replaced, and the 5 is its length. The assertion stops the row when
    // no stored password could be had, since the program would otherwise start from a different
    // state than the row describes.
    if (std::size_t hash = profile.find("$HASH"); hash != std::string::npos) {
        ASSERT_FALSE(test_support::StoredPassword().empty());
        profile.replace(hash, 5, test_support::StoredPassword());
    }
    // The row's lines go under the program's section header, and what they leave out takes the
    // program's defaults: the row that answers No to the close question starts with an empty
    // profile and ends with speed 50, minutes 10, pattern 7 and Autoload on.
    ProgramRun run("[Velvet Shadow]\n" + profile);
    sim::RunResult result = run.run(c.script, c.until);
    ExpectInOrder(run, c.seen);
    ExpectNone(run, c.unseen);
    // Compared for every row, so a program that quits unasked fails even where the row says
    // nothing about quitting. The exit code is looked at only when an end was expected.
    EXPECT_EQ(result.ended, c.ends);
    if (c.ends) {
        EXPECT_EQ(result.exitCode, 0);
    }
    // Skips a value the row leaves open. The label names the setting in the failure message,
    // because the compared expressions look the same for all five calls.
    auto expect = [](const std::optional<int>& wanted, int actual, const char* what) {
        if (wanted) {
            EXPECT_EQ(actual, *wanted) << what;
        }
    };
    expect(c.speed, saverSettings.speed, "speed");
    expect(c.minutes, saverSettings.minutes, "minutes");
    expect(c.pattern, saverSettings.pattern, "pattern");
    expect(c.autoload, saverSettings.autoload, "autoload");
    // Leaving by OK sets this to 0, but quitting through the close question leaves it at 1, as the
    // row that answers Yes expects.
    expect(c.open, saverState.settingsOpen, "settingsOpen");
    std::string written = ProfileText(run);
    for (const std::string& has : c.profileHas) {
        EXPECT_NE(written.find(has), std::string::npos) << has << " in\n" << written;
    }
    for (const std::string& lacks : c.profileLacks) {
        EXPECT_EQ(written.find(lacks), std::string::npos) << lacks << " in\n" << written;
    }
}

const std::vector<std::string> WRITES = {"WriteProfileString(*"};

INSTANTIATE_TEST_SUITE_P(
    Settings, SettingsDialog,
    ::testing::Values(
        SettingsCase{"opens_at_start_with_the_settings",
                     "Speed=35\nMinutes=7\nPattern=Cube\n", "", 100,
                     {"0 DialogBox(1, \"LULL\", 2, proc)", "0 LoadMenu(1, \"LULL\") -> *", "0 SetMenu(*, *) -> 1",
                      "0 SendDlgItemMessage(*, 110, 1027, 0, \"None\") -> 0",
                      "0 SendDlgItemMessage(*, 110, 1027, 0, \"Triangles\") -> 10", "0 EnableWindow(*, 0) -> 0",
                      "0 CheckDlgButton(*, 130, 1)", "0 SetDlgItemInt(*, 123, 7, 0)", "0 SetDlgItemInt(*, 124, 35, 0)",
                      "0 SendDlgItemMessage(*, 110, 1038, 5, 0) -> 5", "0 SetScrollRange(*, 2, 1, 100, 1)",
                      "0 SetScrollPos(*, 2, 35, 1) -> *", "0 SetScrollRange(*, 2, 1, 99, 1)",
                      "0 SetScrollPos(*, 2, 7, 1) -> *"},
                     {"*CheckDlgButton(*, 129, *"}, 35, 7, 5, 1, 1, {}, {}},
        SettingsCase{"stored_protection_ticks_the_box", "Protect=On\nPassword=$HASH\nAutoload=Off\n",
                     "100 second-start\n", 1000,
                     {"100 DialogBox(1, \"LULL\", 2, proc)", "100 CheckDlgButton(*, 129, 1)"},
                     {"*CheckDlgButton(*, 130, *", "100 EnableWindow(*, 0)*"}, {}, {}, {}, 0, 1, {}, {}},
        SettingsCase{"speed_zero_on_save_becomes_fifty", "", Retype(124, "0", 1000) + "1500 click-item 122\n", 2000,
                     {"1500 GetDlgItemInt(*, 124, 0, 0) -> 0", "1500 SetDlgItemInt(*, 124, 50, 0)",
                      "1500 WriteProfileString(\"Velvet Shadow\", \"Speed\", \"50\") -> 1"},
                     {}, 50, 10, {}, {}, 1, {"Speed=50\n"}, {}},
        SettingsCase{"speed_101_on_test_becomes_fifty", "", Retype(124, "101", 1000) + "1500 click-item 125\n", 2000,
                     {"1500 GetDlgItemInt(*, 124, 0, 0) -> 101", "1500 SetDlgItemInt(*, 124, 50, 0)",
                      "1500 SetTimer(0, 1, 1, proc) -> *", "1500 SetTimer(0, 2, 50, proc) -> *"},
                     WRITES, 50, {}, {}, {}, 1, {}, {}},
        SettingsCase{"empty_speed_on_ok_becomes_fifty", "Speed=20\n", Retype(124, "", 1000) + "1500 click-item 121\n",
                     2000,
                     {"1500 GetDlgItemInt(*, 124, 0, 0) -> 0", "1500 SetDlgItemInt(*, 124, 50, 0)",
                      "1500 EndDialog(*, 1)"},
                     WRITES, 50, {}, {}, {}, 0, {}, {}},
        // The minutes field takes three digits; 100 is out of range and becomes 10.
        SettingsCase{"minutes_100_on_ok_becomes_ten", "Minutes=5\n", Retype(123, "100", 1000) + "1500 click-item 121\n",
                     2000, {"1500 GetDlgItemInt(*, 123, 0, 0) -> 100", "1500 SetDlgItemInt(*, 123, 10, 0)"}, {}, {},
                     10, {}, {}, 0, {}, {}},
        SettingsCase{"minutes_zero_on_ok_becomes_ten", "Minutes=5\n", Retype(123, "0", 1000) + "1500 click-item 121\n",
                     2000, {"1500 GetDlgItemInt(*, 123, 0, 0) -> 0", "1500 SetDlgItemInt(*, 123, 10, 0)"}, {}, {}, 10,
                     {}, {}, 0, {}, {}},
        SettingsCase{"upper_arrow_stops_speed_at_100", "Speed=100\n", "1000 click-item 350 top\n", 2000,
                     {"1000 SetScrollPos(*, 2, 100, 1) -> 100", "1000 SetDlgItemInt(*, 124, 100, 0)"}, {}, 100, {}, {},
                     {}, 1, {}, {}},
        SettingsCase{"lower_arrow_stops_speed_at_1", "Speed=1\n", "1000 click-item 350 bottom\n", 2000,
                     {"1000 SetScrollPos(*, 2, 1, 1) -> 1", "1000 SetDlgItemInt(*, 124, 1, 0)"}, {}, 1, {}, {}, {}, 1,
                     {}, {}},
        SettingsCase{"upper_arrow_stops_minutes_at_99", "Minutes=99\n", "1000 click-item 351 top\n", 2000,
                     {"1000 SetScrollPos(*, 2, 99, 1) -> 99", "1000 SetDlgItemInt(*, 123, 99, 0)"}, {}, {}, 99, {}, {},
                     1, {}, {}},
        SettingsCase{"lower_arrow_lowers_minutes", "Minutes=7\n", "1000 click-item 351 bottom\n", 2000,
                     {"1000 SetScrollPos(*, 2, 6, 1) -> 7", "1000 SetDlgItemInt(*, 123, 6, 0)"}, {}, {}, 6, {}, {}, 1,
                     {}, {}},
        // The arrow works on the value in memory, not on the typed one.
        SettingsCase{"typed_70_then_upper_arrow_gives_51", "",
                     Retype(124, "70", 1000) + "1500 click-item 350 top\n1600 click-item 121\n", 2000,
                     {"1500 SetScrollPos(*, 2, 51, 1) -> 50", "1500 SetDlgItemInt(*, 124, 51, 0)",
                      "1600 GetDlgItemInt(*, 124, 0, 0) -> 51"},
                     {}, 51, {}, {}, {}, 0, {}, {}},
        SettingsCase{"pattern_choice_holds_at_once", "",
                     "1000 click-item 110\n1100 key Down\n1200 key Return\n", 2000,
                     {"1100 SendDlgItemMessage(*, 110, 1031, 0, 0) -> 8"}, {"*EndDialog*"}, {}, {}, 8, {}, 1, {}, {}},
        // A letter in the list chooses the next name that starts with it and presses no button (t, p).
        SettingsCase{"letters_in_the_closed_list_choose_names",
                     "", "1000 click-item 110\n1100 key Return\n1200 type t\n1300 type p\n1400 type c\n1500 type c\n",
                     2000,
                     {"1200 SendDlgItemMessage(*, 110, 1031, 0, 0) -> 10", "1300 SendDlgItemMessage(*, 110, 1031, 0, 0) -> 8",
                      "1400 SendDlgItemMessage(*, 110, 1031, 0, 0) -> 3", "1500 SendDlgItemMessage(*, 110, 1031, 0, 0) -> 4"},
                     {"*SetTimer(0, 1, 1, proc)*", "*DialogBox(1, \"PASSWORD\"*"}, {}, {}, 4, {}, 1, {}, {}},
        SettingsCase{"a_letter_in_the_open_list_chooses_a_name", "", "1000 click-item 110\n1100 type s\n1200 type s\n",
                     2000, {"1100 SendDlgItemMessage(*, 110, 1031, 0, 0) -> 9"}, {"*WriteProfileString*", "*EndDialog*"},
                     {}, {}, 9, {}, 1, {}, {}},
        // The focus starts on Autoload (Protect is disabled); Tab goes to Pwd, the arrows along the buttons.
        SettingsCase{"arrows_move_along_the_buttons", "", "1000 key Tab\n1100 key Right\n1200 key Right\n1300 key Return\n",
                     2000, {"1300 SetTimer(0, 1, 1, proc) -> *"}, {"*DialogBox(1, \"PASSWORD\"*", "*WriteProfileString*"},
                     {}, {}, {}, {}, 1, {}, {}},
        SettingsCase{"arrows_stay_with_the_check_boxes", "", "1000 key Right\n1100 key Space\n1500 click-item 122\n", 2000,
                     {"1500 WriteProfileString(\"Velvet Shadow\", \"Autoload\", \"Off\") -> 1"}, {}, {}, {}, {}, 0, 1,
                     {}, {}},
        SettingsCase{"save_writes_the_profile_and_stays_open", "Speed=33\n",
                     "1000 click-item 130\n1500 click-item 122\n", 2000,
                     {"1500 WriteProfileString(\"Velvet Shadow\", \"Speed\", \"33\") -> 1",
                      "1500 WriteProfileString(\"Velvet Shadow\", \"Minutes\", \"10\") -> 1",
                      "1500 WriteProfileString(\"Velvet Shadow\", \"Protect\", \"Off\") -> 1",
                      "1500 WriteProfileString(\"Velvet Shadow\", \"Autoload\", \"Off\") -> 1",
                      "1500 WriteProfileString(\"Velvet Shadow\", \"Pattern\", \"Lines\") -> 1"},
                     {"*EndDialog*", "*WriteProfileSecret(\"Velvet Shadow\", \"Password\"*"}, 33, 10, 7, 0, 1,
                     {"Speed=33\n", "Minutes=10\n", "Protect=Off\n", "Autoload=Off\n", "Pattern=Lines\n"}, {}},
        SettingsCase{"ok_takes_the_boxes_and_closes_without_writing", "", "1000 click-item 130\n1500 click-item 121\n",
                     2000, {"1500 SendMessage(*, 1024, 0, 0) -> 0", "1500 EndDialog(*, 1)", "1500 DialogBox -> 1"},
                     WRITES, {}, {}, {}, 0, 0, {}, {"Autoload=Off"}},
        SettingsCase{"alt_and_a_mnemonic_press_save", "", "1000 key Alt+s\n", 2000,
                     {"1000 WriteProfileString(\"Velvet Shadow\", \"Pattern\", \"Lines\") -> 1"}, {"*EndDialog*"}, {},
                     {}, {}, {}, 1, {"Pattern=Lines\n"}, {}},
        // Escape gives id 2, which the dialog leaves alone.
        SettingsCase{"escape_does_nothing", "", "1000 key Escape\n", 2000, {}, {"*EndDialog*", "*MessageBox*"}, {}, {},
                     {}, {}, 1, {}, {}},
        SettingsCase{"close_answered_yes_quits_without_saving", "",
                     "1000 click-item 110\n1100 key Down\n1200 key Return\n2000 key Alt+F4\n2500 click-item 6\n", 3000,
                     {"2000 MessageBox(*, \"Terminate Velvet Shadow ?\", \" \", 324)", "2500 MessageBox -> 6",
                      "2500 DeleteObject(*) -> 1", "2500 EndDialog(*, 0)", "2500 PostQuitMessage(0)", "2500 exit 0"},
                     WRITES, {}, {}, 8, {}, 1, {}, {"Pattern"}, true},
        SettingsCase{"close_answered_no_changes_nothing", "", "2000 key Alt+F4\n2500 click-item 7\n", 3000,
                     {"2000 MessageBox(*, \"Terminate Velvet Shadow ?\", \" \", 324)", "2500 MessageBox -> 7"},
                     {"*EndDialog*", "*PostQuitMessage*"}, 50, 10, 7, 1, 1, {}, {}},
        SettingsCase{"close_from_the_system_menu_asks_too", "", "2000 key Alt+Space\n2100 key c\n2500 key Return\n",
                     3000,
                     {"2100 MessageBox(*, \"Terminate Velvet Shadow ?\", \" \", 324)", "2500 MessageBox -> 7"},
                     {"*EndDialog*"}, {}, {}, {}, {}, 1, {}, {}},
        // The system-menu box of the dialog at 1024x768 lies around 55,17.
        SettingsCase{"a_double_click_on_the_system_menu_box_asks_too", "", "1000 dblclick left 55 17\n1500 key Return\n",
                     2000,
                     {"1000 MessageBox(*, \"Terminate Velvet Shadow ?\", \" \", 324)", "1500 MessageBox -> 7"},
                     {"*EndDialog*"}, {}, {}, {}, {}, 1, {}, {}},
        SettingsCase{"idle_timeout_closes_it_as_ok", "Minutes=1\n", "", 61000,
                     {"60000 GetDlgItem(*, 121) -> *", "60000 GetDlgItemInt(*, 124, 0, 0) -> 50",
                      "60000 EndDialog(*, 1)", "60000 SendMessage(*, 273, 121, *) -> 1", "60000 ShowWindow(2, 3) -> 0",
                      "60000 DialogBox -> 1"},
                     WRITES, {}, 1, {}, 1, 0, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// The settings dialog's handle as it appears in the trace. It is read at the time of the call, so
// call it after the run: before it the dialog has not been created yet.
std::string Dialog() {
    return std::to_string(saverState.settingsDialog);
}

// Follows the Protect box from disabled to usable within one run. The same password is typed into
// both fields of the password dialog, and storing it is what enables the box.
TEST(SettingsProtectBox, DisabledWithoutPasswordAndUsableOnceOneIsStored) {
    ProgramRun run("[Velvet Shadow]\n");
    bool enabledBefore = true;
    // Looks at the box after the click on it at 1000 and before Pwd is pressed at 2000. The flag
    // starts as true, the opposite of what is expected, so a probe that never ran would fail the
    // test as well.
    run.desktop.scheduleAction(1500, [&] { enabledBefore = IsWindowEnabled(saverState.protectBox) != 0; });
    // A click on the disabled box does nothing; then Pwd sets a first password.
    run.run("1000 click-item 129\n2000 click-item 128\n2100 type plum7\n2200 key Tab\n2300 type plum7\n"
            "2400 key Return\n",
            3000);
    EXPECT_FALSE(enabledBefore);
    std::string box = std::to_string(saverState.protectBox);
    // The box's own handle tells this call from EnableWindow on other windows. EnableWindow
    // returns nonzero when the window was disabled before, so the 1 at the end also shows that the
    // box was still disabled until the password was stored.
    ExpectInOrder(run, {"2000 DialogBox(1, \"PASSWORD\", 2, proc)", "2400 WriteProfileSecret(\"Velvet Shadow\", \"Password\", *",
                        "2400 EnableWindow(" + box + ", 1) -> 1", "2400 DialogBox -> 1"});
    EXPECT_TRUE(IsWindowEnabled(saverState.protectBox));
    // Usable, but not ticked: protection stays off.
    EXPECT_EQ(IsDlgButtonChecked(saverState.settingsDialog, 129), 0u);
    // The two settings are separate: storing a password sets passwordSet and leaves protect at 0
    // until the user ticks the box.
    EXPECT_EQ(saverSettings.protect, 0);
    EXPECT_EQ(saverSettings.passwordSet, 1);
}

struct TestDisplayCase {
    const char* name;
    const char* ending;  // input after the Test button at 1000
    // When the display must give way to the dialog. For two mouse moves this is the time of the
    // second, 3000, since the first one doesn't end the display.
    std::uint32_t endsAt;
};

class SettingsTestButton : public ::testing::TestWithParam<TestDisplayCase> {};

// Presses Test at 1000, looks at the program's state while the pattern is up, ends the display
// with the row's input and checks that the dialog is back in use with the display inactive.
TEST_P(SettingsTestButton, ShowsThePatternAndGivesTheDialogBack) {
    const TestDisplayCase& c = GetParam();
    ProgramRun run("[Velvet Shadow]\nPattern=Circles\nSpeed=80\n");
    // These three start with values the checks below reject (0, TRUE and 99 against 1, FALSE and
    // 0), so they pass only if the probe ran and filled them in.
    WORD testing = 0;
    BOOL enabledDuring = TRUE;
    int showCountDuring = 99;
    // 1500 lies between the Test button at 1000 and the earliest ending at 2000. The action has to
    // be scheduled before the run starts, and it writes to the locals above by reference.
    run.desktop.scheduleAction(1500, [&] {
        testing = saverState.testMode;
        enabledDuring = IsWindowEnabled(saverState.settingsDialog);
        showCountDuring = win16::CursorShowCount();
    });
    run.run(std::string("1000 click-item 125\n") + c.ending, 5000);
    std::string at = std::to_string(c.endsAt) + " ";
    // Timer 2 gets 100 less the speed as its period: Speed=80 gives 20 ms. The return values tell
    // the state before each call: EnableWindow gives 0 for a window that was enabled and 1 for one
    // that was disabled, ShowWindow gives 0 for a hidden window and 1 for a visible one. So the
    // dialog is disabled before the display comes up and enabled again before it is hidden.
    ExpectInOrder(run, {"1000 SetTimer(0, 1, 1, proc) -> *", "1000 EnableWindow(" + Dialog() + ", 0) -> 0",
                        "1000 SetTimer(0, 2, 20, proc) -> *", "1000 ShowWindow(2, 3) -> 0", "* BeginPaint(2, ps) -> hdc",
                        at + "EnableWindow(" + Dialog() + ", 1) -> 1", at + "SetTimer(0, 1, 15000, proc) -> *",
                        at + "ShowWindow(2, 0) -> 1"});
    EXPECT_EQ(testing, 1);
    EXPECT_FALSE(enabledDuring);
    // The cursor stayed visible throughout.
    EXPECT_EQ(showCountDuring, 0);
    EXPECT_EQ(saverState.testMode, 0);
    EXPECT_EQ(saverState.active, 0);
    EXPECT_EQ(saverState.settingsOpen, 1);
    EXPECT_TRUE(IsWindowEnabled(saverState.settingsDialog));
    EXPECT_EQ(win16::CursorShowCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Settings, SettingsTestButton,
                         ::testing::Values(TestDisplayCase{"any_key", "2000 key x\n", 2000},
                                           // The first cursor message over the display is ignored.
                                           TestDisplayCase{"second_move", "2000 move 5 5\n3000 move 6 6\n", 3000}),
                         [](const auto& info) { return std::string(info.param.name); });

// A screen height with the bitmap it must lead to. All three bitmaps are 280 wide, so only their
// height is given.
struct LogoCase {
    int screenHeight;
    const char* bitmap;
    int bitmapHeight;
};

class SettingsLogo : public ::testing::TestWithParam<LogoCase> {};

TEST_P(SettingsLogo, ChosenByTheScreenHeightAndStretchedOverTheBand) {
    const LogoCase& c = GetParam();
    // The width stays 640 in every row, as the trace shows the program asking for the screen's
    // height, GetSystemMetrics(1), before it loads the bitmap.
    ProgramRun run("[Velvet Shadow]\n", 640, c.screenHeight);
    run.run("", 100, true);
    std::string size = std::to_string(c.bitmapHeight);
    // The band: the dialog's client width, the frame's height.
    RECT client;
    // Client rectangles start at 0,0, so right and bottom are the width and height themselves.
    // Both are measured on the live windows after the run, so the test holds no pixel sizes that
    // depend on the font or screen.
    GetClientRect(saverState.settingsDialog, &client);
    RECT band;
    GetClientRect(GetDlgItem(saverState.settingsDialog, 1414), &band);
    // DPtoLP leaves the bitmap's size as it is, and StretchBlt takes that whole size as its
    // source. 13369376 is SRCCOPY in decimal. The last two lines make sure that both device
    // contexts are given back after the paint.
    ExpectInOrder(run, {"0 GetSystemMetrics(1) -> " + std::to_string(c.screenHeight),
                        std::string("0 LoadBitmap(1, \"") + c.bitmap + "\") -> *", "0 GetObject(*, 32) -> 32",
                        "0 DPtoLP(hdc, {280, " + size + "}, 1, {280, " + size + "}) -> 1",
                        "0 StretchBlt(hdc, 0, 0, " + std::to_string(client.right) + ", " + std::to_string(band.bottom) +
                            ", hdc, 0, 0, 280, " + size + ", 13369376) -> 1",
                        "0 DeleteDC(hdc) -> 1", "0 ReleaseDC(*, hdc) -> 1"});
}

INSTANTIATE_TEST_SUITE_P(Settings, SettingsLogo,
                         ::testing::Values(LogoCase{768, "logo", 88}, LogoCase{480, "logo", 88},
                                           LogoCase{350, "ega", 69}, LogoCase{200, "cga", 39}),
                         [](const auto& info) { return std::to_string(info.param.screenHeight); });

// Pairs each bitmap load in the trace with its deletion. The test takes every DeleteObject in this
// run to be the logo's, so another object deleted here with a trace line would make it fail.
TEST(SettingsLogo, OneBitmapHeldHoweverOftenItPaints) {
    ProgramRun run("[Velvet Shadow]\n");
    for (std::uint32_t at = 1000; at <= 5000; at += 1000) {
        // Captures nothing and reads the handle when it fires, because the dialog does not exist
        // yet while the actions are being scheduled.
        run.desktop.scheduleAction(at, [] { InvalidateRect(saverState.settingsDialog, nullptr, TRUE); });
    }
    run.run("6000 click-item 121\n", 7000, true);
    // Each paint loads the bitmap anew after deleting the one it held; OK
    // deletes the last.
    std::vector<std::string> loaded;
    std::vector<std::string> deleted;
    for (const std::string& line : run.trace()) {
        // The handle is the word after the line's last space: a line ending in "-> 57" gives 57.
        if (std::size_t arrow = line.find("LoadBitmap(1, \"logo\") -> "); arrow != std::string::npos) {
            loaded.push_back(line.substr(line.rfind(' ') + 1));
        } else if (std::size_t del = line.find(" DeleteObject("); del != std::string::npos) {
            // 14 is the length of " DeleteObject(" with its leading space. In "1000
            // DeleteObject(57) -> 1" the match starts at 4, the handle at 18 and the bracket
            // closes at 20, which leaves the two characters 57.
            std::string handle = line.substr(del + 14, line.find(')', del) - del - 14);
            // Stops before loaded.back(), which is undefined on an empty vector.
            ASSERT_FALSE(loaded.empty()) << line;
            EXPECT_EQ(handle, loaded.back()) << line;
            deleted.push_back(handle);
        }
    }
    // The paint at opening and the five forced ones make six; further paints are allowed.
    EXPECT_GE(loaded.size(), 6u);
    // The check inside the loop would accept the same handle deleted twice, or a last bitmap never
    // deleted. Equal lists rule out both.
    EXPECT_EQ(deleted, loaded);
}

// `item` is the menu command's number and `closer` the script command, without its time, that must
// close the dialog.
struct InformationCase {
    const char* name;
    const char* item;
    const char* templateName;
    const char* closer;
};

class InformationDialogs : public ::testing::TestWithParam<InformationCase> {};

// Opens the dialog from the menu, tries Escape at 1500 and closes it at 2000. EndDialog appearing
// only at 2000 shows that Escape was ignored and the closer did the work.
TEST_P(InformationDialogs, CloseByOkOrEnterButNotEscape) {
    const InformationCase& c = GetParam();
    ProgramRun run("[Velvet Shadow]\n");
    run.run(std::string("1000 menu ") + c.item + "\n1500 key Escape\n2000 " + c.closer + "\n", 3000);
    // The settings dialog is disabled before the information dialog opens, and afterwards it is
    // enabled before it gets the focus, since a disabled window can't take keyboard input.
    ExpectInOrder(run, {"1001 EnableWindow(" + Dialog() + ", 0) -> 0",
                        std::string("1001 DialogBox(1, \"") + c.templateName + "\", 2, proc)", "2000 EndDialog(*, 1)",
                        "2000 DialogBox -> 1", "2000 EnableWindow(" + Dialog() + ", 1) -> 1",
                        "2000 SetFocus(" + Dialog() + ") -> *"});
    ExpectNone(run, {"1500 EndDialog*"});
    EXPECT_EQ(saverState.settingsOpen, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, InformationDialogs,
    ::testing::Values(InformationCase{"about_by_enter", "300", "ABOUT", "key Return"},
                      InformationCase{"about_by_ok", "300", "ABOUT", "click-item 1"},
                      InformationCase{"fee_notice_by_enter", "301", "REGISTER", "key Return"},
                      InformationCase{"fee_notice_by_ok", "301", "REGISTER", "click-item 1"}),
    [](const auto& info) { return std::string(info.param.name); });


// On a desktop that never lets the program hold its input, the Protect box
// stays the user's setting, and the program says once a run why it locks
// nothing there: when the dialog opens with the box ticked, or at the first
// click that ticks it. The desktop that can lock says nothing.
struct CannotLockCase {
    const char* name;
    bool canLock;
    const char* profile;
    const char* script;
    std::vector<std::string> seen;  // in order
    int messages;                   // message boxes in all
    UINT protect;                   // the box's check after the run
};

class SettingsCannotLock : public ::testing::TestWithParam<CannotLockCase> {};

// Runs each row with a password stored, because without one the Protect box is disabled and the
// clicks on it would do nothing.
TEST_P(SettingsCannotLock, TellsOnceWhyProtectLocksNothing) {
    const CannotLockCase& c = GetParam();
    ASSERT_FALSE(test_support::StoredPassword().empty());
    ProgramRun run("[Velvet Shadow]\nPassword=" + test_support::StoredPassword() + "\n" + c.profile);
    // Has to come before the run: with Protect=On the message is due at time 0, as the dialog
    // opens.
    run.desktop.neverHold(!c.canLock);
    run.run(c.script, 5000);
    ExpectInOrder(run, c.seen);
    // The opening bracket restricts the count to the calls; the line for a closed box reads
    // "MessageBox -> 1" and isn't counted.
    EXPECT_EQ(run.count("MessageBox("), static_cast<std::size_t>(c.messages));
    // The box is the setting, whatever the desktop.
    EXPECT_EQ(IsDlgButtonChecked(saverState.settingsDialog, 129), c.protect);
}

// Carries no time, so each row puts its own in front: 1000 for the first tick, 0 for a box ticked
// at opening.
const char CANNOT_LOCK_BOX[] =
    "MessageBox(*, \"Velvet Shadow cannot lock this Wayland session. While Protect is on, the display does not "
    "come up; lock the screen with the desktop's own locker.\", \"Velvet Shadow\", 64)";

// Each click on 129 turns the box over, so the last number follows from the start: Protect=On with
// two clicks ends at 1, with one click at 0. Return at 1500 closes the message before the next
// click at 2000; the row for a desktop that can lock has no message and so needs no Return.
INSTANTIATE_TEST_SUITE_P(
    SettingsProtectBox, SettingsCannotLock,
    ::testing::Values(
        // Ticked, unticked, ticked again: one message, at the first tick.
        CannotLockCase{"first_tick_tells", false, "", "1000 click-item 129\n1500 key Return\n2000 click-item 129\n"
                       "3000 click-item 129\n",
                       {"1000 " + std::string(CANNOT_LOCK_BOX), "1500 MessageBox -> 1"}, 1, 1},
        CannotLockCase{"ticked_at_open_tells_once_shown", false, "Protect=On\n",
                       "1500 key Return\n2000 click-item 129\n3000 click-item 129\n",
                       {"0 " + std::string(CANNOT_LOCK_BOX), "1500 MessageBox -> 1"}, 1, 1},
        CannotLockCase{"unticked_by_the_user_stays_off", false, "Protect=On\n", "1500 key Return\n2000 click-item 129\n",
                       {"1500 MessageBox -> 1"}, 1, 0},
        CannotLockCase{"a_desktop_that_locks_says_nothing", true, "Protect=On\n",
                       "2000 click-item 129\n3000 click-item 129\n", {}, 0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
