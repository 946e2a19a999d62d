// The drop-down list combo box: the arrow keys and letters move the selection
// open or closed, F4 and Alt+Down open and close the list, Enter and Escape close
// it, a click opens it and a click on an item chooses; CBN_SELCHANGE (high
// word) for each move by the user and none for CB_SETCURSEL; the list is a
// popup under the control that takes neither the focus nor the activation,
// and it goes when the control loses the focus, is disabled or destroyed.
#include <functional>

#include "tests/win16/controls_fixture.h"
#include "win16/gdi/gdi_internal.h"
#include "win16/metrics.h"
#include "win16/window/nonclient.h"

namespace {

using namespace controls_test;

constexpr int ID = 110;
const std::string SELCHANGE = "command 110 1";
const char* const PATTERNS[] = {"None", "Arc",    "Butterfly", "Chord", "Circles",  "Cube",
                                "Dragon", "Lines", "Pie",      "Squares", "Triangles"};

class Combo : public ControlTest {
public:
    // The settings dialog's pattern list: 126 x 59 dialog units, the height the dropped one.
    HWND combo() {
        HWND h = control("combobox", "", CBS_DROPDOWNLIST | CBS_HASSTRINGS | WS_VSCROLL | WS_TABSTOP, 10, 10, 252,
                         118, ID);
        for (const char* name : PATTERNS) {
            SendMessage(h, CB_ADDSTRING, 0, PointerParam(name));
        }
        return h;
    }
    bool dropped(HWND h) { return SendMessage(h, CB_GETDROPPEDSTATE, 0, 0) != 0; }
    // The drop-down list while it shows, 0 when none shows.
    HWND list() {
        for (HWND h : win16::TopLevelZOrder()) {
            if (win16::Window* w = win16::FindWindow(h); w != nullptr && w->floating && w->visible) {
                return h;
            }
        }
        return 0;
    }
    int sel(HWND h) { return SendMessage(h, CB_GETCURSEL, 0, 0); }
};

struct KeyCase {
    const char* name;
    int start;
    std::vector<std::string> keys;
    int sel;
    bool open;
    int changes;
};

TEST_F(Combo, Keys) {
    const std::vector<KeyCase> cases = {
        {"down, closed", 7, {"Down"}, 8, false, 1},
        {"up, closed", 7, {"Up"}, 6, false, 1},
        {"up at the top stays", 0, {"Up"}, 0, false, 0},
        {"down at the end stays", 10, {"Down"}, 10, false, 0},
        {"down with nothing chosen takes the first", -1, {"Down"}, 0, false, 1},
        {"end and home", 5, {"End", "Home"}, 0, false, 2},
        {"F4 opens", 7, {"F4"}, 7, true, 0},
        {"F4 again closes", 7, {"F4", "F4"}, 7, false, 0},
        {"Alt+Down opens", 7, {"Alt+Down"}, 7, true, 0},
        {"Alt+Down again closes", 7, {"Alt+Down", "Alt+Down"}, 7, false, 0},
        {"open: the arrows move, Enter closes", 7, {"F4", "Down", "Down", "Return"}, 9, false, 2},
        {"open: Escape closes", 7, {"F4", "Up", "Escape"}, 6, false, 1},
        {"a letter chooses the first name with it", 0, {"c"}, 3, false, 1},
        {"the same letter again goes on to the next", 3, {"c", "c"}, 5, false, 2},
        {"after the last name with it, round to the first", 5, {"c"}, 3, false, 1},
        {"a capital finds a name too", 0, {"Shift+t"}, 10, false, 1},
        {"a letter no name starts with changes nothing", 7, {"x"}, 7, false, 0},
        {"open: a letter chooses and the list stays", 7, {"F4", "p"}, 8, true, 1},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        HWND h = combo();
        SendMessage(h, CB_SETCURSEL, static_cast<WPARAM>(c.start), 0);
        SetFocus(h);
        keys(c.keys);
        play();
        EXPECT_EQ(sel(h), c.sel);
        EXPECT_EQ(dropped(h), c.open);
        EXPECT_EQ(list() != 0, c.open);
        EXPECT_EQ(heard(SELCHANGE), c.changes);
        for (const Heard& heardOne : Log()) {
            EXPECT_EQ(heardOne.from, h);
        }
        EXPECT_EQ(GetFocus(), h);
        // While open the dialog manager leaves every key to it but Tab, which
        // moves the focus on (and the list goes with the focus).
        EXPECT_EQ((SendMessage(h, WM_GETDLGCODE, VK_RETURN, 0) & DLGC_WANTALLKEYS) != 0, c.open);
        EXPECT_EQ(SendMessage(h, WM_GETDLGCODE, VK_TAB, 0) & DLGC_WANTALLKEYS, 0);
        DestroyWindow(h);
        Log().clear();
    }
}

TEST_F(Combo, ItemsAndTheClosedHeight) {
    HWND h = combo();
    EXPECT_EQ(win16::FindWindow(h)->height, 18);  // one 16 px text line inside a 1 px border
    EXPECT_EQ(SendMessage(h, CB_GETCOUNT, 0, 0), 11);
    EXPECT_EQ(sel(h), CB_ERR);
    EXPECT_EQ(SendMessage(h, CB_SETCURSEL, 3, 0), 3);
    EXPECT_EQ(SendMessage(h, CB_SETCURSEL, 11, 0), CB_ERR);
    EXPECT_EQ(sel(h), 3);
    char name[16] = {};
    EXPECT_EQ(SendMessage(h, CB_GETLBTEXT, 3, PointerParam(name)), 5);
    EXPECT_STREQ(name, "Chord");
    EXPECT_EQ(SendMessage(h, CB_GETLBTEXTLEN, 2, 0), 9);
    EXPECT_EQ(text(h), "Chord");
    EXPECT_TRUE(Log().empty());  // CB_SETCURSEL is no change by the user
    SendMessage(h, CB_RESETCONTENT, 0, 0);
    EXPECT_EQ(SendMessage(h, CB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(sel(h), CB_ERR);
}

TEST_F(Combo, ClickOpensUnderTheControlAndAClickOnAnItemChooses) {
    HWND h = combo();
    SendMessage(h, CB_SETCURSEL, 7, 0);
    click(h, 100, 5);
    play();
    HWND l = list();
    ASSERT_NE(l, 0);
    win16::Window* w = win16::FindWindow(l);
    EXPECT_EQ(w->x, 10);
    EXPECT_EQ(w->y, 10 + win16::FindWindow(h)->height);
    EXPECT_EQ(w->width, 252);
    EXPECT_LE(w->height, 118 - win16::FindWindow(h)->height);
    EXPECT_EQ(GetFocus(), h);
    EXPECT_EQ(GetActiveWindow(), parent);
    EXPECT_EQ(GetCapture(), l);
    // Eleven items do not fit: the list scrolls to show the selection.
    int line = win16::gdi::LineHeight();
    int top = SendMessage(l, LB_GETTOPINDEX, 0, 0);
    EXPECT_GT(top, 0);
    click(l, 40, 2 * line + line / 2);
    play();
    EXPECT_EQ(sel(h), top + 2);
    EXPECT_FALSE(dropped(h));
    EXPECT_EQ(list(), 0);
    EXPECT_EQ(heard(SELCHANGE), 1);
    EXPECT_EQ(GetCapture(), 0);

    // Pressed on the control, dragged into the list and released on an item: that one.
    Log().clear();
    press(h, 100, 5);
    play();
    l = list();
    ASSERT_NE(l, 0);
    top = SendMessage(l, LB_GETTOPINDEX, 0, 0);
    release(l, 40, line / 2);
    play();
    EXPECT_EQ(sel(h), top);
    EXPECT_FALSE(dropped(h));
    EXPECT_EQ(heard(SELCHANGE), 1);
}

TEST_F(Combo, ClicksOutsideAndOnTheListsBar) {
    HWND h = combo();
    SendMessage(h, CB_SETCURSEL, 0, 0);
    SetFocus(h);
    key("F4");
    play();
    HWND l = list();
    ASSERT_NE(l, 0);
    // The list's own scroll bar scrolls it and leaves it open.
    win16::Window* w = win16::FindWindow(l);
    int barX = win16::ClientWidth(*w) - win16::metrics::ScrollArrowSize() / 2;
    int lowerArrowY = win16::ClientHeight(*w) - 4;
    EXPECT_EQ(SendMessage(l, LB_GETTOPINDEX, 0, 0), 0);
    click(l, barX, lowerArrowY);
    play();
    EXPECT_EQ(SendMessage(l, LB_GETTOPINDEX, 0, 0), 1);
    EXPECT_TRUE(dropped(h));
    EXPECT_EQ(GetCapture(), l);
    // A click anywhere else closes it and chooses nothing.
    click(parent, 350, 250);
    play();
    EXPECT_FALSE(dropped(h));
    EXPECT_EQ(sel(h), 0);
    EXPECT_TRUE(Log().empty());
    EXPECT_EQ(GetFocus(), h);
}

TEST_F(Combo, TheListGoesWithTheFocusTheEnabledStateAndTheControl) {
    HWND h = combo();
    HWND other = control("button", "Ok", BS_PUSHBUTTON, 300, 10, 60, 24, 1);
    struct Case {
        const char* name;
        std::function<void()> action;
    };
    const std::vector<Case> cases = {
        {"the focus moves on", [&] { SetFocus(other); }},
        {"disabled", [&] { EnableWindow(h, FALSE); }},
        {"the parent disabled", [&] { EnableWindow(parent, FALSE); }},
        {"CB_SHOWDROPDOWN", [&] { SendMessage(h, CB_SHOWDROPDOWN, FALSE, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EnableWindow(parent, TRUE);
        EnableWindow(h, TRUE);
        SetFocus(h);
        SendMessage(h, CB_SHOWDROPDOWN, TRUE, 0);
        HWND l = list();
        ASSERT_NE(l, 0);
        c.action();
        play();
        EXPECT_FALSE(dropped(h));
        EXPECT_EQ(list(), 0);
        EXPECT_NE(GetCapture(), l);
    }
    EnableWindow(parent, TRUE);
    EnableWindow(h, TRUE);
    SetFocus(h);
    SendMessage(h, CB_SHOWDROPDOWN, TRUE, 0);
    HWND l = list();
    ASSERT_NE(l, 0);
    DestroyWindow(parent);  // as the idle watch ends the settings dialog with the list open
    EXPECT_FALSE(IsWindow(l));
    EXPECT_EQ(GetCapture(), 0);
}

}  // namespace
