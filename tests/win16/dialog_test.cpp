// The dialog manager: a template becomes a dialog window with its controls in
// dialog units, DialogBox runs it modally (timers go on, the owner is
// disabled meanwhile) and returns the EndDialog value, the keyboard interface
// moves the focus and gives the commands, a DS_SYSMODAL dialog takes the
// desktop's hold over from its owner without letting go, and MessageBox is a
// dialog of its own.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tools/sim/script.h"
#include "win16/backend/headless/headless.h"
#include "win16/host.h"
#include "win16/resource_registry.h"
#include "win16/window/focus.h"
#include "win16/window/nonclient.h"
#include "win16/window/window.h"
#include "win16/windows.h"

namespace {

using win16::backend::EventKind;
using win16::backend::InputEvent;

// The columns are class, text, id, then x, y, width and height in dialog units, then style. The
// array order is also the Tab order: 150, 130, 2, 1, since the label has no WS_TABSTOP.
// KeyboardInterface and the position test index into this order, so moving a row changes what they
// expect.
const win16::DialogItemTemplate FORM_ITEMS[] = {
    {"static", "&Name", -1, 4, 6, 30, 8, SS_LEFT},
    {"edit", "", 150, 36, 4, 40, 12, WS_BORDER | WS_TABSTOP},
    {"button", "&Keep", 130, 4, 20, 40, 12, BS_AUTOCHECKBOX | WS_TABSTOP},
    {"button", "&Cancel", 2, 30, 36, 30, 12, BS_PUSHBUTTON | WS_TABSTOP},
    {"button", "&Ok", 1, 64, 36, 30, 12, BS_DEFPUSHBUTTON | WS_TABSTOP},
};
// The four numbers are position and client size in dialog units, and the last one is the item
// count, which has to match the array by hand. 100 by 52 units come out as a client area of 200 by
// 104 pixels.
const win16::DialogTemplate FORM = {"Form", WS_POPUP | WS_CAPTION, 10, 20, 100, 52, FORM_ITEMS, 5};

// A field, a labelled group of check boxes (the last one disabled) and a group of push buttons.
const win16::DialogItemTemplate GROUPS_ITEMS[] = {
    {"edit", "", 150, 4, 4, 40, 12, WS_BORDER | WS_TABSTOP | WS_GROUP},
    {"static", "Options", -1, 4, 18, 40, 8, SS_LEFT | WS_GROUP},
    {"button", "&Alpha", 131, 4, 28, 40, 12, BS_AUTOCHECKBOX | WS_TABSTOP},
    {"button", "&Beta", 132, 48, 28, 40, 12, BS_AUTOCHECKBOX | WS_TABSTOP},
    {"button", "&Gamma", 133, 92, 28, 40, 12, BS_AUTOCHECKBOX | WS_TABSTOP | WS_DISABLED},
    {"button", "&Cancel", 2, 30, 44, 30, 12, BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP},
    {"button", "&Ok", 1, 64, 44, 30, 12, BS_DEFPUSHBUTTON | WS_TABSTOP},
};
// WS_GROUP starts a group that runs up to the next item with WS_GROUP, so the seven items form
// three: the field; the label with its three check boxes; the two buttons.
const win16::DialogTemplate GROUPS = {"Groups", WS_POPUP | WS_CAPTION, 10, 20, 140, 60, GROUPS_ITEMS, 7};

// Has no push button on purpose: it shows what Enter gives when no default button exists.
const win16::DialogItemTemplate PLAIN_ITEMS[] = {
    {"edit", "", 150, 4, 4, 40, 12, WS_BORDER | WS_TABSTOP},
};
// WS_VISIBLE is absent, so a test that makes this one with CreateDialog calls ShowWindow itself.
const win16::DialogTemplate PLAIN = {"Plain", WS_POPUP | WS_CAPTION, 0, 0, 60, 30, PLAIN_ITEMS, 1};

const win16::DialogItemTemplate LOCK_ITEMS[] = {
    {"edit", "", 150, 4, 4, 40, 12, WS_BORDER | WS_TABSTOP},
};
// WS_VISIBLE makes CreateDialog show the window at once, and DS_SYSMODAL makes it the system modal
// window in the same call. The caption is null, not an empty string.
const win16::DialogTemplate LOCK = {nullptr, WS_POPUP | WS_VISIBLE | WS_DLGFRAME | DS_SYSMODAL, 10, 8, 60, 20,
                                    LOCK_ITEMS, 1};

// Only the class name is wrong here, so the death test can fail for no other reason.
const win16::DialogItemTemplate BAD_CLASS_ITEMS[] = {{"nosuchclass", "", 5, 0, 0, 10, 10, 0}};
const win16::DialogTemplate BAD_CLASS = {"", WS_POPUP, 0, 0, 20, 20, BAD_CLASS_ITEMS, 1};
// Both items carry id 7, which would leave GetDlgItem without a single answer for that id.
const win16::DialogItemTemplate TWICE_ITEMS[] = {{"static", "a", 7, 0, 0, 10, 10, 0}, {"static", "b", 7, 0, 10, 10, 10, 0}};
const win16::DialogTemplate TWICE = {"", WS_POPUP, 0, 0, 20, 20, TWICE_ITEMS, 2};

// What the dialog procedure heard, and what it does on each command.
std::vector<std::string> heard;
// RecordingProc calls this after it has logged the command. It is global because a dialog
// procedure is a plain function and cannot capture the fixture; SetUp puts the default back.
std::function<void(HWND, int)> onCommand;

// Returning TRUE for WM_INITDIALOG leaves the first focus to the dialog manager, which is why the
// navigation cases begin at control 150. A procedure that sets the focus itself would return
// FALSE.
BOOL RecordingProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_INITDIALOG) {
        heard.push_back("init");
        return TRUE;
    }
    if (msg == WM_COMMAND) {
        // The id is the low 16 bits of wParam read as signed, so -1 stays -1. The notification
        // code is the high word of lParam: 0 is a button click, 768 (0x300) is EN_CHANGE from an
        // edit field.
        heard.push_back("command " + std::to_string(static_cast<std::int16_t>(wParam)) + " code " +
                        std::to_string(HIWORD(static_cast<DWORD>(lParam))));
        if (onCommand) {
            onCommand(dlg, static_cast<std::int16_t>(wParam));
        }
        return TRUE;
    }
    return FALSE;
}

