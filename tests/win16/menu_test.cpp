// Menus through the real message loop: a window with a menu bar on the
// headless desktop, driven by scheduled keys and clicks, checked by the
// commands that reach its procedure and by what is left open afterwards.
#include <gtest/gtest.h>

#include <cairo.h>

#include <string>
#include <vector>

#include "tests/support/pump.h"
#include "win16/backend/headless/headless.h"
#include "win16/gdi/look.h"
#include "win16/gdi/surface.h"
#include "win16/host.h"
#include "win16/menu/menu.h"
#include "win16/metrics.h"
#include "win16/resource_registry.h"
#include "win16/window/nonclient.h"
#include "win16/window/window.h"
#include "win16/windows.h"

namespace {

using win16::backend::EventKind;
using win16::backend::InputEvent;

// The rows give text, id, flags, popup rows and their count. Their order matters to the tests:
// Open, a greyed Save, a separator, then Exit is what the cases count their Down and Up keys by.
const win16::MenuTemplateItem fileItems[] = {
    {"&Open", 10, MF_STRING, nullptr, 0},
    {"&Save", 11, MF_GRAYED, nullptr, 0},
    {"", 0, MF_SEPARATOR, nullptr, 0},
    {"E&xit", 12, MF_STRING, nullptr, 0},
};
const win16::MenuTemplateItem helpItems[] = {
    {"&About", 20, MF_STRING, nullptr, 0},
};
// The counts 4 and 1 must follow the lengths of the arrays they stand beside. Now has no popup and
// sits last, so Left from File wraps round to a plain command on the bar.
const win16::MenuTemplateItem barItems[] = {
    {"&File", 0, MF_POPUP, fileItems, 4},
    {"&Help", 0, MF_POPUP, helpItems, 1},
    {"&Now", 30, MF_STRING, nullptr, 0},
};
const win16::MenuTemplate testMenu{barItems, 3};

// Global because the window procedure is a plain function with no way to the fixture. It keeps
// growing from one pump to the next, so a case that compares it clears it first.
std::vector<std::string> heard;

// Popups are top-level windows marked floating, which the test window is not, so a visible
// floating one means that a menu is on screen. Asked together with Tracking(), it also catches a
// popup left behind by a loop that has already ended.
bool MenuWindowShown() {
    for (HWND h : win16::TopLevelZOrder()) {
        if (win16::Window* w = win16::FindWindow(h); w != nullptr && w->floating && w->visible) {
            return true;
        }
    }
    return false;
}

// Records the messages that the tests compare and swallows them. WM_SYSCOMMAND must not go on to
// DefWindowProc, or SC_CLOSE would take the window away from the cases that follow in the same
// test.
LRESULT FramedProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_COMMAND:
        case WM_SYSCOMMAND:
            // A command comes once the menu has closed, so that its handler may open a dialog.
            heard.push_back(std::string(msg == WM_COMMAND ? "command " : "syscommand ") + std::to_string(wParam) +
                            (win16::menu::Tracking() || MenuWindowShown() ? " (menu still open)" : ""));
            return 0;
        case WM_INITMENU:
            heard.push_back("initmenu");
            return 0;
        default:
            return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

// One step of a keyboard script. The defaults make Key{VK_DOWN} a plain press with no text and no
// Alt, and the constants below fill the fields by position, so a new field belongs at the end.
struct Key {
    UINT vk;
    char ch = 0;
    bool alt = false;
    bool up = false;
    // Not a key: the window manager moves the window (an Alt-drag), a click
    // in the client area, the desktop's keyboard focus going to another
    // program or coming back (Alt+Tab).
    enum { KEY, MOVED, CLICK, FOCUS_AWAY, FOCUS_BACK } what = KEY;
};
const Key ALT_DOWN{VK_MENU, 0, true};
// The release itself carries alt = false, since Alt is no longer held once it happens.
const Key ALT_UP{VK_MENU, 0, false, true};
const Key MOVED_BY_DESKTOP{0, 0, false, false, Key::MOVED};
const Key CLICK_IN_CLIENT{0, 0, false, false, Key::CLICK};
const Key FOCUS_AWAY{0, 0, false, false, Key::FOCUS_AWAY};
const Key FOCUS_BACK{0, 0, false, false, Key::FOCUS_BACK};
const Key ENTER{VK_RETURN};
const Key ESCAPE{VK_ESCAPE};
const Key UP{VK_UP};
const Key DOWN{VK_DOWN};
const Key LEFT{VK_LEFT};
const Key RIGHT{VK_RIGHT};
const Key F10{VK_F10};
// The key code takes the upper-case letter, as Windows numbers its letter keys, while the text
// keeps the case given: Letter('f', true) has the code of 'F', the text 'f' and Alt held. The cast
// matters because toupper is undefined for a negative char.
Key Letter(char c, bool alt = false) {
    return Key{static_cast<UINT>(std::toupper(static_cast<unsigned char>(c))), c, alt};
}

// Each test gets its own layer, window and menu bar. Input is not sent at once: the helpers put it
// on the desktop's schedule at rising times kept in `at`, and nothing happens until pump() runs
// the message loop.
class Menus : public ::testing::Test {
protected:
    void SetUp() override {
        win16::StartLayer(desktop);
        heard.clear();
        // The template is handed over by address, so it has to outlive the layer; testMenu and its
        // rows are static for that reason.
        win16::AddMenuResource("TEST", &testMenu);
        WNDCLASS wc{};
        wc.lpfnWndProc = FramedProc;
        wc.hbrBackground = GetStockObject(WHITE_BRUSH);
        wc.lpszClassName = "Framed";
        ASSERT_TRUE(RegisterClass(&wc));
        hwnd = CreateWindow("Framed", "Test", WS_POPUP | WS_CAPTION | WS_SYSMENU, 100, 80, 320, 200, 0, 0, 0,
                            nullptr);
        bar = LoadMenu(0, "TEST");
        // From here the bar belongs to the window and is destroyed with it, so TearDown has no
        // menu to free.
        ASSERT_TRUE(SetMenu(hwnd, bar));
        ShowWindow(hwnd, SW_SHOWNORMAL);
        // Lets the work of creating and showing the window finish first, so that a test's input
        // starts from a quiet desktop.
        settle();
    }
    void TearDown() override { win16::StopLayer(); }

