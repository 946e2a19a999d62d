// Frames of every pattern on the headless desktop: the first frame after a
// start, the trail each ring leaves, the pixels on the screen against a
// replay of the figures that should be there, the pens of low screens, and
// None.
#include <cstdlib>
#include <functional>

#include "tests/patterns/pattern_fixture.h"

namespace {

using pattern_test::Call;
using pattern_test::PatternTest;
using pattern_test::Replay;

// Checks the calls and pixels of pattern frames against expectations worked out here. The helpers
// write GDI calls in the very form of the trace, and ExpectedFirstFrame joins them into a whole
// frame by repeating the program's random draws from the same seed. For later frames Split
// separates what is drawn from what is erased, so that an erased figure can be matched with the
// frame that drew it. The pixel test replays the last frames on an empty surface and compares that
// with the screen. Calls are compared as text, so their order and spacing count.
std::string Text(const std::vector<Call>& calls) {
    std::string out;
    for (const Call& c : calls) {
        out += c.text + "\n";
    }
    return out;
}

// Puts a comma before the first value too, since something always precedes it: {3, 4} gives ", 3,
// 4".
std::string Join(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) {
        out += ", " + std::to_string(v);
    }
    return out;
}

std::string CallText(const char* name, std::initializer_list<int> values) {
    return std::string(name) + "(hdc" + Join(values) + ")";
}

// The figure calls of a two-corner slot, as the patterns define them.
std::vector<std::string> CornerFigure(PatternKind kind, int x1, int y1, int x2, int y2) {
    // True when the second corner lies right and below or left and above the first. Corners (10,
    // 20) and (50, 60) give sy 20 and ey 60; (10, 60) and (50, 20) are swapped to the same 20 and
    // 60. GDI draws arcs counterclockwise, so the arc runs along the side at x1 in both cases;
    // without the swap the second would cover the rest of the ellipse.
    const bool same = (x2 > x1 && y2 > y1) || (x2 < x1 && y2 < y1);
    const int sy = same ? y1 : y2;
    const int ey = same ? y2 : y1;
    switch (kind) {
    case PATTERN_LINES:
        return {CallText("MoveTo", {x1, y1}), CallText("LineTo", {x2, y2})};
    case PATTERN_BUTTERFLY:
        return {CallText("MoveTo", {x1, y1}), CallText("LineTo", {x2, y2}), CallText("MoveTo", {x2, y1}),
                CallText("LineTo", {x1, y2})};
    case PATTERN_CIRCLES:
        return {CallText("Ellipse", {x1, y1, x2, y2})};
    case PATTERN_SQUARES:
        return {CallText("Rectangle", {x1, y1, x2, y2})};
    case PATTERN_CHORD:
        // The end of the chord is always aimed at the fixed point (0, 10000), even in a cleared
        // slot, which the trail test has to allow for.
        return {CallText("Chord", {x1, y1, x2, y2, x1, y1, 0, 10000})};
    case PATTERN_ARC:
        return {CallText("Arc", {x1, y1, x2, y2, x1, sy, x1, ey})};
    case PATTERN_PIE:
        return {CallText("Pie", {x1, y1, x2, y2, x1, sy, x1, ey})};
    default:
        return {};
    }
}

std::vector<std::string> PolylineFigure(const std::vector<int>& xs, const std::vector<int>& ys) {
    std::string text = "Polyline(hdc";
    // Runs one step past the last vertex and wraps around, which repeats the first one to close
    // the outline: 3 vertices give 4 points and a count of 4.
    for (std::size_t i = 0; i <= xs.size(); ++i) {
        text += Join({xs[i % xs.size()], ys[i % ys.size()]});
    }
    return {text + ", " + std::to_string(xs.size() + 1) + ")"};
}

// Two rectangles, then four lines that join their like corners in the order left top, right
// bottom, right top, left bottom.
std::vector<std::string> CubeFigure(int fl, int ft, int fr, int fb, int bl, int bt, int br, int bb) {
    return {CallText("Rectangle", {fl, ft, fr, fb}), CallText("Rectangle", {bl, bt, br, bb}),
            CallText("MoveTo", {fl, ft}),           CallText("LineTo", {bl, bt}),
            CallText("MoveTo", {fr, fb}),           CallText("LineTo", {br, bb}),
            CallText("MoveTo", {fr, ft}),           CallText("LineTo", {br, bt}),
            CallText("MoveTo", {fl, fb}),           CallText("LineTo", {bl, bb})};
}

