// The scroll bar: its arrows tell the parent SB_LINEUP (upper) and
// SB_LINEDOWN (lower), again and again while held over them, then
// SB_ENDSCROLL; the thumb drags with SB_THUMBTRACK and SB_THUMBPOSITION; the
// bar never moves itself, and SetScrollPos keeps to the range.
#include <cstdio>

#include "tests/win16/controls_fixture.h"
#include "win16/metrics.h"

namespace {

using namespace controls_test;

constexpr int ID = 350;

class ScrollBar : public ControlTest {
protected:
    // The settings dialog's spinner: 9 x 15 dialog units, two arrows and no thumb.
    HWND spinner() { return control("scrollbar", "", SBS_VERT, 118, 100, 18, 30, ID); }
};

struct ArrowCase {
    const char* name;
    int y;                            // where the press goes
    std::vector<std::pair<int, int>> moves;  // (ms after the press, y) while held
    int holdMs;
    std::vector<std::string> heard;
};

TEST_F(ScrollBar, ArrowsReportAndRepeatWhileHeld) {
    const std::string up = "vscroll 0 0";
    const std::string down = "vscroll 1 0";
    const std::string end = "vscroll 8 0";
    const std::vector<ArrowCase> cases = {
        {"a click on the upper arrow", 5, {}, 20, {up, end}},
        {"a click on the lower arrow", 25, {}, 20, {down, end}},
        {"no repeat before 400 ms", 5, {}, 390, {up, end}},
        {"held: again at 400 ms, then every 50", 5, {}, 520, {up, up, up, up, end}},
        {"no repeat while the pointer is off the arrow", 5, {{100, 25}}, 600, {up, end}},
        {"the repeat goes on when it comes back", 5, {{100, 25}, {440, 5}}, 520, {up, up, up, end}},
    };
    for (const ArrowCase& c : cases) {
        SCOPED_TRACE(c.name);
        HWND bar = spinner();
        SetScrollRange(bar, SB_CTL, 1, 100, TRUE);
        SetScrollPos(bar, SB_CTL, 50, TRUE);
        press(bar, 9, c.y);
        std::uint32_t pressedAt = at - 10;
        for (auto [ms, y] : c.moves) {
            at = pressedAt + static_cast<std::uint32_t>(ms);
            moveTo(bar, 9, y);
        }
        at = pressedAt + static_cast<std::uint32_t>(c.holdMs);
        mouse(EventKind::ButtonUp, bar, 9, c.moves.empty() ? c.y : c.moves.back().second);
        play();
        EXPECT_EQ(heardList(), c.heard);
        for (const Heard& h : Log()) {
            EXPECT_EQ(h.from, bar);
        }
        EXPECT_EQ(GetScrollPos(bar, SB_CTL), 50);  // the parent moves the bar, never the bar itself
        EXPECT_EQ(GetCapture(), 0);
        DestroyWindow(bar);
        Log().clear();
    }
}

TEST_F(ScrollBar, ThumbDragsThroughTheRange) {
    HWND bar = control("scrollbar", "", SBS_VERT, 10, 10, 18, 120, ID);
    SetScrollRange(bar, SB_CTL, 0, 10, TRUE);
    SetScrollPos(bar, SB_CTL, 0, TRUE);
    int arrow = win16::metrics::ScrollArrowSize();
    press(bar, 9, arrow + 2);  // on the thumb at the top of the track
    for (int y = arrow + 10; y <= 120; y += 10) {
        moveTo(bar, 9, y);
    }
    release(bar, 9, 200);  // past the end: the thumb stops at the bottom
    play();
    std::vector<std::string> list = heardList();
    ASSERT_GE(list.size(), 3u);
    EXPECT_EQ(list[list.size() - 2], "vscroll 4 10");
    EXPECT_EQ(list.back(), "vscroll 8 0");
    int last = 0;
    for (std::size_t i = 0; i + 2 < list.size(); ++i) {
        int pos = 0;
        ASSERT_EQ(std::sscanf(list[i].c_str(), "vscroll 5 %d", &pos), 1) << list[i];
        EXPECT_GT(pos, last);
        last = pos;
    }
    EXPECT_EQ(last, 10);
    EXPECT_EQ(GetScrollPos(bar, SB_CTL), 0);
}

TEST_F(ScrollBar, PositionKeepsToTheRange) {
    HWND bar = spinner();
    SetScrollRange(bar, SB_CTL, 1, 100, FALSE);
    struct Case {
        int set;
        int previous;
        int pos;
    };
    const std::vector<Case> cases = {{50, 1, 50}, {150, 50, 100}, {-5, 100, 1}, {1, 1, 1}, {100, 1, 100}};
    for (const Case& c : cases) {
        EXPECT_EQ(SetScrollPos(bar, SB_CTL, c.set, TRUE), c.previous) << c.set;
        EXPECT_EQ(GetScrollPos(bar, SB_CTL), c.pos) << c.set;
    }
    SetScrollRange(bar, SB_CTL, 1, 99, TRUE);  // a narrower range takes the position in
    EXPECT_EQ(GetScrollPos(bar, SB_CTL), 99);
    int minPos = 0;
    int maxPos = 0;
    GetScrollRange(bar, SB_CTL, &minPos, &maxPos);
    EXPECT_EQ(minPos, 1);
    EXPECT_EQ(maxPos, 99);
    EXPECT_EQ(SetScrollPos(parent, SB_CTL, 5, TRUE), 0);  // no scroll bar
}

}  // namespace
