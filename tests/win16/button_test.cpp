// The button class: a click is a press released inside (the pressed look
// only while the pointer is over it), Space pressed and released on the
// focused button, or the dialog manager's BM_CLICK_LAYER; an automatic check
// box toggles before BN_CLICKED, a plain one leaves its check to the parent.
#include <functional>

#include "tests/win16/controls_fixture.h"

namespace {

using namespace controls_test;

constexpr int ID = 129;
// The parent's log entry for a click: ParentProc writes the control's id from wParam, then the
// notification code from lParam's high word, and BN_CLICKED is 0.
const std::string CLICKED = "command 129 0";

class Button : public ControlTest {
protected:
    // At 88 by 24, the client points (5, 5) and (50, 20) used below lie on the button, while x =
    // 150 is past its right edge but still over the 400 wide parent.
    HWND button(DWORD style) { return control("button", "Protect", style, 10, 10, 88, 24, ID); }
};

struct ClickCase {
    const char* name;
    DWORD style;
    // Mouse and key helpers only queue events for play(); SetFocus and SendMessage called directly
    // here take effect at once, before any queued event.
    std::function<void(Button&, HWND)> input;
    UINT check;
    int clicks;
};

TEST_F(Button, Clicks) {
    const std::vector<ClickCase> cases = {
        {"a click ticks an automatic check box", BS_AUTOCHECKBOX, [](Button& t, HWND h) { t.click(h, 5, 5); }, 1, 1},
        {"a second click clears it", BS_AUTOCHECKBOX,
         [](Button& t, HWND h) {
             t.click(h, 5, 5);
             t.click(h, 50, 20);
         },
         0, 2},
        {"a release outside is no click", BS_AUTOCHECKBOX,
         [](Button& t, HWND h) {
             t.press(h, 5, 5);
             t.moveTo(h, 150, 5);
             t.release(h, 150, 5);
         },
         0, 0},
        {"leaving and coming back is a click", BS_AUTOCHECKBOX,
         [](Button& t, HWND h) {
             t.press(h, 5, 5);
             t.moveTo(h, 150, 5);
             // release() queues a move to its point before the button goes up, so the pointer is
             // back inside by then.
             t.release(h, 6, 6);
         },
         1, 1},
        {"space on the focused box", BS_AUTOCHECKBOX,
         [](Button& t, HWND h) {
             SetFocus(h);
             t.key("Space");
         },
         1, 1},
        {"space released elsewhere is no click", BS_AUTOCHECKBOX,
         [](Button& t, HWND h) {
             SetFocus(h);
             // key() would queue the down and the up at the same time, leaving no room between
             // them. Built by hand, with the down at 100 the focus moves at 105 and the up comes
             // at 110.
             InputEvent down;
             down.kind = EventKind::KeyDown;
             down.vk = VK_SPACE;
             t.schedule(down);
             t.desktop.scheduleAction(t.at + 5, [self = &t] { SetFocus(self->parent); });
             t.at += 10;
             InputEvent up = down;
             up.kind = EventKind::KeyUp;
             t.schedule(up);
         },
         0, 0},
        {"a plain check box leaves its check alone", BS_CHECKBOX, [](Button& t, HWND h) { t.click(h, 5, 5); }, 0, 1},
        {"a push button", BS_PUSHBUTTON, [](Button& t, HWND h) { t.click(h, 5, 5); }, 0, 1},
        {"space on a default push button", BS_DEFPUSHBUTTON,
         [](Button& t, HWND h) {
             SetFocus(h);
             t.key("Space");
         },
         0, 1},
        {"the dialog manager's click", BS_AUTOCHECKBOX,
         [](Button&, HWND h) { SendMessage(h, win16::controls::BM_CLICK_LAYER, 0, 0); }, 1, 1},
    };
    for (const ClickCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a new button, so no check or focus carries over from the row before; the
        // clock `at` runs on, which keeps later rows' events after earlier ones.
        HWND h = button(c.style);
        c.input(*this, h);
        play();
        EXPECT_EQ(SendMessage(h, BM_GETCHECK, 0, 0), c.check);
        EXPECT_EQ(heard(CLICKED), c.clicks);
        // Holds for the release outside too: the press must not leave the mouse captured.
        EXPECT_EQ(GetCapture(), 0);
        DestroyWindow(h);
        Log().clear();
    }
}

TEST_F(Button, PressedLookOnlyWhileThePointerIsOverIt) {
    HWND h = button(BS_PUSHBUTTON);
    // Starts with the focus elsewhere, so that the 8 in the first sample can only come from the
    // press.
    SetFocus(parent);
    std::vector<LRESULT> states;
    // Queued at `at` without advancing it, so a sample shares its time with the next pointer
    // event; the expected list relies on the state being read before that event takes effect.
    auto sample = [&] { desktop.scheduleAction(at, [&] { states.push_back(SendMessage(h, BM_GETSTATE, 0, 0)); }); };
    press(h, 5, 5);
    sample();
    moveTo(h, 150, 5);
    sample();
    moveTo(h, 5, 5);
    sample();
    release(h, 5, 5);
    sample();
    at += 10;
    play();
    // Pressed (4) with the focus (8) the press took; not pressed outside; up after the release.
    EXPECT_EQ(states, (std::vector<LRESULT>{12, 8, 12, 8}));
    std::vector<std::uint32_t> up = pixels(h);
    SendMessage(h, BM_SETSTATE, 1, 0);
    play();
    // pixels() reads the parent's surface, so play() has to let the button repaint first.
    EXPECT_NE(pixels(h), up);
    SendMessage(h, BM_SETSTATE, 0, 0);
    play();
    EXPECT_EQ(pixels(h), up);
}

TEST_F(Button, StyleAndDialogCodes) {
    HWND push = button(BS_PUSHBUTTON);
    HWND box = control("button", "Keep", BS_AUTOCHECKBOX, 10, 40, 88, 24, 130);
    EXPECT_EQ(SendMessage(push, WM_GETDLGCODE, 0, 0), DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON);
    EXPECT_EQ(SendMessage(box, WM_GETDLGCODE, 0, 0), DLGC_BUTTON);
    // The dialog manager moves the default look with the focus.
    play();
    std::vector<std::uint32_t> plain = pixels(push);
    SendMessage(push, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
    play();
    EXPECT_EQ(SendMessage(push, WM_GETDLGCODE, 0, 0), DLGC_BUTTON | DLGC_DEFPUSHBUTTON);
    EXPECT_NE(pixels(push), plain);
    SendMessage(push, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
    play();
    EXPECT_EQ(pixels(push), plain);
    // The check box's mark shows the check.
    std::vector<std::uint32_t> clear = pixels(box);
    // Reaches the box through the parent by its id, 130, so the two buttons need different ids.
    CheckDlgButton(parent, 130, 1);
    play();
    EXPECT_EQ(SendMessage(box, BM_GETCHECK, 0, 0), 1);
    EXPECT_NE(pixels(box), clear);
}

}  // namespace