    // A double click is whatever the caller says it is: the flag goes into the event as given and
    // is not worked out from the time between two presses. Mouse events pass the default key,
    // whose code and text are zero.
    void schedule(EventKind kind, int x = 0, int y = 0, const Key& key = Key{0}, bool doubleClick = false) {
        InputEvent e;
        e.kind = kind;
        e.x = x;
        e.y = y;
        e.doubleClick = doubleClick;
        e.vk = static_cast<std::uint16_t>(key.vk);
        e.alt = key.alt;
        e.text[0] = key.ch;
        // The clock moves before the event is queued, so successive events get distinct times and
        // keep the order of the calls. With `at` at 1000, a click presses at 1050 and lets go at
        // 1100.
        at += 50;
        desktop.scheduleInput(at, e);
    }
    // Turns a script into scheduled events. Moves and focus changes are built here rather than by
    // schedule(), because they must name a surface, which schedule() does not set.
    void keys(const std::vector<Key>& list) {
        for (const Key& k : list) {
            if (k.what == Key::MOVED) {
                InputEvent e;
                e.kind = EventKind::Moved;
                e.surface = static_cast<win16::backend::SurfaceId>(hwnd);
                e.x = 140;
                e.y = 90;
                desktop.scheduleInput(at += 50, e);
            } else if (k.what == Key::FOCUS_AWAY || k.what == Key::FOCUS_BACK) {
                InputEvent e;
                e.kind = EventKind::FocusChanged;
                // Surface 0 says that none of the program's windows has the keyboard; coming back
                // names the test window.
                e.surface = k.what == Key::FOCUS_BACK ? static_cast<win16::backend::SurfaceId>(hwnd) : 0;
                desktop.scheduleInput(at += 50, e);
            } else if (k.what == Key::CLICK) {
                // The window covers x 100 to 420 and y 80 to 280, so this point lies in the client
                // area, well under the caption and the bar. It would still do so with the window
                // at 140, 90, where the moved step puts it.
                click(200, 200);
            } else {
                schedule(k.up ? EventKind::KeyUp : EventKind::KeyDown, 0, 0, k);
            }
        }
    }
    void click(int x, int y) {
        schedule(EventKind::ButtonDown, x, y);
        schedule(EventKind::ButtonUp, x, y);
    }
    // The points where a user clicks for menu item `id`.
    void pointsOf(UINT id, int& barX, int& barY, int& itemX, int& itemY) {
        // A failed ASSERT leaves only this helper, not the test that called it, so callers set
        // their coordinates to 0 beforehand and never read unset ones.
        ASSERT_TRUE(win16::MenuItemClickPoints(id, barX, barY, itemX, itemY)) << id;
    }
    // Dispatches the schedule; notes whether a menu was still open just after its last input.
    void pump() {
        // The question is asked from inside the run, 100 after the last input, because the end of
        // the run closes an open menu. Asked after the pump, the answer would be no in every case.
        desktop.scheduleAction(at + 100, [this] { stillOpen = win16::menu::Tracking() || MenuWindowShown(); });
        test_support::PumpUntilStopped();
    }
    void settle() {
        test_support::Settle(desktop);
        // Later input is timed from the desktop's present, not from the last event scheduled
        // before.
        at = desktop.now();
    }

