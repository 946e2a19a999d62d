// The unlock dialog over a protected display, through the simulator: the
// first key or click opens it with the cursor held in its client area, a
// wrong entry only beeps, nothing but the right password closes it, and the
// right one takes the display down and frees the cursor.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/dialog_scenario.h"
#include "tests/support/password_hash.h"
#include "shell/shell.h"
#include "win16/input.h"
#include "win16/window/window.h"

using test_support::ExpectInOrder;
using test_support::ExpectNoSecretInTrace;
using test_support::ExpectNone;
using test_support::ProgramRun;

namespace {

// The display comes up at 60 s and waits for the password "secret".
std::string ProtectedProfile() {
    return "[Velvet Shadow]\nAutoload=Off\nMinutes=1\nProtect=On\nPassword=" + test_support::StoredPassword() + "\n";
}

// The unlock dialog's client area on the screen.
RECT ClientOnScreen(HWND dialog) {
    RECT client;
    GetClientRect(dialog, &client);
    POINT topLeft{client.left, client.top};
    POINT bottomRight{client.right, client.bottom};
    ClientToScreen(dialog, &topLeft);
    ClientToScreen(dialog, &bottomRight);
    return RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

std::string FieldText(HWND dialog) {
    char text[32] = {};
    GetDlgItemText(dialog, 150, text, sizeof text);
    return text;
}

struct OpenCase {
    const char* name;
    const char* input;
};

class UnlockOpens : public ::testing::TestWithParam<OpenCase> {};

TEST_P(UnlockOpens, OverTheDisplayWithTheCursorHeldInside) {
    ASSERT_FALSE(test_support::StoredPassword().empty());
    ProgramRun run(ProtectedProfile());
    run.run(std::string("61000 ") + GetParam().input + "\n62000 move 0 0\n", 62500);
    HWND dialog = saverState.unlockDialog;
    ASSERT_NE(dialog, 0);
    std::string d = std::to_string(dialog);
    // The template's client area at scale 1, a dialog unit being 8 / 4 px wide and 16 / 8 px high:
    // at 10, 8 units (20, 16 px), 114 x 37 units (228 x 74 px).
    const RECT r{20, 16, 248, 90};
    const RECT client = ClientOnScreen(dialog);
    EXPECT_EQ(std::vector<int>({client.left, client.top, client.right, client.bottom}),
              std::vector<int>({r.left, r.top, r.right, r.bottom}));
    std::string rect = "{" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) +
                       ", " + std::to_string(r.bottom) + "}";
    ExpectInOrder(run, {"61000 GetClientRect(" + d + ", *", "61000 ClipCursor(" + rect + ")",
                        "61000 SetCursorPos(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ")",
                        "61000 ShowCursor(1) -> 0", "61000 CreateDialog(1, \"UNLOCK\", 2, proc) -> " + d});
    const auto* held = run.desktop.confinement();
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->x, r.left);
    EXPECT_EQ(held->y, r.top);
    EXPECT_EQ(held->width, r.right - r.left);
    EXPECT_EQ(held->height, r.bottom - r.top);
    // A move towards the corner of the screen stops at the box's corner.
    int x = 0;
    int y = 0;
    run.desktop.cursorPos(x, y);
    EXPECT_EQ(x, r.left);
    EXPECT_EQ(y, r.top);
    EXPECT_TRUE(run.desktop.cursorVisible());
    EXPECT_EQ(saverState.active, 1);
    EXPECT_TRUE(IsWindowVisible(dialog));
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), 150);
}