LRESULT PlainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

// One row of a keyboard table. `heard` is the complete log in order, starting with "init", so a
// command too many fails the case just as a missing one does.
struct NavigationCase {
    const char* name;
    std::vector<std::string> keys;
    int focused;                 // the control with the focus afterwards (0: not checked)
    std::vector<std::string> heard;
};

class Dialogs : public ::testing::Test {
protected:
    // Runs the dialog `name` once a case, with the case's keys, and checks the focus and the commands.
    void Navigate(const char* name, const std::vector<NavigationCase>& cases);
    // Navigate calls this again after each case, so all state that a case can change has to be set
    // here: the log, the command handler, the window class and the owner.
    void SetUp() override {
        win16::StartLayer(desktop);
        win16::AddDialogResource("FORM", &FORM);
        win16::AddDialogResource("PLAIN", &PLAIN);
        win16::AddDialogResource("GROUPS", &GROUPS);
        win16::AddDialogResource("LOCK", &LOCK);
        win16::AddDialogResource("BADCLASS", &BAD_CLASS);
        win16::AddDialogResource("TWICE", &TWICE);
        heard.clear();
        // The result is 100 plus the id, so OK gives 101 and Cancel 102. That keeps an answer by
        // button apart from the 0 that scheduled actions pass to EndDialog, the -1 for a missing
        // template and the -2 from run().
        onCommand = [](HWND dlg, int id) {
            if (id == IDOK || id == IDCANCEL) {
                EndDialog(dlg, 100 + id);
            }
        };
        WNDCLASS wc{};
        wc.lpfnWndProc = PlainProc;
        wc.hbrBackground = GetStockObject(BLACK_BRUSH);
        wc.lpszClassName = "Owner";
        ASSERT_TRUE(RegisterClass(&wc));
        // Created without WS_VISIBLE, so the owner stays hidden until a test shows it.
        owner = CreateWindow("Owner", "", WS_POPUP, 0, 0, 640, 480, 0, 0, 0, nullptr);
    }
    void TearDown() override { win16::StopLayer(); }

