// The edit field: typing and editing keys, the selection by Shift, by mouse
// and by EM_SETSEL, EN_CHANGE at every change, refusing what does not fit or
// passes the limit, WM_GETTEXT's truncation, the text kept out of the window's
// title, the caret reported to GetCaretPos, and a password field drawn
// exactly as a plain field holding as many stars.
#include "tests/win16/controls_fixture.h"
#include "win16/controls/text_buffer.h"

namespace {

using namespace controls_test;

constexpr int ID = 150;
const std::string CHANGE = "command 150 768";

class Edit : public ControlTest {
protected:
    HWND field(DWORD style = WS_BORDER, int width = 200, const char* initial = "", int y = 10) {
        return control("edit", initial, style, 10, y, width, 24, ID);
    }
    // "=text" types the text; anything else names a key.
    void input(const std::vector<std::string>& steps) {
        for (const std::string& step : steps) {
            if (!step.empty() && step[0] == '=') {
                type(step.substr(1));
            } else {
                key(step);
            }
        }
        play();
    }
    std::pair<int, int> selection(HWND h) {
        auto sel = static_cast<DWORD>(SendMessage(h, EM_GETSEL, 0, 0));
        return {LOWORD(sel), HIWORD(sel)};
    }
};

struct EditCase {
    const char* name;
    DWORD style;
    int width;
    int limit;  // 0: the default
    std::vector<std::string> input;
    std::string text;
    std::pair<int, int> selection;
    int changes;
    int beeps;
};

TEST_F(Edit, KeysAndTyping) {
    const std::vector<EditCase> cases = {
        {"typing appends", WS_BORDER, 200, 0, {"=abc"}, "abc", {3, 3}, 3, 0},
        {"backspace removes before the caret", WS_BORDER, 200, 0, {"=abc", "Left", "Back"}, "ac", {1, 1}, 4, 0},
        {"backspace at the start does nothing", WS_BORDER, 200, 0, {"=ab", "Home", "Back"}, "ab", {0, 0}, 2, 0},
        {"home and delete remove the first", WS_BORDER, 200, 0, {"=abc", "Home", "Delete"}, "bc", {0, 0}, 4, 0},
        {"delete at the end does nothing", WS_BORDER, 200, 0, {"=abc", "Delete"}, "abc", {3, 3}, 3, 0},
        {"typing inserts at the caret", WS_BORDER, 200, 0, {"=abc", "Left", "=x"}, "abxc", {3, 3}, 4, 0},
        {"end goes back to the end", WS_BORDER, 200, 0, {"=ab", "Home", "End", "=c"}, "abc", {3, 3}, 3, 0},
        {"shift and arrows select", WS_BORDER, 200, 0, {"=abcd", "Shift+Left", "Shift+Left"}, "abcd", {2, 4}, 4, 0},
        {"a typed character replaces the selection", WS_BORDER, 200, 0, {"=abcd", "Shift+Left", "Shift+Left", "=x"},
         "abx", {3, 3}, 5, 0},
        {"shift and home select to the start", WS_BORDER, 200, 0, {"=abc", "Left", "Shift+Home"}, "abc", {0, 2}, 3, 0},
        {"backspace removes the selection", WS_BORDER, 200, 0, {"=abc", "Shift+Home", "Back"}, "", {0, 0}, 4, 0},
        {"delete removes the selection", WS_BORDER, 200, 0, {"=abc", "Home", "Shift+Right", "Delete"}, "bc", {0, 0}, 4,
         0},
        {"an arrow without shift drops the selection", WS_BORDER, 200, 0, {"=abc", "Shift+Home", "Right"}, "abc", {3, 3},
         3, 0},
        {"the limit refuses with a beep", WS_BORDER, 200, 3, {"=abcd"}, "abc", {3, 3}, 3, 1},
        {"the limit counts the selection out", WS_BORDER, 200, 3, {"=abc", "Shift+Left", "=x"}, "abx", {3, 3}, 4, 0},
        // The settings dialog's minutes field: 14 dialog units wide, it takes "100" and no fourth digit.
        {"a narrow field refuses what would not fit", WS_BORDER, 28, 0, {"=1000"}, "100", {3, 3}, 3, 1},
        {"a narrow scrolling field takes it all", WS_BORDER | ES_AUTOHSCROLL, 36, 0, {"=12345678"}, "12345678", {8, 8},
         8, 0},
        {"a password field holds the text typed", WS_BORDER | ES_PASSWORD, 200, 0, {"=abcd", "Back"}, "abc", {3, 3}, 5,
         0},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        HWND h = field(c.style, c.width);
        if (c.limit != 0) {
            SendMessage(h, EM_LIMITTEXT, static_cast<WPARAM>(c.limit), 0);
        }
        SetFocus(h);
        int beepsBefore = desktop.beeps();
        input(c.input);
        EXPECT_EQ(text(h), c.text);
        EXPECT_EQ(selection(h), c.selection);
        EXPECT_EQ(heard(CHANGE), c.changes);
        EXPECT_EQ(desktop.beeps() - beepsBefore, c.beeps);
        EXPECT_EQ(win16::FindWindow(h)->title, "");
        DestroyWindow(h);
        Log().clear();
    }
}

TEST_F(Edit, TextMessagesKeepTheTextOutOfTheTitle) {
    HWND h = field(WS_BORDER, 200, "first");
    EXPECT_EQ(win16::FindWindow(h)->title, "");
    EXPECT_EQ(SendMessage(h, WM_GETTEXTLENGTH, 0, 0), 5);
    SendMessage(h, WM_SETTEXT, 0, PointerParam("secret"));
    EXPECT_EQ(win16::FindWindow(h)->title, "");
    EXPECT_EQ(heard(CHANGE), 1);  // WM_SETTEXT is a change too
    char small[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(SendMessage(h, WM_GETTEXT, sizeof small, PointerParam(small)), 3);
    EXPECT_STREQ(small, "sec");
    EXPECT_EQ(SendMessage(h, WM_GETTEXT, 0, PointerParam(small)), 0);
    EXPECT_EQ(selection(h), (std::pair<int, int>{0, 0}));
    SendMessage(h, WM_SETTEXT, 0, PointerParam(""));
    EXPECT_EQ(SendMessage(h, WM_GETTEXTLENGTH, 0, 0), 0);
}

TEST_F(Edit, SelectionBySetSelAndByMouse) {
    HWND h = field();
    SendMessage(h, WM_SETTEXT, 0, PointerParam("hello"));
    // The dialog manager's Tab: the whole text, then typing replaces it.
    SetFocus(h);
    SendMessage(h, EM_SETSEL, 0, MAKELONG(0, 0xFFFF));
    EXPECT_EQ(selection(h), (std::pair<int, int>{0, 5}));
    input({"=x"});
    EXPECT_EQ(text(h), "x");
    SendMessage(h, WM_SETTEXT, 0, PointerParam("hello"));
    SendMessage(h, EM_SETSEL, 0, MAKELONG(1, 3));
    EXPECT_EQ(selection(h), (std::pair<int, int>{1, 3}));
    SendMessage(h, EM_SETSEL, 0, MAKELONG(0xFFFF, 0));
    EXPECT_EQ(selection(h).first, selection(h).second);

    // A press left of the text puts the caret at the start; dragging past
    // the end selects everything, the capture following the pointer out.
    SetFocus(parent);
    press(h, 1, 12);
    play();
    EXPECT_EQ(selection(h), (std::pair<int, int>{0, 0}));
    EXPECT_EQ(GetCapture(), h);
    moveTo(h, 300, 12);
    release(h, 300, 12);
    play();
    EXPECT_EQ(GetFocus(), h);
    EXPECT_EQ(selection(h), (std::pair<int, int>{0, 5}));
    EXPECT_EQ(GetCapture(), 0);
}

TEST_F(Edit, CaretMovesWithTypingAndIsDrawnOnlyWithTheFocus) {
    HWND h = field();
    HWND other = field(WS_BORDER, 200, "", 50);
    play();
    std::vector<std::uint32_t> unfocused = pixels(h);
    SetFocus(h);
    play();
    EXPECT_NE(pixels(h), unfocused);  // the caret line
    std::vector<int> xs;
    for (const char* c : {"a", "b", "c"}) {
        input({std::string("=") + c});
        POINT p;
        GetCaretPos(&p);
        xs.push_back(p.x);
    }
    EXPECT_LT(xs[0], xs[1]);
    EXPECT_LT(xs[1], xs[2]);
    input({"Home"});
    POINT home;
    GetCaretPos(&home);
    EXPECT_LT(home.x, xs[0]);
    SendMessage(h, WM_SETTEXT, 0, PointerParam(""));
    SetFocus(other);
    play();
    EXPECT_EQ(pixels(h), unfocused);
}

// "abcd" in a password field draws exactly as "****" in a plain one: with
// and without the focus, with the caret and with a selection.
TEST_F(Edit, PasswordFieldDrawsAsStars) {
    HWND masked = field(WS_BORDER | ES_PASSWORD);
    HWND plain = field(WS_BORDER, 200, "", 50);
    SetFocus(masked);
    input({"=abcd"});
    SendMessage(plain, WM_SETTEXT, 0, PointerParam("****"));
    SetFocus(parent);
    play();
    EXPECT_EQ(pixels(masked), pixels(plain)) << "without the focus";
    for (LPARAM sel : {MAKELONG(4, 4), MAKELONG(1, 3)}) {
        SetFocus(masked);
        SendMessage(masked, EM_SETSEL, 0, sel);
        play();
        std::vector<std::uint32_t> a = pixels(masked);
        SetFocus(plain);
        SendMessage(plain, EM_SETSEL, 0, sel);
        play();
        EXPECT_EQ(a, pixels(plain)) << "with the focus, selection " << LOWORD(sel) << "-" << HIWORD(sel);
    }
    EXPECT_EQ(text(masked), "abcd");
}

// The field's bytes: what leaves the text is wiped where it lay.
TEST(EditBuffer, WipesWhatLeavesTheText) {
    win16::controls::TextBuffer buffer;
    buffer.replace(0, 0, "secret", 6);
    const char* block = buffer.data();
    buffer.replace(1, 3, "", 0);  // "set"
    EXPECT_EQ(std::string(block, 3), "set");
    EXPECT_EQ(std::string(block + 3, 3), std::string(3, '\0'));
    buffer.replace(0, 3, "", 0);
    EXPECT_EQ(std::string(block, 6), std::string(6, '\0'));
    EXPECT_EQ(buffer.size(), 0);
}

}  // namespace