    win16::backend::HeadlessBackend desktop{640, 480, true};
    HWND hwnd = 0;
    HMENU bar = 0;
    std::uint32_t at = 0;
    bool stillOpen = false;
};

// Works on a second menu built from the same template, so destroying it leaves the window's own
// bar alone.
TEST_F(Menus, LoadMenuBuildsPopupsFromTheTemplateAndDestroyMenuFreesThem) {
    HMENU menu = LoadMenu(0, "test");  // names ignore case
    win16::menu::Menu* m = win16::menu::FindMenu(menu);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->items.size(), 3u);
    EXPECT_EQ(m->items[0].text, "&File");
    EXPECT_EQ(m->items[2].id, 30u);
    EXPECT_EQ(m->items[2].popup, 0);
    win16::menu::Menu* file = win16::menu::FindMenu(m->items[0].popup);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->items.size(), 4u);
    EXPECT_EQ(file->items[3].text, "E&xit");
    EXPECT_EQ(file->items[3].id, 12u);
    EXPECT_FALSE(file->items[1].enabled());
    EXPECT_TRUE(file->items[2].separator());
    // The handles are copied out now because m must not be used once the menu is destroyed.
    HMENU filePopup = m->items[0].popup;
    HMENU helpPopup = m->items[1].popup;

    EXPECT_TRUE(DestroyMenu(menu));
    EXPECT_EQ(win16::menu::FindMenu(menu), nullptr);
    EXPECT_EQ(win16::menu::FindMenu(filePopup), nullptr);
    EXPECT_EQ(win16::menu::FindMenu(helpPopup), nullptr);
    // A handle that is already gone is refused, and an unknown template name gives a null handle.
    EXPECT_FALSE(DestroyMenu(menu));
    EXPECT_EQ(LoadMenu(0, "NOSUCH"), 0);
}