INSTANTIATE_TEST_SUITE_P(Unlock, UnlockOpens,
                         ::testing::Values(OpenCase{"by_a_key", "key x"}, OpenCase{"by_a_click", "click left"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct EntryCase {
    const char* name;
    std::string script;  // after the dialog opened at 61000
    bool unlocked;
    int beeps;           // MessageBeep calls of the program
    std::string left;    // what the field holds afterwards, while the dialog stays
    std::vector<std::string> typed;
};

class UnlockEntry : public ::testing::TestWithParam<EntryCase> {};

TEST_P(UnlockEntry, OnlyTheRightPasswordEndsTheDisplay) {
    const EntryCase& c = GetParam();
    ASSERT_FALSE(test_support::StoredPassword().empty());
    ProgramRun run(ProtectedProfile());
    run.run("61000 key x\n" + c.script, 64000);
    EXPECT_EQ(run.count(" MessageBeep(1)"), static_cast<std::size_t>(c.beeps));
    ExpectNoSecretInTrace(run, c.typed);
    if (!c.unlocked) {
        ASSERT_NE(saverState.unlockDialog, 0);
        EXPECT_TRUE(IsWindow(saverState.unlockDialog));
        EXPECT_EQ(FieldText(saverState.unlockDialog), c.left);
        EXPECT_EQ(saverState.active, 1);
        EXPECT_NE(run.desktop.confinement(), nullptr);
        ExpectNone(run, {"*DestroyWindow*", "*ClipCursor(0)*"});
        return;
    }
    ExpectInOrder(run, {"63000 ShowCursor(0) -> -1", "63000 ClipCursor(0)", "63000 KillTimer(0, *",
                        "63000 SetTimer(0, 1, 15000, proc) -> *", "63000 ShowCursor(1) -> 0", "63000 ShowWindow(2, 0) -> 1",
                        "63000 DestroyWindow(*) -> 1"});
    EXPECT_EQ(saverState.unlockDialog, 0);
    EXPECT_EQ(saverState.active, 0);
    EXPECT_EQ(run.desktop.confinement(), nullptr);
    EXPECT_FALSE(run.desktop.inputHeld());
    EXPECT_TRUE(run.desktop.cursorVisible());
    EXPECT_EQ(win16::CursorShowCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Unlock, UnlockEntry,
    ::testing::Values(
        EntryCase{"right_password", "62000 type secret\n63000 key Return\n", true, 0, "", {"secret"}},
        EntryCase{"wrong_password_beeps_and_stays_typed", "62000 type wrongpw\n63000 key Return\n", false, 1, "wrongpw",
                  {"wrongpw"}},
        EntryCase{"other_case_beeps", "62000 type SECRET\n63000 key Return\n", false, 1, "SECRET", {"SECRET"}},
        EntryCase{"escape_does_nothing", "62000 type secret\n63000 key Escape\n", false, 0, "secret", {"secret"}},
        // The next Enter, once the second after a wrong one has passed,
        // compares the text as edited since.
        EntryCase{"corrected_entry_unlocks", "61900 type secretx\n61950 key Return\n62200 key Back\n63000 key Return\n",
                  true, 1, "", {"secret"}},
        EntryCase{"empty_entry_beeps", "63000 key Return\n", false, 1, "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// What the unlock dialog keeps of its wrong passwords in the run's private profile.
std::string KeptTries(const ProgramRun& run) {
    std::ifstream kept(run.dir() + "/unlock.ini");
    return std::string((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
}

// The wrong passwords in a row and how long each holds off the next try,
// worked out by hand: 1 s doubling, at most 30 s.
constexpr long DELAYS_MS[] = {1000, 2000, 4000, 8000, 16000, 30000, 30000};

class UnlockDelay : public ::testing::TestWithParam<int> {};

// n wrong passwords, each typed as the delay of the one before ends (so
// each is checked), then the right one: Enter a millisecond before the
// delay ends only beeps, Enter as it ends unlocks.
TEST_P(UnlockDelay, GrowsWithEachWrongPasswordInARow) {
    const int wrong = GetParam();
    ASSERT_FALSE(test_support::StoredPassword().empty());
    ProgramRun run(ProtectedProfile());
    std::string script = "61000 key x\n61100 type secretx\n";
    long at = 61200;
    for (int i = 0; i < wrong; ++i) {
        if (i > 0) {
            at += DELAYS_MS[i - 1];
        }
        script += std::to_string(at) + " key Return\n";
    }
    long free = at + DELAYS_MS[wrong - 1];
    script += std::to_string(at + 10) + " key Back\n" + std::to_string(free - 1) + " key Return\n" +
              std::to_string(free) + " key Return\n";
    run.run(script, static_cast<std::uint32_t>(free + 500));
    EXPECT_EQ(saverState.active, 0);
    EXPECT_EQ(run.timeOf("DestroyWindow("), free);
    EXPECT_EQ(run.count(" MessageBeep(1)"), static_cast<std::size_t>(wrong + 1));
    ExpectNoSecretInTrace(run, {"secret"});
}

INSTANTIATE_TEST_SUITE_P(Unlock, UnlockDelay, ::testing::Range(1, 8),
                         [](const auto& info) { return std::to_string(info.param) + "_wrong"; });

// Holding Enter over a wrong password: each Enter while a delay lasts beeps
// unchecked, so 200 of them make two checks, and the right password is taken
// as soon as the second delay ends. The right password then forgets the count.
TEST(UnlockDelay, AStormOfEntersCostsOneCheckADelay) {
    ASSERT_FALSE(test_support::StoredPassword().empty());
    ProgramRun run(ProtectedProfile());
    std::string script = "61000 key x\n61100 type secretx\n";
    constexpr int STORM = 200;
    for (int i = 0; i < STORM; ++i) {
        script += std::to_string(61200 + 10 * i) + " key Return\n";
    }
    // Checked at 61200 (1 s) and 62200 (2 s): free at 64200.
    script += "63300 key Back\n64199 key Return\n64200 key Return\n";
    run.run(script, 65000);
    EXPECT_EQ(saverState.active, 0);
    EXPECT_EQ(run.timeOf("DestroyWindow("), 64200);
    EXPECT_EQ(run.count(" MessageBeep(1)"), static_cast<std::size_t>(STORM + 1));
    EXPECT_EQ(KeptTries(run).find("Failures"), std::string::npos);
}

struct KeptCase {
    const char* name;
    bool lockedStart;
    long unlockedAt;  // the Enters come at 4499 and 4500
};

class UnlockTriesKept : public ::testing::TestWithParam<KeptCase> {};

TEST(UnlockTriesKept, WrittenToAPrivateFileAtEachWrongPassword) {
    ASSERT_FALSE(test_support::StoredPassword().empty());
    ProgramRun run(ProtectedProfile());
    run.run("61000 key x\n61100 type secretx\n61200 key Return\n62200 key Return\n62300 key Return\n", 63000);
    std::string text = KeptTries(run);
    EXPECT_NE(text.find("Failures=2"), std::string::npos) << text;
    EXPECT_NE(text.find("LastFailure=62200"), std::string::npos) << text;
    struct stat st {};
    ASSERT_EQ(stat((run.dir() + "/unlock.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A locked start (the display back after its drawing process ended) takes
// up the count and the moment that the ended one left; any other start
// forgets them.
TEST_P(UnlockTriesKept, AcrossALockedStartOnly) {
    const KeptCase& c = GetParam();
    ASSERT_FALSE(test_support::StoredPassword().empty());
    // Three wrong passwords, the last at 500: held off until 4500.
    ProgramRun run(ProtectedProfile());
    std::ofstream(run.dir() + "/unlock.ini") << "[Unlock]\nFailures=3\nLastFailure=500\n";
    if (c.lockedStart) {
        run.options.commandLine = LOCKED_START_COMMAND;
    }
    std::string open = c.lockedStart ? "1000 key x\n" : "61000 key x\n";
    long base = c.lockedStart ? 0 : 61000;
    run.run(open + std::to_string(base + 1100) + " type secret\n" + std::to_string(base + 4499) + " key Return\n" +
                std::to_string(base + 4500) + " key Return\n",
            static_cast<std::uint32_t>(base + 5000));
    EXPECT_EQ(run.timeOf("DestroyWindow("), base + c.unlockedAt);
    EXPECT_EQ(KeptTries(run).find("Failures"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Unlock, UnlockTriesKept,
                         ::testing::Values(KeptCase{"locked_start_takes_them_up", true, 4500},
                                           KeptCase{"other_start_forgets_them", false, 4499}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UnlockTrace, NeverHoldsTheTypedPassword) {
    ASSERT_FALSE(test_support::StoredPassword().empty());
    for (bool gdi : {false, true}) {
        SCOPED_TRACE(gdi ? "with the drawing calls" : "plain");
        ProgramRun run(ProtectedProfile());
        run.run("61000 key x\n61900 type Secret\n61950 key Return\n62200 key Home\n62300 key Delete\n"
                "62400 type s\n63000 key Return\n",
                63500, gdi);
        EXPECT_EQ(saverState.active, 0);
        ExpectNoSecretInTrace(run, {"secret", "Secret", "ecret"});
    }
}

// A request to close, from a window manager or any other program, ends
// neither the protected display nor the unlock box: neither has a caption bar
// with a close button. The program goes on, and the password still unlocks.
TEST(UnlockClose, CloseRequestsEndNeitherTheDisplayNorTheBox) {
    ASSERT_FALSE(test_support::StoredPassword().empty());
    ProgramRun run(ProtectedProfile());
    auto closeAt = [&run](std::uint64_t at, std::function<HWND()> target) {
        run.desktop.scheduleAction(at, [&run, target] {
            win16::backend::InputEvent e;
            e.kind = win16::backend::EventKind::CloseRequest;
            e.surface = target();
            run.desktop.scheduleInput(run.desktop.clock(), e);
        });
    };
    auto saver = [] { return saverState.saverWindow; };
    auto box = [] { return saverState.unlockDialog; };
    closeAt(60500, saver);
    closeAt(61500, saver);
    closeAt(61600, box);
    sim::RunResult result = run.run("61000 key x\n62000 type secret\n62100 key Return\n", 62500);
    EXPECT_FALSE(result.ended);
    ExpectNone(run, {"*PostQuitMessage*"});
    // The only window destroyed is the box, by the right password.
    ASSERT_EQ(run.count("DestroyWindow("), 1u);
    EXPECT_EQ(run.timeOf("DestroyWindow("), 62100);
    EXPECT_EQ(saverState.active, 0);
    EXPECT_EQ(saverState.unlockDialog, 0);
    EXPECT_TRUE(IsWindow(saverState.saverWindow));
}

}  // namespace
