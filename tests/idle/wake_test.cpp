// The saver window's answer to input in its three modes: Plain, Protected
// and Test, driven through the real message loop on the headless desktop.
#include <gtest/gtest.h>

#include "idle/idle.h"
#include "tests/support/password_hash.h"
#include "tests/support/program_run.h"
#include "win16/trace.h"
#include "win16/window/window.h"

using test_support::Profile;
using test_support::ProgramRun;

namespace {

std::string Saver() {
    return std::to_string(saverState.saverWindow);
}

std::string ProtectedProfile() {
    return Profile("Minutes=1\nProtect=On\nPassword=" + test_support::StoredPassword() + "\n");
}

struct PlainCase {
    const char* name;
    const char* script;   // input after the display came up at 60 s
    bool resetCount;      // clear the cursor count first, as if the show had brought none
    long downAt;          // -1: the display stays up
};

class PlainWake : public ::testing::TestWithParam<PlainCase> {};

TEST_P(PlainWake, TakesTheDisplayDownOnTheRightInput) {
    const PlainCase& c = GetParam();
    ProgramRun run(Profile("Minutes=1\n"));
    if (c.resetCount) {
        run.desktop.scheduleAction(60500, [] { saverState.setCursorCount = 0; });
    }
    run.run(c.script, 70000);
    long hide = run.timeOf("ShowWindow(" + Saver() + ", 0) -> 1");
    EXPECT_EQ(hide, c.downAt);
    EXPECT_EQ(saverState.active, c.downAt < 0 ? 1 : 0);
    if (c.downAt >= 0) {
        EXPECT_EQ(saverState.setCursorCount, 0);
        EXPECT_EQ(run.timeOf("SetTimer(0, 1, 15000, proc)"), 0);
        EXPECT_EQ(run.count(std::to_string(c.downAt) + " SetTimer(0, 1, 15000, proc)"), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Wake, PlainWake,
    ::testing::Values(
        // Showing the window under the cursor brought the first cursor message.
        PlainCase{"first_move_after_show_is_second", "61000 move 3 3\n", false, 61000},
        PlainCase{"first_cursor_message_is_ignored", "61000 move 3 3\n62000 move 4 4\n", true, 62000},
        PlainCase{"any_key", "61000 key b\n", true, 61000},
        PlainCase{"alt_key", "61000 key Alt+F4\n", true, 61000},
        PlainCase{"click_alone_is_its_cursor_message", "61000 click right\n", true, -1},
        PlainCase{"click_after_a_move", "61000 move 3 3\n62000 click left\n", true, 62000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProtectedWake, HoldsInputAndOnlyKeysOrClicksAskForThePassword) {
    ASSERT_FALSE(test_support::StoredPassword().empty());
    ProgramRun run(ProtectedProfile());
    run.run("61000 move 1 1\n62000 move 2 2\n63000 key x\n64000 click left\n", 65000);
    EXPECT_EQ(run.timeOf("SetSysModalWindow(" + Saver() + ") -> 0"), 60000);
    EXPECT_EQ(run.timeOf("GetSysModalWindow() -> " + Saver()), 60000);
    EXPECT_TRUE(run.desktop.inputHeld());
    EXPECT_EQ(saverState.active, 1);
    EXPECT_EQ(run.count("ShowWindow(" + Saver() + ", 0) -> 1"), 0u);
    // Moves do nothing; the key asks for the unlock dialog, and the click
    // that follows finds it open and asks for no second one.
    EXPECT_EQ(run.timeOf("CreateDialog(1, \"UNLOCK\", " + Saver() + ", proc)"), 63000);
    EXPECT_EQ(run.count("CreateDialog(1, \"UNLOCK\""), 1u);
    EXPECT_EQ(run.timeOf("EnableWindow(" + Saver() + ", 1)"), 63000);
    EXPECT_NE(saverState.unlockDialog, 0);
}

TEST(ProtectedWake, RefusedHoldKeepsTheDisplayDownAndTriesAgain) {
    ASSERT_FALSE(test_support::StoredPassword().empty());
    ProgramRun run(ProtectedProfile());
    run.desktop.refuseHold(true);
    run.desktop.scheduleAction(70000, [&run] { run.desktop.refuseHold(false); });
    run.run("", 80000);
    EXPECT_EQ(run.count("60000 SetSysModalWindow("), 1u);
    EXPECT_EQ(run.count("60000 ShowWindow(" + Saver() + ", 3)"), 0u);
    EXPECT_EQ(run.count("60000 ShowCursor("), 0u);
    // The next idle tick tries again and the display comes up locked.
    EXPECT_EQ(run.timeOf("ShowWindow(" + Saver() + ", 3)"), 75000);
    EXPECT_TRUE(run.desktop.inputHeld());
}

TEST(ProtectedWake, KeyWhileDisplayIsDownIsIgnored) {
    ASSERT_FALSE(test_support::StoredPassword().empty());
    ProgramRun run(ProtectedProfile());
    run.desktop.scheduleAction(5000, [] {
        win16::trace::Callback program;
        SendMessage(saverState.saverWindow, WM_KEYDOWN, 'X', 0);
    });
    run.run("", 6000);
    EXPECT_EQ(run.count("5000 SendMessage(" + Saver() + ", 256, 88, 0) -> 0"), 1u);
    EXPECT_EQ(run.count("CreateDialog("), 0u);
}

// A stand-in for the settings dialog: a captioned popup owned by the saver window.
LRESULT DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

void OpenStandInDialog() {
    win16::trace::Callback program;
    WNDCLASS wc{};
    wc.lpfnWndProc = DialogProc;
    wc.hbrBackground = GetStockObject(WHITE_BRUSH);
    wc.lpszClassName = "StandInDialog";
    RegisterClass(&wc);
    saverState.settingsDialog = CreateWindow("StandInDialog", "Velvet Shadow ", WS_POPUP | WS_CAPTION, 10, 10, 200,
                                             150, saverState.saverWindow, 0, saverState.instance, nullptr);
    ShowWindow(saverState.settingsDialog, SW_SHOWNORMAL);
}

// What the Test button does before the display comes up.
void PressTest() {
    win16::trace::Callback program;
    saverState.testMode = 1;
    saverState.active = 1;
    RunTestDisplay(saverState.settingsDialog);
}

struct TestCase {
    const char* name;
    bool protect;
    const char* script;  // after the test began at 51 s
    long endedAt;
};

class TestWake : public ::testing::TestWithParam<TestCase> {};

TEST_P(TestWake, EndsAndGivesTheDialogBack) {
    const TestCase& c = GetParam();
    ASSERT_FALSE(test_support::StoredPassword().empty());
    ProgramRun run(c.protect ? ProtectedProfile() : Profile("Minutes=5\n"));
    run.desktop.scheduleAction(50000, OpenStandInDialog);
    run.desktop.scheduleAction(51000, PressTest);
    run.desktop.scheduleAction(51500, [&run] {
        // While the test runs: the dialog disabled but shown above the display.
        EXPECT_FALSE(win16::FindWindow(saverState.settingsDialog)->enabled);
        auto shown = run.desktop.shownSurfaces();
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.back().id, saverState.settingsDialog);
    });
    run.run(c.script, 60000);
    std::string dialog = std::to_string(saverState.settingsDialog);
    EXPECT_EQ(run.timeOf("51000 SetTimer(0, 1, 1, proc)"), 51000);
    EXPECT_EQ(run.timeOf("51000 EnableWindow(" + dialog + ", 0)"), 51000);
    EXPECT_EQ(run.timeOf("ShowWindow(" + Saver() + ", 3)"), 51000);
    EXPECT_EQ(run.count("SetSysModalWindow("), 0u);
    EXPECT_EQ(run.timeOf("EnableWindow(" + dialog + ", 1)"), c.endedAt);
    EXPECT_EQ(run.timeOf("ShowWindow(" + Saver() + ", 0) -> 1"), c.endedAt);
    EXPECT_EQ(saverState.testMode, 0);
    EXPECT_EQ(saverState.active, 0);
    // A test never touches the cursor.
    EXPECT_EQ(run.count("ShowCursor("), 0u);
    EXPECT_TRUE(win16::FindWindow(saverState.settingsDialog)->enabled);
}

INSTANTIATE_TEST_SUITE_P(
    Wake, TestWake,
    ::testing::Values(TestCase{"key", false, "52000 key q\n", 52000},
                      // Showing brought the first cursor message; this move is the second.
                      TestCase{"second_cursor_message", false, "52000 move 600 500\n", 52000},
                      TestCase{"protect_plays_no_part", true, "52000 key q\n", 52000}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