// Pens as the trace names them: the width, then the colour with blue in the high byte and red in
// the low one, so 0x008080 is equal parts of green and red.
const char* const MAGENTA = "pen(20, 0xE600E6)";
const char* const OLIVE = "pen(20, 0x008080)";
const char* const GREEN = "pen(20, 0x00FF00)";
// As wide as the drawing pens, so the same figure drawn again in black covers the old one. Split
// finds the start of the erasing by this text.
const char* const ERASER = "pen(20, 0x000000)";

// The first frame of a start with the tick count at `clock`: the figure at
// the random start positions in the start pen, then the cleared entry after
// it in black.
std::string ExpectedFirstFrame(PatternKind kind, std::uint32_t clock, int width, int height) {
    // Only the low 16 bits seed the generator: a clock of 0x12345 seeds 0x2345. The draws below
    // must keep the program's number and order, or every later value shifts.
    std::srand(clock & 0xFFFF);
    // Gives 1 to 10000, so a start coordinate is never the 0 of a cleared entry.
    auto next = [] { return std::rand() % 10000 + 1; };
    std::vector<std::string> calls = {"SetMapMode(hdc, 8)", "SetWindowExt(hdc, 10000, 10000)",
                                      CallText("SetViewportExt", {width, height})};
    const char* startPen = MAGENTA;
    std::vector<std::string> figure;
    std::vector<std::string> erased;
    // hollow stands for the empty brush and transparent background that are selected before the
    // figure, restore for selecting the start pen again after the erasing.
    bool hollow = true;
    bool restore = false;
    if (kind == PATTERN_TRIANGLES || kind == PATTERN_DRAGON) {
        const int vertices = kind == PATTERN_TRIANGLES ? 3 : 5;
        std::vector<int> xs(vertices), ys(vertices);
        // All x values are drawn before the first y.
        for (int& x : xs) {
            x = next();
        }
        for (int& y : ys) {
            y = next();
        }
        figure = PolylineFigure(xs, ys);
        erased = PolylineFigure(std::vector<int>(vertices, 0), std::vector<int>(vertices, 0));
        startPen = kind == PATTERN_TRIANGLES ? OLIVE : GREEN;
        hollow = false;
        restore = true;
    } else if (kind == PATTERN_CUBE) {
        // Declarators are evaluated from left to right, which fixes the order of the four draws.
        // Both squares have sides of 2500 and stay inside the 10000 units: the first reaches at
        // most 5500, the second at most 9500.
        const int a = std::rand() % 3000, b = std::rand() % 3000, c = std::rand() % 2001, d = std::rand() % 2001;
        figure = CubeFigure(a + 1, b + 1, a + 2501, b + 2501, c + 5000, d + 5000, c + 7500, d + 7500);
        erased = CubeFigure(0, 0, 0, 0, 0, 0, 0, 0);
        startPen = OLIVE;
    } else {
        // Both x values come before both y values, unlike the order in which the figure takes
        // them.
        const int x1 = next(), x2 = next(), y1 = next(), y2 = next();
        figure = CornerFigure(kind, x1, y1, x2, y2);
        erased = CornerFigure(kind, 0, 0, 0, 0);
    }
    calls.push_back(std::string("SelectObject(hdc, ") + startPen + ")");
    if (hollow) {
        calls.insert(calls.end(), {"GetStockObject(5)", "SelectObject(hdc, NULL_BRUSH)", "SetBkMode(hdc, 1)"});
    }
    calls.insert(calls.end(), figure.begin(), figure.end());
    calls.push_back(std::string("SelectObject(hdc, ") + ERASER + ")");
    calls.insert(calls.end(), erased.begin(), erased.end());
    if (restore) {
        calls.push_back(std::string("SelectObject(hdc, ") + startPen + ")");
    }
    std::string out;
    for (const std::string& c : calls) {
        out += c + "\n";
    }
    return out;
}