TEST_F(Menus, TheBarTakesItsHeightFromTheClientAreaAndGoesWithTheWindow) {
    RECT client{};
    RECT outer{};
    GetClientRect(hwnd, &client);
    GetWindowRect(hwnd, &outer);
    EXPECT_EQ(GetMenu(hwnd), bar);
    // Taking the bar off does not destroy it: the same handle is put back below and its items are
    // still there.
    ASSERT_TRUE(SetMenu(hwnd, 0));
    RECT bare{};
    RECT bareOuter{};
    GetClientRect(hwnd, &bare);
    GetWindowRect(hwnd, &bareOuter);
    EXPECT_EQ(bare.bottom - client.bottom, 19);  // a VGA menu bar at scale 1: an 18 px row and its 1 px bottom line
    EXPECT_EQ(bare.right, client.right);
    EXPECT_EQ(bareOuter.bottom - bareOuter.top, outer.bottom - outer.top);
    EXPECT_EQ(GetMenu(hwnd), 0);

    ASSERT_TRUE(SetMenu(hwnd, bar));
    HMENU system = GetSystemMenu(hwnd, FALSE);
    ASSERT_NE(system, 0);
    // Read while the menu exists, so that after DestroyWindow the popup can be looked up by itself
    // and shown to have gone with its bar.
    HMENU popup = win16::menu::FindMenu(bar)->items[0].popup;
    DestroyWindow(hwnd);
    EXPECT_EQ(win16::menu::FindMenu(bar), nullptr);
    EXPECT_EQ(win16::menu::FindMenu(popup), nullptr);
    EXPECT_EQ(win16::menu::FindMenu(system), nullptr);
}

struct KeyCase {
    const char* name;
    std::vector<Key> keys;
    std::vector<std::string> heard;  // besides "initmenu" first
    // Stands for exactly one beep, and also for a menu that never opened, so "initmenu" is not
    // expected either.
    bool beeps = false;
    bool noMenu = false;  // the menu never opens: no "initmenu" either
};

TEST_F(Menus, Keyboard) {
    const Key altF = Letter('f', true);
    // The cases share one window, so each script has to leave the menu closed for the next. Alt+F
    // starts on Open (10). One Down reaches Save, which can be selected but not chosen; a second
    // skips the separator to Exit (12); a third wraps back to Open. Enter on the greyed Save
    // leaves the popup up, which is why that case ends with two Escapes: one for the popup, one
    // for the bar.
    const std::vector<KeyCase> cases = {
        {"Alt+letter opens its popup on the first item", {altF, ENTER}, {"command 10"}},
        {"the letter's case does not matter", {Letter('H', true), ENTER}, {"command 20"}},
        {"F10 selects the bar, Down opens", {F10, DOWN, ENTER}, {"command 10"}},
        {"F10 selects the bar, Enter opens", {F10, ENTER, ENTER}, {"command 10"}},
        {"Alt alone selects the bar", {ALT_DOWN, ALT_UP, RIGHT, DOWN, ENTER}, {"command 20"}},
        {"Alt held while the window manager drags the window selects nothing", {ALT_DOWN, MOVED_BY_DESKTOP, ALT_UP},
         {}, false, true},
        {"Alt held over a click selects nothing", {ALT_DOWN, CLICK_IN_CLIENT, ALT_UP}, {}, false, true},
        // Alt+Tab away and back: the release comes (made up) once the keyboard is back.
        {"Alt let go after the keyboard was away selects nothing", {ALT_DOWN, FOCUS_AWAY, FOCUS_BACK, ALT_UP}, {},
         false, true},
        {"Alt let go after a window manager's shortcut selects nothing", {ALT_DOWN, FOCUS_BACK, ALT_UP}, {}, false,
         true},
        {"Alt alone after the keyboard came back selects the bar",
         {FOCUS_AWAY, FOCUS_BACK, ALT_DOWN, ALT_UP, ENTER, ENTER},
         {"command 10"}},
        {"Down passes the separator", {altF, DOWN, DOWN, ENTER}, {"command 12"}},
        {"Down wraps to the top", {altF, DOWN, DOWN, DOWN, ENTER}, {"command 10"}},
        {"Up wraps to the bottom", {altF, UP, ENTER}, {"command 12"}},
        {"a greyed item is not chosen", {altF, DOWN, ENTER, ESCAPE, ESCAPE}, {}},
        {"an item's letter chooses it", {altF, Letter('x')}, {"command 12"}},
        {"Escape closes the popup, a second leaves the bar", {altF, ESCAPE, ESCAPE}, {}},
        {"after one Escape the bar item stays selected", {altF, ESCAPE, DOWN, ENTER}, {"command 10"}},
        {"Right opens the next item's popup", {altF, RIGHT, ENTER}, {"command 20"}},
        {"Left wraps to a command on the bar", {altF, LEFT, ENTER}, {"command 30"}},
        {"a letter on the bar opens that item", {F10, Letter('h'), Letter('a')}, {"command 20"}},
        {"a letter on the bar chooses a command there", {F10, Letter('n')}, {"command 30"}},
        {"F10 inside the menu leaves it", {altF, F10}, {}},
        {"Alt+letter that no item has opens nothing", {Letter('q', true)}, {}, true},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        heard.clear();
        // The desktop's count runs on over all the cases, so only the difference belongs to this
        // one.
        int beepsBefore = desktop.beeps();
        keys(c.keys);
        pump();
        std::vector<std::string> expected = c.heard;
        if (!c.beeps && !c.noMenu) {
            expected.insert(expected.begin(), "initmenu");
        }
        // The whole list is compared, so an extra, missing or misplaced message fails, and so does
        // a command marked as sent with the menu still open.
        EXPECT_EQ(heard, expected);
        EXPECT_FALSE(stillOpen);
        EXPECT_EQ(desktop.beeps() - beepsBefore, c.beeps ? 1 : 0);
    }
}