    // Keys typed at `at` ms, one key name each ("Tab", "Shift+Tab", "Alt+C", "x").
    void keys(std::uint32_t at, const std::vector<std::string>& names) {
        // Keys go 10 ms apart: three names from 100 land at 100, 110 and 120. Only "Shift+" is
        // taken off here; other prefixes such as "Alt+" go to sim::KeyPress as part of the name.
        for (const std::string& name : names) {
            bool shift = name.rfind("Shift+", 0) == 0;
            std::vector<InputEvent> press = sim::KeyPress(shift ? name.substr(6) : name);
            ASSERT_FALSE(press.empty()) << name;
            if (shift) {
                InputEvent down;
                down.kind = EventKind::KeyDown;
                down.vk = VK_SHIFT;
                // Shift has to go down before the key and up after it. All these events share one
                // time, so the order in which they are scheduled is what keeps them nested.
                press.insert(press.begin(), down);
                InputEvent up = down;
                up.kind = EventKind::KeyUp;
                press.push_back(up);
            }
            for (const InputEvent& e : press) {
                desktop.scheduleInput(at, e);
            }
            at += 10;
        }
    }
    // The coordinates are screen pixels. The move comes first so that the pointer is already over
    // the target when the button goes down.
    void click(std::uint32_t at, int x, int y) {
        for (EventKind kind : {EventKind::MouseMove, EventKind::ButtonDown, EventKind::ButtonUp}) {
            InputEvent e;
            e.kind = kind;
            e.x = x;
            e.y = y;
            desktop.scheduleInput(at, e);
        }
    }
    // DialogBox of `name`, or -2 when the schedule ran out before it ended.
    int run(const char* name) {
        // A dialog that no input ends would otherwise leave the test by an exception; as -2 it
        // shows up as an ordinary failed comparison.
        try {
            return DialogBox(0, name, owner, RecordingProc);
        } catch (const win16::RunStopped&) {
            return -2;
        }
    }
    // Notes in `focusedId` the id of the control that has the focus at `at`.
    void noteFocusAt(std::uint32_t at) {
        // -99 stays if the dialog ends before the action runs, and 0 means that no window had the
        // focus, so the two failures can be told apart.
        focusedId = -99;
        desktop.scheduleAction(at, [this] {
            win16::Window* w = win16::FindWindow(win16::FocusWindow());
            focusedId = w != nullptr ? static_cast<std::int16_t>(w->id) : 0;
        });
    }
    int focusedId = 0;

    win16::backend::HeadlessBackend desktop{1024, 768, true};
    HWND owner = 0;
};

// The action at 100 looks at the windows while the modal loop is running, and Return at 200 ends
// it. Enter in the edit field reaches the default button, id 1, so the handler ends the dialog
// with 101.
TEST_F(Dialogs, TemplateBecomesWindowsInDialogUnitsAndDialogBoxReturnsTheEndDialogValue) {
    HWND dlg = 0;
    bool ownerDisabled = false;
    desktop.scheduleAction(100, [&] {
        dlg = win16::ActiveWindow();
        ownerDisabled = !win16::FindWindow(owner)->enabled;
    });
    keys(200, {"Return"});
    EXPECT_EQ(run("FORM"), 101);
    EXPECT_TRUE(ownerDisabled);
    EXPECT_TRUE(win16::FindWindow(owner)->enabled);
    EXPECT_FALSE(IsWindow(dlg));
    EXPECT_EQ(heard, (std::vector<std::string>{"init", "command 1 code 0"}));
}

TEST_F(Dialogs, ControlsSitWhereTheTemplateSaysAtTwoPixelsADialogUnit) {
    struct Seen {
        std::string cls;
        int x, y, width, height;
        bool tabstop;
    };
    std::vector<Seen> seen;
    int clientW = 0;
    int clientH = 0;
    // The controls have to be measured inside the modal loop, because the dialog and its children
    // are gone once DialogBox returns. Ending it from the action needs no key.
    desktop.scheduleAction(100, [&] {
        win16::Window* d = win16::FindWindow(win16::ActiveWindow());
        clientW = win16::ClientWidth(*d);
        clientH = win16::ClientHeight(*d);
        for (HWND h : d->children) {
            win16::Window* c = win16::FindWindow(h);
            seen.push_back({c->cls->name, c->x, c->y, c->width, c->height, (c->style & WS_TABSTOP) != 0});
        }
        EndDialog(d->handle, 0);
    });
    run("FORM");
    EXPECT_EQ(clientW, 200);
    EXPECT_EQ(clientH, 104);
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0].cls, "static");
    // Item 1 sits at 36, 4 and measures 40 by 12 units, which doubles to 72, 8 and 80 by 24
    // pixels, relative to the dialog's client area.
    EXPECT_EQ(seen[1].x, 72);
    EXPECT_EQ(seen[1].y, 8);
    EXPECT_EQ(seen[1].width, 80);
    EXPECT_EQ(seen[1].height, 24);
    EXPECT_EQ(seen[4].x, 128);
    EXPECT_TRUE(seen[4].tabstop);
}

