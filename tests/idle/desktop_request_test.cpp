// What the desktop asks of the idle watch, on the virtual clock: an
// inhibition that holds and a simulated activity count as a watched key does
// (IsIdleInhibited at each idle tick), and the saver window's commands put
// the display up, locked, or down.
#include <gtest/gtest.h>

#include "idle/idle.h"
#include "tests/support/password_hash.h"
#include "tests/support/program_run.h"
#include "win16/trace.h"

using test_support::Profile;
using test_support::ProgramRun;

namespace {

std::string Saver() {
    return std::to_string(saverState.saverWindow);
}

std::string ShowMaximised() {
    return "ShowWindow(" + Saver() + ", 3)";
}

std::string ProtectedProfile() {
    return Profile("Minutes=1\nProtect=On\nPassword=" + test_support::StoredPassword() + "\n");
}

TEST(DesktopRequest, InhibitionKeepsTheDisplayDownUntilItEnds) {
    ProgramRun run(Profile("Minutes=1\n"));
    run.desktop.scheduleAction(10000, [&run] { run.desktop.setIdleInhibited(true); });
    run.desktop.scheduleAction(100000, [&run] { run.desktop.setIdleInhibited(false); });
    run.run("", 200000);
    // Each tick up to 90 s saw it; 105 s takes new references and counts, so
    // four ticks after the end the display comes up.
    EXPECT_EQ(run.timeOf(ShowMaximised()), 150000);
    EXPECT_EQ(run.timeOf("IsIdleInhibited() -> 1"), 15000);
    EXPECT_EQ(run.count("IsIdleInhibited() -> 1"), 6u);
    EXPECT_EQ(run.timeOf("IsIdleInhibited() -> 0"), 105000);
}

TEST(DesktopRequest, SimulatedActivityCountsOnce) {
    ProgramRun run(Profile("Minutes=1\n"));
    run.desktop.scheduleAction(20000, [&run] { run.desktop.simulateActivity(); });
    run.run("", 200000);
    EXPECT_EQ(run.timeOf(ShowMaximised()), 90000);  // as a watched key at 20 s
    EXPECT_EQ(run.count("IsIdleInhibited() -> 1"), 1u);
}

struct CommandCase {
    const char* name;
    bool protect;
    // Commands (WM_COMMAND's wParam) the saver window gets, at their times.
    std::vector<std::pair<std::uint64_t, WORD>> commands;
    int activeAt70;         // saverState.active at 70 s
    bool held;              // the input held then
    long firstUp;           // when the display first came up, -1 never
    long downAt;            // when it was hidden after coming up, -1 never
};

class Command : public ::testing::TestWithParam<CommandCase> {};

TEST_P(Command, PutsTheDisplayUpOrDown) {
    const CommandCase& c = GetParam();
    ASSERT_FALSE(test_support::StoredPassword().empty());
    // Five minutes: the idle time-out never comes within the run.
    ProgramRun run(c.protect ? Profile("Minutes=5\nProtect=On\nPassword=" + test_support::StoredPassword() + "\n")
                             : Profile("Minutes=5\nPassword=" + test_support::StoredPassword() + "\n"));
    for (const auto& [at, id] : c.commands) {
        run.desktop.scheduleAction(at, [&run, id = id] { run.desktop.receiveHandOff(WM_COMMAND, id, 0); });
    }
    run.run("", 70000);
    EXPECT_EQ(saverState.active, c.activeAt70);
    EXPECT_EQ(run.desktop.inputHeld(), c.held);
    EXPECT_EQ(run.timeOf(ShowMaximised()), c.firstUp);
    EXPECT_EQ(run.timeOf("ShowWindow(" + Saver() + ", 0) -> 1"), c.downAt);
}

INSTANTIATE_TEST_SUITE_P(
    DesktopRequest, Command,
    ::testing::Values(
        CommandCase{"activate", false, {{20000, CMD_ACTIVATE}}, 1, false, 20000, -1},
        CommandCase{"activate_protected_locks", true, {{20000, CMD_ACTIVATE}}, 1, true, 20000, -1},
        CommandCase{"deactivate_takes_a_plain_display_down", false, {{20000, CMD_ACTIVATE}, {30000, CMD_DEACTIVATE}},
                    0, false, 20000, 30000},
        CommandCase{"deactivate_leaves_a_protected_display_up", true,
                    {{20000, CMD_ACTIVATE}, {30000, CMD_DEACTIVATE}}, 1, true, 20000, -1},
        CommandCase{"lock_without_protection_does_nothing", false, {{20000, CMD_LOCK}}, 0, false, -1, -1},
        CommandCase{"lock", true, {{20000, CMD_LOCK}}, 1, true, 20000, -1},
        CommandCase{"lock_over_a_locked_display_does_nothing", true, {{20000, CMD_LOCK}, {30000, CMD_LOCK}}, 1, true,
                    20000, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DesktopRequest, LockOverAPlainDisplayUpLocksIt) {
    ASSERT_FALSE(test_support::StoredPassword().empty());
    ProgramRun run(ProtectedProfile());
    // The plain test display is up (as the settings dialog's Test button puts it).
    run.desktop.scheduleAction(10000, [] {
        saverState.testMode = 1;
        win16::trace::Callback program;
        ActivateSaver();
    });
    run.desktop.scheduleAction(20000, [&run] { run.desktop.receiveHandOff(WM_COMMAND, CMD_LOCK, 0); });
    run.run("", 25000);
    EXPECT_EQ(saverState.testMode, 0);
    EXPECT_EQ(saverState.active, 1);
    EXPECT_TRUE(run.desktop.inputHeld());
    EXPECT_EQ(run.timeOf("SetSysModalWindow(" + Saver() + ")"), 20000);
}

TEST(DesktopRequest, DeactivateIsActivity) {
    ProgramRun run(Profile("Minutes=1\n"));
    // The idle count stands at 3 after 45 s; the command at 50 s starts it
    // again as a watched key typed then would.
    run.desktop.scheduleAction(50000, [&run] { run.desktop.receiveHandOff(WM_COMMAND, CMD_DEACTIVATE, 0); });
    run.run("", 200000);
    EXPECT_EQ(run.timeOf(ShowMaximised()), 120000);
}

TEST(DesktopRequest, ProtectedActivateThatCannotHoldSaysSo) {
    ASSERT_FALSE(test_support::StoredPassword().empty());
    ProgramRun run(ProtectedProfile());
    run.desktop.refuseHold(true);  // another program holds the keyboard for now
    LRESULT answer = -1;
    run.desktop.scheduleAction(10000, [&answer] {
        win16::trace::Callback program;
        answer = SendMessage(saverState.saverWindow, WM_COMMAND, CMD_ACTIVATE, 0);
    });
    run.run("", 12000);
    EXPECT_EQ(answer, CMD_REFUSED_NO_HOLD);
    EXPECT_EQ(saverState.active, 0);
    EXPECT_EQ(run.timeOf(ShowMaximised()), -1);
}

// A desktop that never lets the program hold its input (a Wayland session's):
// a command's lock is refused with its own answer and leaves whatever display
// is up as it was, and the idle time-out with Protect on puts up no display
// at all, tick after tick. The display asked for at 10 s comes up plain, or
// with Protect on is refused as the lock is.
struct CannotLockCase {
    const char* name;
    bool protect;
    LRESULT activateAnswer;
    long firstUp;  // when the saver window first came up, -1 never
    WORD activeAt100;
};

class CannotLock : public ::testing::TestWithParam<CannotLockCase> {};

TEST_P(CannotLock, RefusesEveryLockAndLeavesTheDisplayAsItWas) {
    const CannotLockCase& c = GetParam();
    ASSERT_FALSE(test_support::StoredPassword().empty());
    ProgramRun run(Profile(std::string("Minutes=1\n") + (c.protect ? "Protect=On\n" : "") +
                           "Password=" + test_support::StoredPassword() + "\n"));
    run.desktop.neverHold(true);
    LRESULT activated = -1;
    LRESULT locked = -1;
    auto send = [](WORD command, LRESULT& answer) {
        win16::trace::Callback program;
        answer = SendMessage(saverState.saverWindow, WM_COMMAND, command, 0);
    };
    run.desktop.scheduleAction(10000, [&] { send(CMD_ACTIVATE, activated); });
    run.desktop.scheduleAction(20000, [&] { send(CMD_LOCK_NOW, locked); });
    run.run("", 100000);
    EXPECT_EQ(activated, c.activateAnswer);
    EXPECT_EQ(locked, CMD_REFUSED_CANNOT_LOCK);
    EXPECT_EQ(run.count("20000 SetSysModalWindow("), 0u);
    EXPECT_EQ(run.timeOf(ShowMaximised()), c.firstUp);
    EXPECT_EQ(run.count("ShowWindow(" + Saver() + ", 0) -> 1"), 0u);
    EXPECT_EQ(saverState.active, c.activeAt100);
    EXPECT_FALSE(run.desktop.inputHeld());
    if (c.protect) {
        // The command's try at 10 s, the time-out at 60 s and each idle tick
        // after it (75 s, 90 s) ask, and are refused.
        EXPECT_EQ(run.count("10000 GetSysModalWindow() -> 0"), 1u);
        EXPECT_EQ(run.count("60000 GetSysModalWindow() -> 0"), 1u);
        EXPECT_EQ(run.count("GetSysModalWindow() -> 0"), 4u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    DesktopRequest, CannotLock,
    ::testing::Values(CannotLockCase{"protect_on_no_display_ever", true, CMD_REFUSED_CANNOT_LOCK, -1, 0},
                      CannotLockCase{"plain_display_stays_up", false, 0, 10000, 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