TEST_F(Menus, ClickingTheBarThenAnItemChoosesIt) {
    // Save (11) is left out because a greyed item sends no command.
    for (UINT id : {10u, 12u, 20u}) {
        SCOPED_TRACE(id);
        heard.clear();
        int barX = 0, barY = 0, itemX = 0, itemY = 0;
        pointsOf(id, barX, barY, itemX, itemY);
        // Makes sure the point is on the bar before clicking; otherwise a wrong point would show
        // up only as a missing command.
        EXPECT_EQ(win16::HitTest(*win16::FindWindow(hwnd), barX, barY), HTMENU);
        click(barX, barY);
        click(itemX, itemY);
        pump();
        EXPECT_EQ(heard, (std::vector<std::string>{"initmenu", "command " + std::to_string(id)}));
        EXPECT_FALSE(stillOpen);
    }
}

TEST_F(Menus, MouseCases) {
    int fileX = 0, fileY = 0, openX = 0, openY = 0, exitX = 0, exitY = 0, saveX = 0, saveY = 0;
    int helpX = 0, helpY = 0, aboutX = 0, aboutY = 0, nowX = 0, nowY = 0;
    pointsOf(10, fileX, fileY, openX, openY);
    pointsOf(12, fileX, fileY, exitX, exitY);
    pointsOf(11, fileX, fileY, saveX, saveY);
    pointsOf(20, helpX, helpY, aboutX, aboutY);
    // Now has no popup, so one point serves as both its bar point and its item point.
    pointsOf(30, nowX, nowY, nowX, nowY);
    struct Step {
        EventKind kind;
        int x, y;
    };
    struct MouseCase {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> heard;
        bool open = false;  // the menu is still open after the steps
    };
    const auto down = EventKind::ButtonDown;
    const auto up = EventKind::ButtonUp;
    const auto move = EventKind::MouseMove;
    // A menu can be worked by press, drag and release, or by separate clicks, and the two differ
    // at the release: over the bar item just opened it keeps the popup, away from the menu it
    // closes it. The points 5, 5 and 600, 400 are on the screen but outside the window, which ends
    // at 420, 280.
    const std::vector<MouseCase> cases = {
        {"press on the bar, drag to an item, let go", {{down, fileX, fileY}, {move, exitX, exitY}, {up, exitX, exitY}},
         {"command 12"}},
        {"dragging along the bar switches popups",
         {{down, fileX, fileY}, {move, helpX, helpY}, {move, aboutX, aboutY}, {up, aboutX, aboutY}},
         {"command 20"}},
        {"a click on a command on the bar", {{down, nowX, nowY}, {up, nowX, nowY}}, {"command 30"}},
        {"a click outside closes the menu",
         {{down, fileX, fileY}, {up, fileX, fileY}, {down, 5, 5}, {up, 5, 5}}, {}},
        {"a click on the open item closes it",
         {{down, fileX, fileY}, {up, fileX, fileY}, {down, fileX, fileY}, {up, fileX, fileY}}, {}},
        {"letting go away from the menu closes it", {{down, fileX, fileY}, {move, 600, 400}, {up, 600, 400}}, {}},
        {"a greyed item keeps the menu open", {{down, fileX, fileY}, {up, fileX, fileY}, {down, saveX, saveY},
                                               {up, saveX, saveY}}, {}, true},
        {"the popup stays open after a click on the bar", {{down, fileX, fileY}, {up, fileX, fileY}}, {}, true},
    };
    for (const MouseCase& c : cases) {
        SCOPED_TRACE(c.name);
        heard.clear();
        for (const Step& s : c.steps) {
            schedule(s.kind, s.x, s.y);
        }
        pump();
        std::vector<std::string> expected = c.heard;
        expected.insert(expected.begin(), "initmenu");
        EXPECT_EQ(heard, expected);
        EXPECT_EQ(stillOpen, c.open);
        EXPECT_FALSE(win16::menu::Tracking());  // the end of the run closed it
    }
}

