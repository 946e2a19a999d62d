// The pattern engine's model, shared by its families: the pens, the drawing
// pen, bouncing coordinates with their wall rules, the trail ring, and the
// description of a family that the one start routine and the one frame
// routine read. A family is data (its coordinates, rules, limits, ring and
// start values) plus the figure it draws from a ring entry.
#pragma once
#include <cstdint>

#include "win16/windows.h"

// The eleven pens every pattern draws with, made once.
struct PenSet {
    HPEN redPen;
    HPEN greenPen;
    HPEN bluePen;
    HPEN whitePen;
    HPEN yellowPen;
    HPEN magentaPen;
    HPEN cyanPen;
    HPEN tealPen;
    HPEN olivePen;
    HPEN greyPen;
    HPEN eraserPen;
};
using PenRef = HPEN PenSet::*;

extern PenSet penSet;
// The pen of the next figure: always one of the ten drawing pens.
extern HPEN drawingPen;

struct MovingCoordinate {
    std::int16_t position;
    std::int16_t velocity;
};

constexpr std::int8_t NO_PARTNER = -1;

// What the walls do to one coordinate. A hit sets the velocity (also the
// partner's, when there is one) and the drawing pen.
struct WallRule {
    std::int16_t lowVelocity;
    PenRef lowPen;
    std::int16_t highVelocity;
    PenRef highPen;
    std::int8_t partner;  // index of the coordinate whose velocity follows, or NO_PARTNER
};

// A position at or below `low` becomes `lowClamp`; at or above `high`, `highClamp`.
struct WallLimits {
    std::int16_t low;
    std::int16_t lowClamp;
    std::int16_t high;
    std::int16_t highClamp;
};

// A family's coordinates in test order, with one rule and one start velocity each.
struct Motion {
    MovingCoordinate* coordinates;
    const WallRule* rules;
    const std::int16_t* startVelocities;
    int count;
    WallLimits limits;
};

// The ring of recent figures: `length` units (slots or points), one figure
// every `stride` units, the newest written at *writePos.
struct TrailRing {
    void* storage;
    std::size_t bytes;
    std::int16_t* writePos;
    int stride;
    int length;
};

struct Family {
    Motion motion;
    TrailRing ring;
    PenRef startPen;
    // Two-corner figures and the Cube: outlines with the hollow brush on a
    // transparent background.
    bool hollowFigures;
    // Polygon trails: after erasing, the pen that the eraser replaced goes back.
    bool restorePenAfterErase;
    // The start positions; nullptr: a RandomCoordinate for each, in test order.
    void (*placeStart)(MovingCoordinate* coordinates);
    // Copies the current coordinates into the ring entry at `writePos`.
    void (*store)(int writePos);
    // Draws the ring entry at `writePos` with the selected pen.
    void (*draw)(HDC hdc, int writePos);
};

void SeedRandom();
// 1..10000.
std::int16_t RandomCoordinate();
void MoveAndBounce(const Motion& motion);

void StartFamily(const Family& family);
void PaintFamilyFrame(HDC hdc, const Family& family);

extern const Family TWO_CORNER_FAMILY;
extern const Family TRIANGLES_FAMILY;
extern const Family DRAGON_FAMILY;
extern const Family CUBE_FAMILY;

// The rings, for the tests and the renderer.
struct CornerPair {
    std::int16_t x1;
    std::int16_t y1;
    std::int16_t x2;
    std::int16_t y2;
};
constexpr int TWO_CORNER_SLOTS = 30;
constexpr int TRIANGLES_POINTS = 80;
constexpr int DRAGON_POINTS = 120;
constexpr int CUBE_SLOTS = 2;
struct CubeSlot {
    std::int16_t frontLeft, frontTop, frontRight, frontBottom;
    std::int16_t backLeft, backTop, backRight, backBottom;
};
extern CornerPair twoCornerRing[TWO_CORNER_SLOTS];
extern POINT trianglesRing[TRIANGLES_POINTS];
extern POINT dragonRing[DRAGON_POINTS];
extern CubeSlot cubeRing[CUBE_SLOTS];
