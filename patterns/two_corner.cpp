// The two-corner figures: Arc, Butterfly, Chord, Circles, Lines, Pie and
// Squares share two bouncing corners and a ring of 30 corner pairs; the
// chosen pattern decides, at every frame, which figure the corners make.
#include "patterns/engine.h"
#include "shell/saver.h"

CornerPair twoCornerRing[TWO_CORNER_SLOTS];

namespace {

// In test order: x1, x2, y1, y2.
enum { X1, X2, Y1, Y2, COORDINATES };
MovingCoordinate corners[COORDINATES];
std::int16_t writePos;

constexpr WallRule RULES[COORDINATES] = {
    {105, &PenSet::redPen, -125, &PenSet::cyanPen, NO_PARTNER},      // x1
    {95, &PenSet::bluePen, -85, &PenSet::yellowPen, NO_PARTNER},     // x2
    {80, &PenSet::greenPen, -70, &PenSet::magentaPen, NO_PARTNER},   // y1
    {120, &PenSet::olivePen, -70, &PenSet::tealPen, NO_PARTNER},     // y2
};
constexpr std::int16_t START_VELOCITIES[COORDINATES] = {-85, -135, -75, 125};

void Store(int slot) {
    twoCornerRing[slot] = {corners[X1].position, corners[Y1].position, corners[X2].position, corners[Y2].position};
}

// The radial points of Arc and Pie: the two corners on the box's side at x1,
// starting from the one that makes the counter-clockwise curve face that side.
void RadialPoints(const CornerPair& s, int& sx, int& sy, int& ex, int& ey) {
    const bool sameDirection = (s.x2 > s.x1 && s.y2 > s.y1) || (s.x2 < s.x1 && s.y2 < s.y1);
    sx = s.x1;
    ex = s.x1;
    sy = sameDirection ? s.y1 : s.y2;
    ey = sameDirection ? s.y2 : s.y1;
}

void DrawLines(HDC hdc, const CornerPair& s) {
    MoveTo(hdc, s.x1, s.y1);
    LineTo(hdc, s.x2, s.y2);
}

void DrawButterfly(HDC hdc, const CornerPair& s) {
    MoveTo(hdc, s.x1, s.y1);
    LineTo(hdc, s.x2, s.y2);
    MoveTo(hdc, s.x2, s.y1);
    LineTo(hdc, s.x1, s.y2);
}

void DrawCircles(HDC hdc, const CornerPair& s) {
    Ellipse(hdc, s.x1, s.y1, s.x2, s.y2);
}

void DrawSquares(HDC hdc, const CornerPair& s) {
    Rectangle(hdc, s.x1, s.y1, s.x2, s.y2);
}

void DrawChord(HDC hdc, const CornerPair& s) {
    Chord(hdc, s.x1, s.y1, s.x2, s.y2, s.x1, s.y1, 0, 10000);
}

void DrawArc(HDC hdc, const CornerPair& s) {
    int sx, sy, ex, ey;
    RadialPoints(s, sx, sy, ex, ey);
    Arc(hdc, s.x1, s.y1, s.x2, s.y2, sx, sy, ex, ey);
}

void DrawPie(HDC hdc, const CornerPair& s) {
    int sx, sy, ex, ey;
    RadialPoints(s, sx, sy, ex, ey);
    Pie(hdc, s.x1, s.y1, s.x2, s.y2, sx, sy, ex, ey);
}

using Figure = void (*)(HDC, const CornerPair&);

// By PatternKind; the kinds of other families have none.
constexpr Figure FIGURES[PATTERN_COUNT] = {
    nullptr,        // None
    DrawArc,        // Arc
    DrawButterfly,  // Butterfly
    DrawChord,      // Chord
    DrawCircles,    // Circles
    nullptr,        // Cube
    nullptr,        // Dragon
    DrawLines,      // Lines
    DrawPie,        // Pie
    DrawSquares,    // Squares
    nullptr,        // Triangles
};

void Draw(HDC hdc, int slot) {
    const PatternKind kind = saverSettings.pattern;
    if (kind < PATTERN_COUNT && FIGURES[kind] != nullptr) {
        FIGURES[kind](hdc, twoCornerRing[slot]);
    }
}

}  // namespace

const Family TWO_CORNER_FAMILY = {
    {corners, RULES, START_VELOCITIES, COORDINATES, {0, 1, 10000, 9999}},
    {twoCornerRing, sizeof twoCornerRing, &writePos, 1, TWO_CORNER_SLOTS},
    &PenSet::magentaPen,
    true,
    false,
    nullptr,
    Store,
    Draw,
};
