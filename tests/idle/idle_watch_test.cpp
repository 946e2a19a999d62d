// The idle watch on the virtual clock: when the display comes up after
// activity of each kind, the exact-equality threshold, the cursor's display
// count, the pattern None, Speed 100 and a desktop without a mouse.
#include <gtest/gtest.h>

#include "idle/idle.h"
#include "tests/support/program_run.h"
#include "win16/input.h"
#include "win16/window/window.h"

using test_support::Profile;
using test_support::ProgramRun;

namespace {

std::string ShowMaximised() {
    return "ShowWindow(" + std::to_string(saverState.saverWindow) + ", 3)";
}

struct ActivationCase {
    const char* name;
    const char* minutes;
    const char* script;
    long expected;  // virtual time at which the display comes up
};

class Activation : public ::testing::TestWithParam<ActivationCase> {};

TEST_P(Activation, ComesUpOnTheRightTick) {
    const ActivationCase& c = GetParam();
    ProgramRun run(Profile(std::string("Minutes=") + c.minutes + "\n"));
    run.run(c.script, static_cast<std::uint32_t>(c.expected + 30000));
    EXPECT_EQ(run.timeOf(ShowMaximised()), c.expected);
    EXPECT_EQ(run.count(ShowMaximised()), 1u);
}

// Ticks come every 15 s. A tick that saw activity resets the count; the
// next tick takes new references and counts at once.
INSTANTIATE_TEST_SUITE_P(
    IdleWatch, Activation,
    ::testing::Values(
        ActivationCase{"quiet", "1", "", 60000},
        ActivationCase{"two_minutes", "2", "", 120000},
        ActivationCase{"cursor_moved", "1", "20000 move 5 5\n", 90000},
        ActivationCase{"caret_moved", "1", "20000 caret 40 2\n", 90000},
        ActivationCase{"watched_key", "1", "20000 key a\n", 90000},
        ActivationCase{"watched_shift", "1", "20000 key Shift\n", 90000},
        ActivationCase{"unwatched_key_is_idle", "1", "20000 key b\n", 60000},
        ActivationCase{"typing_counts_through_watched_letters", "1", "20000 type Bee\n", 90000},
        ActivationCase{"cursor_back_before_tick_unseen", "1", "20000 move 1 1\n21000 move 512 384\n", 60000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IdleWatch, ThresholdMustBeMetExactly) {
    ProgramRun run(Profile("Minutes=1\n"));
    // As if Minutes had been lowered below the ticks already counted.
    run.desktop.scheduleAction(16000, [] { saverState.idleTicks = 6; });
    run.run("50000 move 3 3\n", 200000);
    // The count passes 4 without meeting it; the move resets it at 60 s,
    // references at 75 s, and four idle ticks later the display comes up.
    EXPECT_EQ(run.timeOf(ShowMaximised()), 120000);
}

TEST(IdleWatch, ActivationHidesCursorAndDeactivationRestoresIt) {
    ProgramRun run(Profile("Minutes=1\n"));
    run.desktop.scheduleAction(30000, [] { ShowCursor(FALSE); ShowCursor(FALSE); });  // count -2 before
    run.run("61000 move 10 10\n62000 move 20 20\n", 63000);
    EXPECT_EQ(saverState.active, 0);
    EXPECT_EQ(saverState.hideCount, 1);  // already hidden: one call sufficed
    EXPECT_EQ(run.count("ShowCursor(0) -> -3"), 1u);
    EXPECT_EQ(run.count("ShowCursor(1) -> -2"), 1u);
    EXPECT_EQ(win16::CursorShowCount(), -2);
}

TEST(IdleWatch, VisibleCursorIsHiddenForTheDisplayOnly) {
    ProgramRun run(Profile("Minutes=1\n"));
    run.run("61000 move 10 10\n61500 shot /dev/null\n62000 move 20 20\n", 63000);
    EXPECT_EQ(run.count("ShowCursor(0) -> -1"), 1u);
    EXPECT_EQ(run.count("ShowCursor(1) -> 0"), 1u);
    EXPECT_TRUE(run.desktop.cursorVisible());
}

TEST(IdleWatch, PatternNoneRunsNoTimerUntilTheWakeUp) {
    ProgramRun run(Profile("Minutes=1\nPattern=None\n"));
    // Showing the window brought the first cursor message; this move is the second.
    run.run("100000 move 1 1\n", 140000);
    long up = run.find(ShowMaximised());
    ASSERT_GE(up, 0);
    EXPECT_EQ(run.count("SetTimer(0, 2,"), 0u);
    long rearmed = run.find("100000 SetTimer(0, 1, 15000, proc) -> ");
    ASSERT_GT(rearmed, up);
    // Nothing ticks while the blank display is up; the idle timer runs again after.
    EXPECT_GT(run.find("GetMessage({0, 275,", up), rearmed);
    EXPECT_EQ(run.timeOf("115000 GetMessage({0, 275,"), 115000);
}

TEST(IdleWatch, Speed100AsksForZeroAndDrawsEveryTenMilliseconds) {
    ProgramRun run(Profile("Minutes=1\nSpeed=100\n"));
    run.run("", 61000);
    EXPECT_EQ(run.count("60000 SetTimer(0, 2, 0, proc) -> "), 1u);
    std::size_t ticks = 0;
    for (const auto& line : run.lines("GetMessage({0, 275,")) {
        ticks += std::stol(line) > 60000 ? 1 : 0;
    }
    EXPECT_EQ(ticks, 100u);
}

TEST(IdleWatch, NoMouseNeverTouchesTheCursor) {
    ProgramRun run(Profile("Minutes=1\n"), 1024, 768, false);
    run.run("61000 key Space\n", 62000);
    ASSERT_GE(run.find(ShowMaximised()), 0);
    EXPECT_GE(run.find("61000 ShowWindow(" + std::to_string(saverState.saverWindow) + ", 0)"), 0);
    EXPECT_EQ(run.count("ShowCursor("), 0u);
}

}  // namespace
