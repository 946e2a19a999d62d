// The list box (its items, the selection by keys and by click with
// LBN_SELCHANGE, the top index and its own scroll bar) and the static
// control (no focus, no clicks, an icon sized to the icon metric).
#include "tests/win16/controls_fixture.h"
#include "win16/gdi/gdi_internal.h"
#include "win16/metrics.h"
#include "win16/resource_registry.h"

namespace {

using namespace controls_test;

constexpr int ID = 140;
const std::string SELCHANGE = "command 140 1";

class ListBox : public ControlTest {
public:
    // Ten items, four rows high: a scroll bar shows.
    HWND list(DWORD style = LBS_NOTIFY) {
        HWND h = control("listbox", "", WS_BORDER | WS_VSCROLL | style, 10, 10, 120,
                         4 * win16::gdi::LineHeight() + 2 * win16::metrics::Border(), ID);
        for (const char* item : {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}) {
            SendMessage(h, LB_ADDSTRING, 0, PointerParam(item));
        }
        return h;
    }
    int sel(HWND h) { return SendMessage(h, LB_GETCURSEL, 0, 0); }
    int top(HWND h) { return SendMessage(h, LB_GETTOPINDEX, 0, 0); }
};

struct ListKeyCase {
    const char* name;
    int start;
    std::vector<std::string> keys;
    int sel;
    int top;
    int changes;
};

TEST_F(ListBox, Keys) {
    const std::vector<ListKeyCase> cases = {
        {"down", 0, {"Down"}, 1, 0, 1},
        {"down past the last row scrolls", 3, {"Down"}, 4, 1, 1},
        {"up at the top stays", 0, {"Up"}, 0, 0, 0},
        {"end", 0, {"End"}, 9, 6, 1},
        {"home", 9, {"Home"}, 0, 0, 1},
        {"page down moves a page less one row", 0, {"PageDown"}, 3, 0, 1},
        {"page down at the end stays", 9, {"PageDown"}, 9, 6, 0},
        {"page up", 9, {"PageUp"}, 6, 6, 1},
    };
    for (const ListKeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        HWND h = list();
        SendMessage(h, LB_SETCURSEL, static_cast<WPARAM>(c.start), 0);
        SetFocus(h);
        keys(c.keys);
        play();
        EXPECT_EQ(sel(h), c.sel);
        EXPECT_EQ(top(h), c.top);
        EXPECT_EQ(heard(SELCHANGE), c.changes);
        DestroyWindow(h);
        Log().clear();
    }
}

TEST_F(ListBox, ItemsAndTopIndex) {
    HWND h = list();
    EXPECT_EQ(SendMessage(h, LB_GETCOUNT, 0, 0), 10);
    EXPECT_EQ(sel(h), LB_ERR);
    EXPECT_EQ(SendMessage(h, LB_SETCURSEL, 10, 0), LB_ERR);
    EXPECT_EQ(SendMessage(h, LB_SETCURSEL, 8, 0), 8);
    EXPECT_EQ(top(h), 5);  // the selection is brought into view
    char item[4] = {};
    EXPECT_EQ(SendMessage(h, LB_GETTEXT, 8, PointerParam(item)), 1);
    EXPECT_STREQ(item, "8");
    EXPECT_EQ(SendMessage(h, LB_GETTEXT, 10, PointerParam(item)), LB_ERR);
    EXPECT_EQ(SendMessage(h, LB_GETTEXTLEN, 3, 0), 1);
    SendMessage(h, LB_SETTOPINDEX, 9, 0);
    EXPECT_EQ(top(h), 6);  // no further than the last full page
    SendMessage(h, LB_SETTOPINDEX, 2, 0);
    EXPECT_EQ(top(h), 2);
    EXPECT_EQ(SendMessage(h, LB_SETCURSEL, 0xFFFF, 0), LB_ERR);
    EXPECT_EQ(sel(h), LB_ERR);
    EXPECT_TRUE(Log().empty());  // no notification for what the program does
    SendMessage(h, LB_RESETCONTENT, 0, 0);
    EXPECT_EQ(SendMessage(h, LB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(top(h), 0);
}

TEST_F(ListBox, ClickSelectsAndTheBarScrolls) {
    HWND h = list();
    int line = win16::gdi::LineHeight();
    click(h, 20, 1 + 2 * line + line / 2);
    play();
    EXPECT_EQ(sel(h), 2);
    EXPECT_EQ(GetFocus(), h);
    EXPECT_EQ(heard(SELCHANGE), 1);
    EXPECT_EQ(GetCapture(), 0);
    // The lower arrow of its own bar, at the right.
    win16::Window* w = win16::FindWindow(h);
    click(h, w->width - 4, w->height - 4);
    play();
    EXPECT_EQ(top(h), 1);
    EXPECT_EQ(sel(h), 2);
    // Without LBS_NOTIFY the parent hears nothing.
    DestroyWindow(h);
    Log().clear();
    h = list(0);
    click(h, 20, line / 2);
    play();
    EXPECT_EQ(sel(h), 0);
    EXPECT_TRUE(Log().empty());
}

using Static = ControlTest;

TEST_F(Static, TakesNoFocusAndNoClicks) {
    HWND label = control("static", "&Name", SS_LEFT, 10, 10, 60, 16, 100);
    HWND frame = control("static", "", SS_BLACKFRAME, 10, 40, 60, 30, 101);
    EXPECT_EQ(SendMessage(label, WM_GETDLGCODE, 0, 0), DLGC_STATIC);
    SetFocus(parent);
    click(label, 5, 5);
    click(frame, 5, 5);
    play();
    EXPECT_EQ(GetFocus(), parent);
    EXPECT_TRUE(Log().empty());
    // New text repaints.
    std::vector<std::uint32_t> before = pixels(label);
    SendMessage(label, WM_SETTEXT, 0, PointerParam("Other"));
    play();
    EXPECT_NE(pixels(label), before);
}

TEST_F(Static, BlackFrameLeavesItsInsideAlone) {
    HWND frame = control("static", "", SS_BLACKFRAME, 10, 40, 60, 30, 101);
    play();
    // What the parent drew inside stays; the frame's edge is drawn.
    HDC hdc = GetDC(parent);
    RECT inside{20, 50, 60, 60};
    FillRect(hdc, &inside, GetStockObject(BLACK_BRUSH));
    ReleaseDC(parent, hdc);
    std::vector<std::uint32_t> drawn = pixels(frame);
    InvalidateRect(frame, nullptr, TRUE);
    play();
    EXPECT_EQ(pixels(frame), drawn);
    EXPECT_EQ(drawn.front(), 0u);  // the frame's corner
}

TEST_F(Static, IconTakesTheIconSize) {
    std::vector<std::uint32_t> red(32 * 32, 0xFFFF0000u);
    win16::AddIconResource("lull_icon", 32, 32, red.data());
    HWND icon = control("static", "lull_icon", SS_ICON, 10, 10, 8, 8, 102);
    win16::Window* w = win16::FindWindow(icon);
    // A program icon is 32 x 32 at scale 1, whatever size the template asked.
    EXPECT_EQ(w->width, 32);
    EXPECT_EQ(w->height, 32);
    play();
    std::vector<std::uint32_t> p = pixels(icon);
    EXPECT_EQ(p[p.size() / 2], 0xFF0000u);
}

}  // namespace
