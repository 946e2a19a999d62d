// The edit field: typing and editing keys, the selection by Shift, by mouse
// and by EM_SETSEL, EN_CHANGE at every change, refusing what does not fit or
// passes the limit, WM_GETTEXT's truncation, the text kept out of the window's
// title, the caret reported to GetCaretPos, and a password field's stars
// drawn apart so that they can be counted.
#include "tests/win16/controls_fixture.h"
#include "win16/gdi/gdi_internal.h"
#include "win16/metrics.h"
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
        // The password dialogs' field, 45 dialog units: 16 cells of the '*' fill its 84-pixel text box.
        {"a password field takes as many as its stars fit", WS_BORDER | ES_PASSWORD, 90, 0, {"=abcdefghijklmnopq"},
         "abcdefghijklmnop", {16, 16}, 16, 1},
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

// The columns of `hwnd`'s text line (one line high, centred inside its frame)
// that hold a pixel of `ink` (and one of `ground`, when given), as runs: each
// run's width, left to right.
std::vector<int> InkRuns(HWND parent, HWND hwnd, std::uint32_t ink, std::int64_t ground = -1) {
    win16::Window* w = win16::FindWindow(hwnd);
    win16::Surface* s = win16::WindowSurface(parent);
    cairo_surface_flush(s->image());
    const unsigned char* data = cairo_image_surface_get_data(s->image());
    int stride = cairo_image_surface_get_stride(s->image());
    int border = win16::metrics::Border();
    std::vector<int> runs;
    bool inRun = false;
    for (int x = w->x + border; x < w->x + w->width - border; ++x) {
        bool hasInk = false;
        bool hasGround = ground < 0;
        int top = w->y + (w->height - win16::gdi::LineHeight()) / 2;
        for (int y = top; y < top + win16::gdi::LineHeight(); ++y) {
            std::uint32_t pixel = reinterpret_cast<const std::uint32_t*>(data + y * stride)[x] & 0xFFFFFF;
            hasInk = hasInk || pixel == ink;
            hasGround = hasGround || pixel == ground;
        }
        bool inked = hasInk && hasGround;
        if (inked && !inRun) {
            runs.push_back(0);
        }
        if (inked) {
            ++runs.back();
        }
        inRun = inked;
    }
    return runs;
}

// A password field's stars can be counted at every scale: one run of ink a
// character, each as wide as the others, with blank columns between them;
// the selected ones too, in the highlight's text colour.
TEST(PasswordEcho, OneSeparateStarACharacterAtEveryScale) {
    for (int scale : {1, 2, 3}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        win16::backend::HeadlessBackend desktop(640 * scale, 480 * scale, true, scale);
        win16::StartLayer(desktop);
        WNDCLASS wc{};
        wc.lpfnWndProc = ParentProc;
        wc.hbrBackground = GetStockObject(WHITE_BRUSH);
        wc.lpszClassName = "Parent";
        ASSERT_TRUE(RegisterClass(&wc));
        HWND parent = CreateWindow("Parent", "", WS_POPUP, 0, 0, 400 * scale, 300 * scale, 0, 0, 0, nullptr);
        ShowWindow(parent, SW_SHOWNORMAL);
        // The password dialogs' field: 45 dialog units, 90 pixels at scale 1.
        HWND field = win16::CreateWindowInternal("edit", "", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_PASSWORD,
                                                 10 * scale, 10 * scale, 90 * scale, 24 * scale, parent,
                                                 static_cast<HMENU>(ID), 0);
        SendMessage(field, WM_SETTEXT, 0, PointerParam("abcdefghijklmnop"));
        UpdateWindow(field);
        std::vector<int> runs = InkRuns(parent, field, 0x000000);
        ASSERT_EQ(runs.size(), 16u);
        for (int run : runs) {
            EXPECT_EQ(run, runs[0]);
        }
        // 16 cells of the '*' (5 pixels a scale) fill the field's 84-pixel text box.
        EXPECT_EQ(runs[0], 4 * scale);
        SetFocus(field);
        SendMessage(field, EM_SETSEL, 0, MAKELONG(2, 7));
        UpdateWindow(parent);
        UpdateWindow(field);
        EXPECT_EQ(InkRuns(parent, field, 0xFFFFFF, 0x000080).size(), 5u);
        win16::StopLayer();
    }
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