TEST_F(PatternTest, FirstFrameDrawsTheStartInTheStartPenAndErasesTheClearedEntry) {
    const struct {
        PatternKind kind;
        std::uint32_t clock;  // some with bit 15 set: the seed is not sign-extended
    } cases[] = {
        {PATTERN_LINES, 0x12345},        {PATTERN_BUTTERFLY, 0x8001},  {PATTERN_CIRCLES, 77},
        {PATTERN_SQUARES, 0xFFFFFFFF},   {PATTERN_CHORD, 4242},        {PATTERN_ARC, 1},
        {PATTERN_ARC, 2},                {PATTERN_PIE, 0x7FFF0000},    {PATTERN_PIE, 5},
        {PATTERN_TRIANGLES, 0xABCD},     {PATTERN_DRAGON, 0x1F00FF},   {PATTERN_CUBE, 0xC0DE},
    };
    // One screen serves all cases, since each startPattern clears the ring and the drawn pixels
    // play no part in the comparison of calls.
    start(640, 480);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << PATTERN_NAMES[c.kind] << " at " << c.clock);
        startPattern(c.kind, c.clock);
        EXPECT_EQ(Text(frame()), ExpectedFirstFrame(c.kind, c.clock, 640, 480));
    }
}

struct Family {
    PatternKind kind;
    // Entries in the ring, one of which is always the erased one: 30 entries keep 29 figures
    // visible, the cube's 2 keep one.
    int ringFigures;
};
const Family FAMILIES[] = {
    {PATTERN_ARC, 30},     {PATTERN_BUTTERFLY, 30}, {PATTERN_CHORD, 30},  {PATTERN_CIRCLES, 30},
    {PATTERN_CUBE, 2},     {PATTERN_DRAGON, 20},    {PATTERN_LINES, 30},  {PATTERN_PIE, 30},
    {PATTERN_SQUARES, 30}, {PATTERN_TRIANGLES, 20},
};

// A frame's figure calls, split at the selection of the eraser.
struct FrameParts {
    std::vector<std::string> drawn;
    std::vector<std::string> erased;
};

FrameParts Split(const std::vector<Call>& calls) {
    FrameParts parts;
    bool erasing = false;
    for (const Call& c : calls) {
        if (c.name == "SelectObject") {
            // Once the eraser has been selected this stays true, so the start pen that some
            // patterns select again at the end of a frame does not turn erased figures into drawn
            // ones.
            erasing = erasing || c.args.at(1) == ERASER;
            continue;
        }
        // Setup calls are no part of a figure and would spoil the match between a drawn figure and
        // its later erasure.
        if (c.name == "GetStockObject" || c.name == "SetBkMode" || c.name == "SetMapMode" ||
            c.name == "SetWindowExt" || c.name == "SetViewportExt") {
            continue;
        }
        (erasing ? parts.erased : parts.drawn).push_back(c.text);
    }
    return parts;
}

// Each frame erases the figure drawn ring - 1 frames before (an empty entry
// until the ring is full), so ring - 1 figures stay on the screen.
TEST_F(PatternTest, EachFrameErasesTheFigureDrawnRingMinusOneFramesBefore) {
    start(320, 240);
    for (const Family& f : FAMILIES) {
        SCOPED_TRACE(PATTERN_NAMES[f.kind]);
        startPattern(f.kind, 1000 + f.kind);
        // Long enough for the ring to wrap round twice: 63 frames for a ring of 30.
        const int frames = 2 * f.ringFigures + 3;
        std::vector<FrameParts> parts;
        for (int k = 0; k < frames; ++k) {
            parts.push_back(Split(frame()));
            ASSERT_FALSE(parts.back().drawn.empty());
            const int left = f.ringFigures - 1;
            // With 30 entries, frame 29 is the first to erase a real figure, that of frame 0;
            // frames 0 to 28 erase cleared entries.
            if (k >= left) {
                EXPECT_EQ(parts[k].erased, parts[k - left].drawn) << "frame " << k;
            } else {
                // An entry the start cleared: nothing but zeros, and the
                // chord's fixed radial point.
                for (const std::string& call : parts[k].erased) {
                    const Call c = pattern_test::ParseCall(call);
                    for (std::size_t i = 1; i < c.args.size(); ++i) {
                        // Counting the device context as 0, arguments 7 and 8 of a chord are its
                        // fixed end point.
                        const bool chordPoint = c.name == "Chord" && i >= 7;
                        // The last argument of a polyline is its number of points, which is not
                        // zero even when all the points are.
                        const bool count = c.name == "Polyline" && i + 1 == c.args.size();
                        if (!chordPoint && !count) {
                            EXPECT_EQ(c.args[i], "0") << call << " in frame " << k;
                        }
                    }
                }
            }
        }
    }
}