TEST_F(Dialogs, KeyboardInterface) {
    // Cases that give command 1 or 2 close the dialog before the focus is noted at 500 ms, so they
    // leave `focused` at 0. The label case presses Tab first: the focus starts on 150, and without
    // moving away the mnemonic would prove nothing.
    const std::vector<NavigationCase> cases = {
        {"first tab stop has the focus", {}, 150, {"init"}},
        {"tab goes in template order", {"Tab"}, 130, {"init"}},
        {"tab wraps", {"Tab", "Tab", "Tab", "Tab"}, 150, {"init"}},
        {"shift tab goes back and wraps", {"Shift+Tab"}, 1, {"init"}},
        {"enter in a field gives the default button", {"Return"}, 0, {"init", "command 1 code 0"}},
        {"enter on a focused push button gives that one", {"Tab", "Tab", "Return"}, 0, {"init", "command 2 code 0"}},
        {"escape gives 2", {"Escape"}, 0, {"init", "command 2 code 0"}},
        {"alt and a letter press its button", {"Alt+C"}, 0, {"init", "command 2 code 0"}},
        {"a letter in a field is typed, not a mnemonic", {"c"}, 150, {"init", "command 150 code 768"}},
        {"a letter where the focus takes no characters is a mnemonic", {"Tab", "o"}, 0, {"init", "command 1 code 0"}},
        {"a check box's mnemonic ticks it and takes the focus", {"Alt+K"}, 130, {"init", "command 130 code 0"}},
        {"a label's mnemonic focuses the control after it", {"Tab", "Alt+N"}, 150, {"init"}},
    };
    Navigate("FORM", cases);
}

// The arrow keys move the focus round a group, from one WS_GROUP control to
// the next, past labels and disabled controls; a field keeps them.
TEST_F(Dialogs, ArrowKeysMoveWithinAGroup) {
    // Tab from the field reaches 131, as the label is no tab stop. Right goes to 132; Right again
    // passes the disabled 133, wraps to the label, passes that too and ends on 131. A log of only
    // "init" shows that arrows tick nothing. Shift+Tab from the field wraps to Ok, the last tab
    // stop.
    const std::vector<NavigationCase> cases = {
        {"an arrow in a field stays there", {"Right"}, 150, {"init"}},
        {"right goes to the next check box and ticks none", {"Tab", "Right"}, 132, {"init"}},
        {"down goes on too", {"Tab", "Down"}, 132, {"init"}},
        {"round the group past the disabled box and the label", {"Tab", "Right", "Right"}, 131, {"init"}},
        {"left from the first goes round to the last usable one", {"Tab", "Left"}, 132, {"init"}},
        {"up goes back too", {"Tab", "Right", "Up"}, 131, {"init"}},
        {"the buttons are a group of their own", {"Shift+Tab", "Right"}, 2, {"init"}},
        {"enter presses the button the arrows reached", {"Shift+Tab", "Left", "Return"}, 0,
         {"init", "command 2 code 0"}},
    };
    Navigate("GROUPS", cases);
}

// Times in each case count from a clock set back to 0: keys from 100, the focus noted at 500, and
// at 600 whatever dialog is still active is ended with 0. The keys of a case must therefore be
// through before 500, which allows some forty of them.
void Dialogs::Navigate(const char* name, const std::vector<NavigationCase>& cases) {
    for (const NavigationCase& c : cases) {
        SCOPED_TRACE(c.name);
        heard.clear();
        desktop.setClock(0);
        keys(100, c.keys);
        noteFocusAt(500);
        desktop.scheduleAction(600, [] {
            if (HWND d = win16::ActiveWindow()) {
                EndDialog(d, 0);
            }
        });
        run(name);
        if (c.focused != 0) {
            EXPECT_EQ(focusedId, c.focused);
        }
        EXPECT_EQ(heard, c.heard);
        // A fresh layer for each case keeps focus, ticks and windows from carrying over. The
        // checks stand above this because SetUp clears the log, and the layer started by the last
        // round is the one TearDown stops.
        win16::StopLayer();
        SetUp();
    }
}

