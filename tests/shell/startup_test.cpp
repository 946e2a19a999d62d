// Start-up, the second start's hand-off, the refused first timer and the
// saver window's command handling, on the headless desktop.
#include <gtest/gtest.h>

#include "shell/shell.h"
#include "tests/support/password_hash.h"
#include "tests/support/program_run.h"

using test_support::Profile;
using test_support::ProgramRun;

namespace {

// The calls start-up makes, in the order it makes them.
TEST(Startup, SetsUpInOrderAndWatchesHidden) {
    ProgramRun run(Profile());
    auto result = run.run("", 1000);
    EXPECT_FALSE(result.ended);
    const char* order[] = {
        "GetSystemMetrics(0) -> 1024", "GetSystemMetrics(1) -> 768", "GetSystemMetrics(19) -> 1",
        "LoadString(1, 18, \"VS\", 30) -> 2", "LoadString(1, 19, \"Velvet Shadow\", 30) -> 13",
        "LoadIcon(1, \"lull_icon\")", "LoadCursor(0, 32512)", "GetStockObject(4) -> BLACK_BRUSH",
        "RegisterClass({3, proc, 0, 0, 1,", "CreateWindow(\"VS\", \"Velvet Shadow\", 2155872256, 0, 0, 1024, 768, 0, 0, 1, 0)",
        "ShowWindow(", "UpdateWindow(", "GetProfileInt(\"Velvet Shadow\", \"Speed\"", "MakeProcInstance(proc, 1)",
        "SetTimer(0, 1, 15000, proc) -> ",
    };
    long at = 0;
    for (const char* call : order) {
        long next = run.find(call, at);
        ASSERT_GE(next, at) << "missing or out of order: " << call;
        at = next + 1;
    }
    // Hidden from the start, whatever the show command said.
    EXPECT_EQ(run.count(", 3) -> "), 0u);
    EXPECT_TRUE(run.desktop.shownSurfaces().empty());
}

TEST(Startup, SecondStartHandsOverAndEnds) {
    ProgramRun run(Profile());
    run.run("5000 second-start\n", 6000);
    long posted = run.find("PostMessage(" + std::to_string(saverState.saverWindow) + ", 273, 10, 0) -> 1");
    ASSERT_GE(posted, 0);
    EXPECT_GE(run.find("GetInstanceData(1, data, 2) -> 2"), 0);
    EXPECT_GE(run.find("second-start exit 1"), posted);
    // The second start created nothing: one class, one window in the whole trace.
    EXPECT_EQ(run.count("RegisterClass("), 1u);
    EXPECT_EQ(run.count("CreateWindow("), 1u);
    // The running instance takes the command and opens its settings dialog.
    long dialog = run.find("DialogBox(1, \"LULL\", " + std::to_string(saverState.saverWindow) + ", proc)", posted);
    EXPECT_GT(dialog, posted);
}

TEST(Startup, RefusedFirstTimerTellsAndEnds) {
    ProgramRun run(Profile());
    run.options.timers = 0;
    auto result = run.run("2000 key Return\n", 10000);
    ASSERT_TRUE(result.ended);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(run.count("MessageBox(" + std::to_string(saverState.saverWindow) +
                        ", \"Too many Clocks or Timers\", \"Velvet Shadow\", 48)"),
              1u);
    EXPECT_GE(run.find("2000 MessageBox -> 1"), 0);
    EXPECT_EQ(run.trace().back(), "2000 exit 0");
    EXPECT_EQ(run.count("ShowWindow(" + std::to_string(saverState.saverWindow) + ", 3)"), 0u);
}

TEST(Startup, AutoloadRunsTheSettingsDialogAtStart) {
    ProgramRun run("[Velvet Shadow]\n");
    // Enter presses the dialog's default button, OK.
    run.run("1000 key Return\n", 2000);
    long made = run.find("MakeProcInstance(proc, 1) -> proc", run.find("SetTimer("));
    ASSERT_GE(made, 0);
    long box = run.find("DialogBox(1, \"LULL\"", made);
    ASSERT_GT(box, made);
    EXPECT_GT(run.find("FreeProcInstance(proc)", box), box);
}

// The start after the drawing process of a locked display ended: the
// protected display is up at once and holds the input, whatever the profile
// says of Protect and Autoload, and the first key asks for the password.
TEST(Startup, LockedStartPutsTheProtectedDisplayUpAtOnce) {
    ProgramRun run("[Velvet Shadow]\nAutoload=On\nProtect=Off\nPassword=" + test_support::StoredPassword() + "\n");
    run.options.commandLine = LOCKED_START_COMMAND;
    run.run("1000 key x\n", 2000);
    std::string saver = std::to_string(saverState.saverWindow);
    EXPECT_EQ(run.timeOf("SetSysModalWindow(" + saver + ") -> 0"), 0);
    EXPECT_EQ(run.timeOf("ShowWindow(" + saver + ", 3)"), 0);
    EXPECT_TRUE(run.desktop.inputHeld());
    EXPECT_EQ(saverState.active, 1);
    EXPECT_EQ(run.count("DialogBox(1, \"LULL\""), 0u);
    EXPECT_EQ(run.timeOf("CreateDialog(1, \"UNLOCK\", " + saver + ", proc)"), 1000);
}

// The password a protected display was locked with ends the display that a
// start after a crash puts up again, whatever the profile has said since; the
// display hands it to the platform before it takes the hold.
struct LockedProfileCase {
    const char* name;
    const char* keys;
};

class LockedStartPassword : public ::testing::TestWithParam<LockedProfileCase> {};

TEST_P(LockedStartPassword, IsTheOneTheDisplayWasLockedWith) {
    ASSERT_FALSE(test_support::StoredPassword().empty());
    ProgramRun run(std::string("[Velvet Shadow]\nAutoload=Off\n") + GetParam().keys);
    run.options.commandLine = LOCKED_START_COMMAND;
    run.desktop.handLockPassword(test_support::StoredPassword());
    run.run("1000 key x\n2000 type secret\n2100 key Return\n", 3000);
    EXPECT_EQ(run.count("MessageBox("), 0u) << "a question nobody can answer behind the hold";
    EXPECT_EQ(run.timeOf("ShowWindow(" + std::to_string(saverState.saverWindow) + ", 3)"), 0);
    EXPECT_EQ(run.timeOf("CreateDialog(1, \"UNLOCK\""), 1000) << "the display came back unprotected";
    EXPECT_EQ(saverState.active, 0) << "the password the display was locked with did not end it";
    EXPECT_FALSE(run.desktop.inputHeld());
    for (const std::string& line : run.lines("LockPassword(")) {
        EXPECT_EQ(line.find("$argon2"), std::string::npos) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(Profiles, LockedStartPassword,
                         ::testing::Values(LockedProfileCase{"NoneWithProtectOn", "Protect=On\nPassword=None\n"},
                                           LockedProfileCase{"NoPasswordKey", "Protect=Off\n"},
                                           LockedProfileCase{"NotAHash", "Protect=On\nPassword=xyz\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Startup, ProtectedDisplayHandsItsPasswordOverBeforeItHolds) {
    ProgramRun run(Profile("Minutes=1\nProtect=On\nPassword=" + test_support::StoredPassword() + "\n"));
    run.run("", 61000);
    ASSERT_EQ(saverState.active, 1);
    EXPECT_EQ(run.desktop.keptLockPassword(), test_support::StoredPassword());
    long handed = run.find("SetLockPassword(stored)");
    ASSERT_GE(handed, 0);
    EXPECT_GT(run.find("SetSysModalWindow(", handed), handed);
}

TEST(SaverCommands, OtherCommandsOnlyFocusAnOpenDialog) {
    ProgramRun run(Profile());
    run.desktop.scheduleAction(3000, [] { PostMessage(saverState.saverWindow, WM_COMMAND, 7, 0); });
    run.run("", 4000);
    long dispatched = run.find("DispatchMessage({" + std::to_string(saverState.saverWindow) + ", 273, 7, 0})");
    ASSERT_GE(dispatched, 0);
    EXPECT_EQ(run.trace()[static_cast<std::size_t>(dispatched) - 1], "3000 IsWindow(0) -> 0");
    EXPECT_EQ(run.count("DialogBox("), 0u);
}

TEST(SaverCommands, ProtectedDisplayIgnoresTheSecondStart) {
    ASSERT_FALSE(test_support::StoredPassword().empty());
    ProgramRun run(Profile("Minutes=1\nProtect=On\nPassword=" + test_support::StoredPassword() + "\n"));
    run.run("61000 second-start\n", 62000);
    ASSERT_EQ(saverState.active, 1);
    EXPECT_GE(run.find("second-start exit 1"), 0);
    long command = run.find("DispatchMessage({" + std::to_string(saverState.saverWindow) + ", 273, 10, 0})");
    ASSERT_GE(command, 0) << "the command reached the running instance";
    // Nothing ran between taking the command and the end of its dispatch.
    EXPECT_NE(run.trace()[static_cast<std::size_t>(command) - 1].find("TranslateMessage("), std::string::npos);
    EXPECT_EQ(run.count("DialogBox("), 0u);
}

}  // namespace