// After many frames the screen holds exactly what the last ring - 1 frames
// draw and erase on a black screen: every older figure has gone without a
// trace, and newer ones keep the gaps that later erases cut into them.
TEST_F(PatternTest, ScreenHoldsOnlyTheFiguresOfTheTrail) {
    for (const Family& f : FAMILIES) {
        SCOPED_TRACE(PATTERN_NAMES[f.kind]);
        // A new layer for each pattern, so no figure of the one before is left on the screen.
        start(800, 600);  // pens two pixels wide
        startPattern(f.kind, 4321 * f.kind);
        const int frames = 3 * f.ringFigures + 7;
        std::vector<std::vector<Call>> calls;
        for (int k = 0; k < frames; ++k) {
            calls.push_back(frame());
        }
        Replay replay(800, 600);
        // For a ring of 30 this replays frames 68 to 96 of 97. Their erasures are played as well,
        // because a black figure also cuts into newer ones that it crosses.
        for (int k = frames - (f.ringFigures - 1); k < frames; ++k) {
            replay.play(calls[k]);
        }
        EXPECT_EQ(pattern_test::ComparePixels(screen(), replay.surface(), PATTERN_NAMES[f.kind]), 0);
    }
}

TEST_F(PatternTest, RestartClearsTheRing) {
    start(320, 240);
    startPattern(PATTERN_LINES, 10);
    // More frames than the ring has entries, so each entry holds a real figure before the restart.
    for (int k = 0; k < 40; ++k) {
        frame();
    }
    startPattern(PATTERN_LINES, 20);
    // The 29 frames that meet only cleared entries; the next one would erase the first figure
    // drawn since the restart.
    for (int k = 0; k < 29; ++k) {
        const FrameParts parts = Split(frame());
        EXPECT_EQ(parts.erased, (std::vector<std::string>{"MoveTo(hdc, 0, 0)", "LineTo(hdc, 0, 0)"})) << k;
    }
}

TEST_F(PatternTest, ScreensBelow350LinesGetTenWhitePens) {
    // 349 and 350 lie on either side of the limit, the other two well away from it.
    const struct {
        int height;
        bool colours;
    } cases[] = {{349, false}, {350, true}, {200, false}, {1080, true}};
    // In the same order as the colours below, as one index serves both lists.
    const PenRef drawing[] = {&PenSet::redPen,   &PenSet::greenPen, &PenSet::bluePen,    &PenSet::whitePen,
                              &PenSet::yellowPen, &PenSet::magentaPen, &PenSet::cyanPen, &PenSet::tealPen,
                              &PenSet::olivePen, &PenSet::greyPen};
    const char* const colours[] = {"0x0000FF", "0x00FF00", "0xFF0000", "0xFFFFFF", "0x00E6E6",
                                   "0xE600E6", "0xE6E600", "0xB4B400", "0x008080", "0x808080"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        start(320, c.height);
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(win16::gdi::DescribeObject(penSet.*drawing[i]),
                      std::string("pen(20, ") + (c.colours ? colours[i] : "0xFFFFFF") + ")");
        }
        // The eraser stays black at any height, or erasing would leave white figures behind.
        EXPECT_EQ(win16::gdi::DescribeObject(penSet.eraserPen), ERASER);
    }
}

TEST_F(PatternTest, NoneSetsUpTheSurfaceAndDrawsNothing) {
    start(320, 240);
    saverSettings.pattern = PATTERN_NONE;
    backend_->setClock(500);
    StartPattern();
    EXPECT_EQ(Text(takeCalls()), "");  // not even the clock for a seed
    // Discards the areas marked so far, such as those from showing the window, so that the check
    // after the frame sees only what that frame touched.
    screen().takeDirty();
    EXPECT_EQ(Text(frame()), "SetMapMode(hdc, 8)\nSetWindowExt(hdc, 10000, 10000)\nSetViewportExt(hdc, 320, 240)\n");
    EXPECT_FALSE(screen().anyDirty());
}

}  // namespace