// No control has id 1 here, yet the dialog procedure still gets command 1, so the default handler
// ends the dialog with 101.
TEST_F(Dialogs, EnterWithoutADefaultButtonGivesOne) {
    keys(100, {"Return"});
    EXPECT_EQ(run("PLAIN"), 101);
    EXPECT_EQ(heard, (std::vector<std::string>{"init", "command 1 code 0"}));
}

TEST_F(Dialogs, TimersAndNestedDialogsRunInsideTheModalLoop) {
    // Static because the timer callback is a lambda without captures, turned into a plain function
    // pointer. It is zeroed separately so that a repeated run in the same process starts at 0.
    static int ticks = 0;
    ticks = 0;
    SetTimer(0, 1, 1000, [](HWND, UINT, UINT, DWORD) { ++ticks; });
    int inner = 0;
    // The inner DialogBox runs from within the outer dialog's command handler, so this function is
    // entered again for the inner dialog's Escape while its first call is still waiting. That is
    // where `inner` gets 102.
    onCommand = [&](HWND dlg, int id) {
        if (id == 130) {
            inner = DialogBox(0, "PLAIN", owner, RecordingProc);
        } else if (id == IDOK || id == IDCANCEL) {
            EndDialog(dlg, 100 + id);
        }
    };
    keys(500, {"Alt+K"});       // opens the inner dialog
    keys(2500, {"Escape"});     // ends the inner one
    keys(3500, {"Return"});     // and then the outer one
    EXPECT_EQ(run("FORM"), 101);
    EXPECT_EQ(inner, 102);
    // The timer is due at 1000, 2000 and 3000 ms. The first two fall inside the inner dialog (500
    // to 2500), the third in the outer one, which ends at 3500.
    EXPECT_EQ(ticks, 3);
    EXPECT_TRUE(win16::FindWindow(owner)->enabled);
}

TEST_F(Dialogs, MissingTemplateGivesMinusOneAndZero) {
    EXPECT_EQ(DialogBox(0, "NOSUCH", owner, RecordingProc), -1);
    EXPECT_EQ(CreateDialog(0, "NOSUCH", owner, RecordingProc), 0);
    // The procedure must not be called at all, not even for WM_INITDIALOG.
    EXPECT_TRUE(heard.empty());
}

TEST_F(Dialogs, MisusedTemplatesAreLoud) {
    // EXPECT_DEATH runs its statement in a child process and matches the text against what that
    // writes to stderr, so this process and its layer carry on for the second check.
    EXPECT_DEATH(DialogBox(0, "BADCLASS", owner, RecordingProc), "names a control class that does not exist");
    EXPECT_DEATH(DialogBox(0, "TWICE", owner, RecordingProc), "repeats a control id");
}

TEST_F(Dialogs, IsDialogMessageTakesExactlyTheDialogsMessages) {
    HWND dlg = CreateDialog(0, "PLAIN", owner, RecordingProc);
    ASSERT_NE(dlg, 0);
    ShowWindow(dlg, SW_SHOWNORMAL);
    HWND edit = GetDlgItem(dlg, 150);
    // TRUE from IsDialogMessage means the message has been dealt with, so a message loop must not
    // dispatch it again. The character therefore has to be in the field already, and Enter has to
    // have given command 1, with no DispatchMessage here.
    MSG forEdit{edit, WM_CHAR, 'x', 0, 0, {0, 0}};
    MSG forOwner{owner, WM_USER, 0, 0, 0, {0, 0}};
    MSG enter{edit, WM_KEYDOWN, VK_RETURN, 1, 0, {0, 0}};
    EXPECT_TRUE(IsDialogMessage(dlg, &forEdit));
    EXPECT_FALSE(IsDialogMessage(dlg, &forOwner));
    EXPECT_TRUE(IsDialogMessage(dlg, &enter));
    char text[8] = {};
    GetDlgItemText(dlg, 150, text, sizeof text);
    EXPECT_STREQ(text, "x");
    EXPECT_EQ(heard, (std::vector<std::string>{"init", "command 150 code 768", "command 1 code 0"}));
}

