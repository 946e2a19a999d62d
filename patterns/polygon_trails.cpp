// The polygon trails: Triangles (three vertices) and Dragon (five), closed
// polylines through independently bouncing vertices, 20 figures to a ring.
#include "patterns/engine.h"

// Each trail keeps its own bouncing vertices, ring and write position, and a Family record at the
// end binds them to wall rules, start velocities and two function pointers. The shared start and
// frame routines work from those records. Storing copies the current vertex positions into the
// ring, and drawing reads the ring alone, so an older figure can be traced again after its
// vertices have moved on.
POINT trianglesRing[TRIANGLES_POINTS];
POINT dragonRing[DRAGON_POINTS];

namespace {

// A ring figure: the vertices in order, then the first again to close it.
// The coordinates are in test order: every x, then every y.
template <int VERTICES, POINT* RING, MovingCoordinate* COORDINATES>
void Store(int writePos) {
    for (int v = 0; v < VERTICES; ++v) {
        // With five vertices, v = 1 takes x from index 1 and y from index 5 + 1 = 6.
        RING[writePos + v] = {COORDINATES[v].position, COORDINATES[VERTICES + v].position};
    }
    // Polyline does not close a figure itself. This runs after the loop because it copies the
    // vertex stored first; a triangle stored at 76 fills 76 to 78 and closes in 79, the ring's
    // last point.
    RING[writePos + VERTICES] = RING[writePos];
}

template <int VERTICES, POINT* RING>
void Draw(HDC hdc, int writePos) {
    // The count is of points, not sides: four points give a triangle's three sides.
    Polyline(hdc, &RING[writePos], VERTICES + 1);
}

constexpr int TRIANGLE_VERTICES = 3;
MovingCoordinate triangleCoordinates[2 * TRIANGLE_VERTICES];
std::int16_t trianglesWritePos;

// Entry i governs coordinate i, so both tables must keep the same order. Low velocities are
// positive and high ones negative, which turns a vertex back inward: V1x at 10000 leaves at -135.
constexpr WallRule TRIANGLE_RULES[2 * TRIANGLE_VERTICES] = {
    {115, &PenSet::redPen, -135, &PenSet::cyanPen, NO_PARTNER},      // V1x
    {125, &PenSet::bluePen, -115, &PenSet::yellowPen, NO_PARTNER},   // V2x
    {125, &PenSet::bluePen, -100, &PenSet::yellowPen, NO_PARTNER},   // V3x
    {90, &PenSet::greenPen, -110, &PenSet::magentaPen, NO_PARTNER},  // V1y
    {110, &PenSet::whitePen, -80, &PenSet::olivePen, NO_PARTNER},    // V2y
    {125, &PenSet::greyPen, -110, &PenSet::tealPen, NO_PARTNER},     // V3y
};
constexpr std::int16_t TRIANGLE_START_VELOCITIES[2 * TRIANGLE_VERTICES] = {-125, -175, -135, 125, 165, 135};

constexpr int DRAGON_VERTICES = 5;
MovingCoordinate dragonCoordinates[2 * DRAGON_VERTICES];
std::int16_t dragonWritePos;

constexpr WallRule DRAGON_RULES[2 * DRAGON_VERTICES] = {
    {115, &PenSet::redPen, -135, &PenSet::cyanPen, NO_PARTNER},      // V1x
    {125, &PenSet::bluePen, -115, &PenSet::yellowPen, NO_PARTNER},   // V2x
    {135, &PenSet::cyanPen, -100, &PenSet::magentaPen, NO_PARTNER},  // V3x
    {145, &PenSet::greyPen, -110, &PenSet::yellowPen, NO_PARTNER},   // V4x
    {120, &PenSet::whitePen, -135, &PenSet::yellowPen, NO_PARTNER},  // V5x
    {90, &PenSet::greenPen, -110, &PenSet::magentaPen, NO_PARTNER},  // V1y
    {110, &PenSet::whitePen, -80, &PenSet::olivePen, NO_PARTNER},    // V2y
    {125, &PenSet::greyPen, -110, &PenSet::cyanPen, NO_PARTNER},     // V3y
    {145, &PenSet::greyPen, -90, &PenSet::greenPen, NO_PARTNER},     // V4y
    {155, &PenSet::greyPen, -130, &PenSet::tealPen, NO_PARTNER},     // V5y
};
constexpr std::int16_t DRAGON_START_VELOCITIES[2 * DRAGON_VERTICES] = {-125, -175, -135, -145, -155,
                                                                      125,  165,  135,  115,  195};

}  // namespace

const Family TRIANGLES_FAMILY = {
    {triangleCoordinates, TRIANGLE_RULES, TRIANGLE_START_VELOCITIES, 2 * TRIANGLE_VERTICES, {0, 0, 10000, 10000}},
    {trianglesRing, sizeof trianglesRing, &trianglesWritePos, TRIANGLE_VERTICES + 1, TRIANGLES_POINTS},
    &PenSet::olivePen,
    false,
    true,
    nullptr,
    Store<TRIANGLE_VERTICES, trianglesRing, triangleCoordinates>,
    Draw<TRIANGLE_VERTICES, trianglesRing>,
};

// Clamping to 1 and 9999 puts a vertex just inside the limits that are tested, whereas Triangles
// clamps onto the limits themselves. The stride of 6 counts the closing point, and 120 / 6 gives
// 20 whole figures.
const Family DRAGON_FAMILY = {
    {dragonCoordinates, DRAGON_RULES, DRAGON_START_VELOCITIES, 2 * DRAGON_VERTICES, {0, 1, 10000, 9999}},
    {dragonRing, sizeof dragonRing, &dragonWritePos, DRAGON_VERTICES + 1, DRAGON_POINTS},
    &PenSet::greenPen,
    false,
    true,
    nullptr,
    Store<DRAGON_VERTICES, dragonRing, dragonCoordinates>,
    Draw<DRAGON_VERTICES, dragonRing>,
};