// What the timer does, and to which window. They are globals because a timer callback carries no
// data of the test's own.
HWND victim = 0;
int happening = 0;
void Happen(HWND, UINT, UINT id, DWORD) {
    // Stops the timer first so that it acts once. It uses the id it was handed, since Windows
    // ignores the id asked for when a timer has no window.
    KillTimer(0, id);
    switch (happening) {
        case 0: EnableWindow(victim, FALSE); break;
        case 1: ShowWindow(victim, SW_HIDE); break;
        case 2: DestroyWindow(victim); break;
        default: win16::menu::CancelTracking(); break;
    }
}

TEST_F(Menus, TheLoopEndsWhenItsWindowIsDisabledHiddenOrDestroyed) {
    // The global itself is the loop counter, so the callback sees the case in hand: 0 disables, 1
    // hides, 2 destroys and 3 cancels the tracking directly.
    for (happening = 0; happening < 4; ++happening) {
        SCOPED_TRACE(happening);
        // Case 2 destroyed the window and its menu with it, so case 3 needs both made anew. The
        // two calls after this undo cases 0 and 1.
        if (win16::FindWindow(hwnd) == nullptr) {
            hwnd = CreateWindow("Framed", "Test", WS_POPUP | WS_CAPTION | WS_SYSMENU, 100, 80, 320, 200, 0, 0, 0,
                                nullptr);
            SetMenu(hwnd, LoadMenu(0, "TEST"));
        }
        EnableWindow(hwnd, TRUE);
        ShowWindow(hwnd, SW_SHOWNORMAL);
        // Brings `at` up to the present, so that the timer and the input below count from the same
        // moment.
        settle();
        heard.clear();
        victim = hwnd;
        // The timer fires inside the menu loop, as the program's idle watch does.
        SetTimer(0, 1, 300, Happen);
        // Counted from the settled time, Alt+F comes at 50, the check that the popup shows at 150,
        // the timer at about 300 and Enter at 1100. The check has to stay ahead of the timer and
        // Enter behind it, or the test would prove nothing.
        keys({Letter('f', true)});
        desktop.scheduleAction(at + 100, [] { EXPECT_TRUE(MenuWindowShown()); });
        at += 1000;
        keys({ENTER});  // would choose Open, were the menu still there
        pump();
        // The menu did open, and Enter found nothing to choose.
        EXPECT_EQ(heard, std::vector<std::string>{"initmenu"});
        EXPECT_FALSE(stillOpen);
    }
}