// The hold is followed through its stages: owner, dialog, back to the owner when the dialog is
// destroyed, and released only when the owner is hidden. No message loop runs, so each state has
// to be right as soon as the call returns.
TEST_F(Dialogs, SystemModalDialogTakesTheHoldOverWithoutLettingGo) {
    ShowWindow(owner, SW_SHOWMAXIMIZED);
    SetSysModalWindow(owner);
    ASSERT_TRUE(desktop.inputHeld());
    HWND lock = CreateDialog(0, "LOCK", owner, RecordingProc);
    ASSERT_NE(lock, 0);
    EXPECT_TRUE(IsWindowVisible(lock));
    EXPECT_EQ(GetSysModalWindow(), lock);
    EXPECT_TRUE(desktop.inputHeld());
    EXPECT_EQ(GetDlgItem(lock, 150), GetFocus());
    DestroyWindow(lock);
    EXPECT_EQ(GetSysModalWindow(), owner);
    EXPECT_TRUE(desktop.inputHeld());
    ShowWindow(owner, SW_HIDE);
    EXPECT_FALSE(desktop.inputHeld());
}

// `result` is the id of the button MessageBox is to report, whichever way the keys reach it.
struct BoxCase {
    const char* name;
    UINT type;
    std::vector<std::string> keys;
    int result;
};

TEST_F(Dialogs, MessageBoxAnswers) {
    // Where keys are expected to do nothing, a final Return ends the box, and the result is then
    // the default button. With MB_DEFBUTTON2 that is No, so a Yes has to come from the letter or
    // the arrow. In the move case the first Return ends the move and the second presses OK.
    const std::vector<BoxCase> cases = {
        {"ok by enter", MB_OK, {"Return"}, IDOK},
        {"ok by escape", MB_OK | MB_ICONINFORMATION, {"Escape"}, IDOK},
        {"yes no: enter gives the second default", MB_YESNO | MB_DEFBUTTON2, {"Return"}, IDNO},
        {"yes no: escape does nothing", MB_YESNO | MB_DEFBUTTON2, {"Escape", "Return"}, IDNO},
        {"yes no: y", MB_YESNO | MB_DEFBUTTON2 | MB_ICONINFORMATION, {"y"}, IDYES},
        {"yes no: n", MB_YESNO, {"n"}, IDNO},
        {"ok cancel: escape", MB_OKCANCEL, {"Escape"}, IDCANCEL},
        {"yes no: an arrow goes to the other button", MB_YESNO | MB_DEFBUTTON2, {"Left", "Return"}, IDYES},
        {"yes no: round the buttons", MB_YESNO, {"Right", "Right", "Return"}, IDYES},
        // The system menu: Close answers as Escape; a Yes/No box shows it greyed and waits.
        {"ok: close from the system menu", MB_OK | MB_ICONINFORMATION, {"Alt+Space", "c"}, IDOK},
        {"ok cancel: close from the system menu", MB_OKCANCEL, {"Alt+Space", "Down", "Return"}, IDCANCEL},
        {"ok cancel: alt f4", MB_OKCANCEL, {"Alt+F4"}, IDCANCEL},
        {"yes no: close is greyed", MB_YESNO | MB_DEFBUTTON2, {"Alt+Space", "c", "Escape", "Escape", "Return"}, IDNO},
        {"yes no: alt f4 does nothing", MB_YESNO, {"Alt+F4", "Return"}, IDYES},
        {"move from the system menu, then OK", MB_OK, {"Alt+Space", "m", "Right", "Return", "Return"}, IDOK},
    };
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(c.name);
        keys(100, c.keys);
        EXPECT_EQ(MessageBox(owner, "Terminate ?", " ", c.type), c.result);
        EXPECT_TRUE(win16::FindWindow(owner)->enabled);
    }
}

