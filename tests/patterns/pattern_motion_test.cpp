// The motion step of each family against hand-computed cases: landing on a
// wall (equality counts), the clamp values, which pen wins when several
// coordinates hit in one frame, and the Cube's partner velocities.
#include <gtest/gtest.h>

#include <vector>

#include "patterns/engine.h"
#include "patterns/patterns.h"

namespace {

// Distinct stand-ins for the pens: MoveAndBounce only copies handles.
void FakePens() {
    penSet = {101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111};
}

struct Set {
    int index;
    int position;
    int velocity;
};

struct Case {
    const char* name;
    const Family* family;
    std::vector<Set> before;  // other coordinates rest at 5000 with velocity 0
    std::vector<Set> after;   // what the step leaves in them
    PenRef pen;               // the drawing pen afterwards; nullptr: unchanged
};

// Coordinate indices in each family's test order.
enum { X1, X2, Y1, Y2 };
enum { T_V1X, T_V2X, T_V3X, T_V1Y, T_V2Y, T_V3Y };
enum { D_V1X, D_V2X, D_V3X, D_V4X, D_V5X, D_V1Y, D_V2Y, D_V3Y, D_V4Y, D_V5Y };
enum { FL, FR, BL, BR, FT, FB, BT, BB };

const Case CASES[] = {
    {"two-corner: exactly 0 is the low wall", &TWO_CORNER_FAMILY, {{X1, 85, -85}}, {{X1, 1, 105}}, &PenSet::redPen},
    {"two-corner: exactly 10000 is the high wall", &TWO_CORNER_FAMILY, {{X1, 9875, 125}}, {{X1, 9999, -125}},
     &PenSet::cyanPen},
    {"two-corner: 1 and 9999 are inside", &TWO_CORNER_FAMILY, {{X2, 96, -95}, {Y2, 9929, 70}},
     {{X2, 1, -95}, {Y2, 9999, 70}}, nullptr},
    {"two-corner: beyond the wall clamps", &TWO_CORNER_FAMILY, {{X2, 30, -135}}, {{X2, 1, 95}}, &PenSet::bluePen},
    {"two-corner: x1 and y1 hit together, y1 wins", &TWO_CORNER_FAMILY, {{X1, 50, -85}, {Y1, 9990, 70}},
     {{X1, 1, 105}, {Y1, 9999, -70}}, &PenSet::magentaPen},
    {"two-corner: y1 and y2 leave the bottom wall at 70", &TWO_CORNER_FAMILY, {{Y1, 9950, 80}, {Y2, 9900, 120}},
     {{Y1, 9999, -70}, {Y2, 9999, -70}}, &PenSet::tealPen},
    {"triangles: 0 stays 0", &TRIANGLES_FAMILY, {{T_V1X, 125, -125}}, {{T_V1X, 0, 115}}, &PenSet::redPen},
    {"triangles: 10000 stays 10000", &TRIANGLES_FAMILY, {{T_V3Y, 9890, 110}}, {{T_V3Y, 10000, -110}},
     &PenSet::tealPen},
    {"triangles: a corner, y decides", &TRIANGLES_FAMILY, {{T_V2X, 50, -175}, {T_V2Y, 9900, 165}},
     {{T_V2X, 0, 125}, {T_V2Y, 10000, -80}}, &PenSet::olivePen},
    {"dragon: 0 becomes 1", &DRAGON_FAMILY, {{D_V4X, 145, -145}}, {{D_V4X, 1, 145}}, &PenSet::greyPen},
    {"dragon: 10000 becomes 9999", &DRAGON_FAMILY, {{D_V5Y, 9805, 195}}, {{D_V5Y, 9999, -130}}, &PenSet::tealPen},
    {"dragon: V5x right wall and V1y bottom wall, V1y wins", &DRAGON_FAMILY, {{D_V5X, 9900, 120}, {D_V1Y, 9950, 90}},
     {{D_V5X, 9999, -135}, {D_V1Y, 9999, -110}}, &PenSet::magentaPen},
    {"cube: exactly 1 is the low wall, partner follows", &CUBE_FAMILY, {{FL, 126, -125}, {FR, 2626, -125}},
     {{FL, 1, 125}, {FR, 2501, 125}}, &PenSet::redPen},
    {"cube: 2 is inside", &CUBE_FAMILY, {{BT, 147, -145}, {BB, 2647, -145}}, {{BT, 2, -145}, {BB, 2502, -145}},
     nullptr},
    {"cube: the face shrinks by the overshoot", &CUBE_FAMILY, {{FL, 7450, 125}, {FR, 9950, 125}},
     {{FL, 7575, -125}, {FR, 9999, -125}}, &PenSet::yellowPen},
    {"cube: back face beats front face on one axis", &CUBE_FAMILY, {{FL, 100, -125}, {BL, 100, -145}},
     {{FL, 1, 125}, {FR, 5000, 125}, {BL, 1, 145}, {BR, 5000, 145}}, &PenSet::tealPen},
    {"cube: a y beats an x", &CUBE_FAMILY, {{BR, 9900, 145}, {FT, 100, -125}},
     {{BR, 9999, -145}, {BL, 5000, -145}, {FT, 1, 125}, {FB, 5000, 125}}, &PenSet::greenPen},
};

TEST(PatternMotion, MoveAndBounceFollowsTheWallRules) {
    FakePens();
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        const Motion& motion = c.family->motion;
        for (int i = 0; i < motion.count; ++i) {
            motion.coordinates[i] = {5000, 0};
        }
        for (const Set& s : c.before) {
            motion.coordinates[s.index] = {static_cast<std::int16_t>(s.position), static_cast<std::int16_t>(s.velocity)};
        }
        drawingPen = 1;  // none of the pens
        MoveAndBounce(motion);
        for (const Set& s : c.after) {
            EXPECT_EQ(motion.coordinates[s.index].position, s.position) << "coordinate " << s.index;
            EXPECT_EQ(motion.coordinates[s.index].velocity, s.velocity) << "coordinate " << s.index;
        }
        EXPECT_EQ(drawingPen, c.pen != nullptr ? penSet.*c.pen : 1);
    }
    ResetPatternEngine();
}

// A face's size once it has met both walls of an axis: 9998 less a whole
// number of steps, and from then on it keeps that size.
TEST(PatternMotion, CubeFaceSettlesToAFixedWidthAfterBothWalls) {
    FakePens();
    MovingCoordinate* c = CUBE_FAMILY.motion.coordinates;
    for (int i = 0; i < CUBE_FAMILY.motion.count; ++i) {
        c[i] = {5000, 0};
    }
    c[FL] = {1234, 125};
    c[FR] = {1234 + 2500, 125};
    std::vector<int> widths;
    for (int frame = 0; frame < 400; ++frame) {
        MoveAndBounce(CUBE_FAMILY.motion);
        widths.push_back(c[FR].position - c[FL].position);
        ASSERT_GE(c[FL].position, 1);
        ASSERT_LE(c[FR].position, 9999);
    }
    const int settled = widths.back();
    EXPECT_EQ((9998 - settled) % 125, 0);
    EXPECT_LT(settled, 2500);
    for (std::size_t i = widths.size() - 150; i < widths.size(); ++i) {
        EXPECT_EQ(widths[i], settled);
    }
    ResetPatternEngine();
}

}  // namespace