TEST_F(Menus, SystemMenu) {
    RECT box = win16::menu::SystemBoxOnScreen(*win16::FindWindow(hwnd));
    int boxX = (box.left + box.right) / 2;
    int boxY = (box.top + box.bottom) / 2;
    EXPECT_EQ(win16::HitTest(*win16::FindWindow(hwnd), boxX, boxY), HTSYSMENU);
    int width = 0;
    int height = 0;
    // The row rectangles are relative to the popup, and the call also gives the popup's size.
    // PopupPlace turns that size and the box into a place on the screen, and adding the two gives
    // a point to click.
    std::vector<RECT> rows =
        win16::menu::PopupItemRects(*win16::menu::FindMenu(GetSystemMenu(hwnd, FALSE)), width, height);
    RECT place = win16::menu::PopupPlace(box, width, height);
    int closeX = place.left + (rows[1].left + rows[1].right) / 2;
    int closeY = place.top + (rows[1].top + rows[1].bottom) / 2;

    const std::string close = "syscommand " + std::to_string(SC_CLOSE);
    const std::string move = "syscommand " + std::to_string(SC_MOVE);
    heard.clear();
    // Alt+Space opens on the first row, so one Down reaches the second, Close. That is the same
    // row as rows[1], which the mouse clicks further down.
    keys({Key{VK_SPACE, ' ', true}, DOWN, ENTER});
    pump();
    EXPECT_EQ(heard, (std::vector<std::string>{"initmenu", close}));

    heard.clear();
    keys({Key{VK_SPACE, ' ', true}, Letter('m')});
    pump();
    EXPECT_EQ(heard, (std::vector<std::string>{"initmenu", move}));

    heard.clear();
    // The window is still there after the first Close because FramedProc only records the command.
    click(boxX, boxY);
    click(closeX, closeY);
    pump();
    EXPECT_EQ(heard, (std::vector<std::string>{"initmenu", close}));
    EXPECT_FALSE(stillOpen);
}

// A double click on the system-menu box closes the window, whether its first
// press opened the menu or not; two presses that are no double click open the
// menu and close it again, and a double click on the caption closes nothing.
TEST_F(Menus, DoubleClickOnTheSystemMenuBoxCloses) {
    RECT box = win16::menu::SystemBoxOnScreen(*win16::FindWindow(hwnd));
    int boxX = (box.left + box.right) / 2;
    int boxY = (box.top + box.bottom) / 2;
    const std::string close = "syscommand " + std::to_string(SC_CLOSE);
    struct Press {
        int x, y;
        bool doubleClick;
    };
    struct DoubleCase {
        const char* name;
        std::vector<Press> presses;
        std::vector<std::string> heard;
    };
    // In the first case the first press opens the menu, hence "initmenu", and the second closes it
    // and sends SC_CLOSE. With the flagged press alone no menu ever opens, so the command comes
    // without "initmenu". The last case presses 40 pixels to the right of the box, on the caption.
    const std::vector<DoubleCase> cases = {
        {"a double click on the box", {{boxX, boxY, false}, {boxX, boxY, true}}, {"initmenu", close}},
        {"the second press alone, no menu open", {{boxX, boxY, true}}, {close}},
        {"two presses, no double click", {{boxX, boxY, false}, {boxX, boxY, false}}, {"initmenu"}},
        {"a double click on the caption", {{box.right + 40, boxY, false}, {box.right + 40, boxY, true}}, {}},
    };
    for (const DoubleCase& c : cases) {
        SCOPED_TRACE(c.name);
        heard.clear();
        for (const Press& p : c.presses) {
            // Only the press carries the double-click flag; the release is an ordinary one.
            schedule(EventKind::ButtonDown, p.x, p.y, Key{0}, p.doubleClick);
            schedule(EventKind::ButtonUp, p.x, p.y);
        }
        pump();
        EXPECT_EQ(heard, c.heard);
        EXPECT_FALSE(stillOpen);
    }
}