TEST_F(Dialogs, MessageBoxButtonsAnswerClicks) {
    HWND yes = 0;
    // The button exists only once the box is up, so its handle is fetched at 50 and its place
    // worked out at 60, in time for the click at 100. No is the default here, so only the click
    // can give Yes.
    desktop.scheduleAction(50, [&] { yes = GetDlgItem(win16::ActiveWindow(), IDYES); });
    desktop.scheduleAction(60, [&] {
        int x = 0;
        int y = 0;
        win16::Window* b = win16::FindWindow(yes);
        win16::ClientOriginOnScreen(*b, x, y);
        click(100, x + b->width / 2, y + b->height / 2);
    });
    EXPECT_EQ(MessageBox(owner, "Terminate ?", " ", MB_YESNO | MB_DEFBUTTON2), IDYES);
}

TEST_F(Dialogs, MessageBoxWrapsLongTextIntoATallerBox) {
    // Times are relative to now() because the clock has moved on by the second call. MessageBox
    // returns only after the Return at +100, so the action at +50 writes `height` while the local
    // still exists.
    auto heightOf = [&](const char* text) {
        int height = 0;
        desktop.scheduleAction(desktop.now() + 50, [&] { height = win16::FindWindow(win16::ActiveWindow())->height; });
        keys(desktop.now() + 100, {"Return"});
        MessageBox(owner, text, "", MB_OK);
        return height;
    };
    int one = heightOf("Short.");
    std::string longText;
    // Makes 660 characters, far more than one line holds. Only the order of the two heights is
    // checked, as the exact figures depend on the font.
    for (int i = 0; i < 60; ++i) {
        longText += "many words ";
    }
    int many = heightOf(longText.c_str());
    EXPECT_GT(one, 0);
    EXPECT_GT(many, one);
}

TEST_F(Dialogs, MessageBoxStandsInTheMiddleOfThePrimaryMonitor) {
    // Two monitors side by side: the middle of the whole screen is the seam
    // between them, and the box goes to the middle of the primary one.
    struct Case {
        const char* name;
        std::vector<win16::backend::ScreenRect> monitors;
    };
    const Case cases[] = {
        {"primary on the left", {{0, 0, 1024, 768}, {1024, 0, 1024, 768}}},
        {"primary on the right, smaller", {{1024, 0, 800, 600}, {0, 0, 1024, 768}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        desktop.resizeScreen(2048, 768, c.monitors);
        win16::backend::ScreenRect box{};
        desktop.scheduleAction(desktop.now() + 50, [&] {
            win16::Window* w = win16::FindWindow(win16::ActiveWindow());
            box = {w->x, w->y, w->width, w->height};
        });
        keys(desktop.now() + 100, {"Return"});
        MessageBox(owner, "Verification test Failed", " ", MB_OK | MB_ICONINFORMATION);
        // The first monitor in the list is the primary one, wherever it lies. In the second case
        // it starts at x 1024 and is 800 wide, so a box 200 wide would belong at 1024 + 300 =
        // 1324.
        const win16::backend::ScreenRect& primary = c.monitors.front();
        // A width of 0 means the action never saw the box, and the position checks below would
        // then compare nothing real.
        ASSERT_GT(box.width, 0);
        EXPECT_EQ(box.x, primary.x + (primary.width - box.width) / 2);
        EXPECT_EQ(box.y, primary.y + (primary.height - box.height) / 2);
    }
}

}  // namespace

namespace {

// A dialog unit is a quarter of the horizontal base unit and an eighth of the vertical one, so 8
// by 16 gives two pixels each way. The scale is taken out before the height counts: 1536 lines at
// scale 2 rank as 768, giving 16, which is doubled to 32.
TEST(DialogUnits, BaseUnitsFollowTheScreenHeightAndTheScale) {
    struct Case {
        int width, height, scale;
        int baseX, baseY;
    };
    const Case cases[] = {
        {640, 480, 1, 8, 16}, {1024, 768, 1, 8, 16}, {640, 350, 1, 8, 14},
        {640, 200, 1, 8, 8},  {2048, 1536, 2, 16, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.height) + " lines at scale " + std::to_string(c.scale));
        // Each case needs a backend of its own, since size and scale are given at construction.
        // The layer is stopped before the backend goes out of scope at the end of the round.
        win16::backend::HeadlessBackend desktop(c.width, c.height, true, c.scale);
        win16::StartLayer(desktop);
        DWORD units = GetDialogBaseUnits();
        EXPECT_EQ(LOWORD(units), c.baseX);
        EXPECT_EQ(HIWORD(units), c.baseY);
        win16::StopLayer();
    }
}

}  // namespace