// 0xRRGGBB of a window's pixel (window coordinates), and of a colour of the look.
std::uint32_t PixelOf(HWND hwnd, int x, int y) {
    win16::Surface* surface = win16::WindowSurface(hwnd);
    // Cairo may still hold drawing back, so it has to be flushed before the image memory is read
    // directly.
    cairo_surface_flush(surface->image());
    const unsigned char* data = cairo_image_surface_get_data(surface->image());
    int stride = cairo_image_surface_get_stride(surface->image());
    // The stride counts bytes, so the row is found before the cast to 32-bit pixels. The mask
    // drops the unused top byte. Nothing checks x and y, which must lie inside the window.
    return reinterpret_cast<const std::uint32_t*>(data + y * stride)[x] & 0xFFFFFF;
}
// A COLORREF keeps red in its lowest byte, so red and blue change places: navy, 0x800000 as a
// COLORREF, becomes 0x000080.
std::uint32_t Rgb(win16::look::SysColor color) {
    COLORREF c = win16::look::Color(color);
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

TEST_F(Menus, PaintsTheOpenItemAndTheSelectedRowHighlighted) {
    using win16::look::SysColor;
    win16::Window* w = win16::FindWindow(hwnd);
    RECT barRect = win16::menu::BarRect(*w);
    std::vector<RECT> items = win16::menu::BarItemRects(*win16::menu::FindMenu(bar), barRect);
    // Points in the room beside each item's text, clear of the letters.
    int fileX = items[0].left + 1;
    int helpX = items[1].left + 1;
    int itemY = (items[0].top + items[0].bottom) / 2;
    keys({Letter('f', true), DOWN});  // File open, the greyed Save selected
    // The check must run while the menu is open. Counted from the settled time, Alt+F comes at 50,
    // Down at 100, this at 150 and the Escapes at 200 and 250. It may capture the locals by
    // reference because pump() runs it before the test returns.
    desktop.scheduleAction(at + 50, [&] {
        EXPECT_EQ(PixelOf(hwnd, fileX, itemY), Rgb(SysColor::Highlight));
        EXPECT_EQ(PixelOf(hwnd, helpX, itemY), Rgb(SysColor::Menu));
        // The bar's last pixel row is its bottom line, drawn in the frame colour.
        EXPECT_EQ(PixelOf(hwnd, helpX, barRect.bottom - 1), Rgb(SysColor::WindowFrame));
        HWND popup = 0;
        for (HWND h : win16::TopLevelZOrder()) {
            if (win16::FindWindow(h)->floating) {
                popup = h;
            }
        }
        // Leaves only this action when it fails; the test itself goes on to the Escapes and closes
        // the menu.
        ASSERT_NE(popup, 0);
        int width = 0;
        int height = 0;
        HMENU file = win16::menu::FindMenu(bar)->items[0].popup;
        std::vector<RECT> rows = win16::menu::PopupItemRects(*win16::menu::FindMenu(file), width, height);
        EXPECT_EQ(PixelOf(popup, 0, height / 2), Rgb(SysColor::WindowFrame));
        EXPECT_EQ(PixelOf(popup, rows[0].left + 1, rows[0].top + 1), Rgb(SysColor::Menu));
        // The greyed Save is highlighted like any other selected row, though it cannot be chosen.
        EXPECT_EQ(PixelOf(popup, rows[1].left + 1, rows[1].top + 1), Rgb(SysColor::Highlight));
    });
    // Moves the clock up to the check, so the first Escape comes 50 after it instead of at the
    // same moment.
    at += 50;
    keys({ESCAPE, ESCAPE});
    pump();
    EXPECT_FALSE(stillOpen);
    EXPECT_EQ(PixelOf(hwnd, fileX, itemY), Rgb(SysColor::Menu));  // closed: the bar is plain again
}

}  // namespace
