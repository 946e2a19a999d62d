// The Cube: a front and a back face moving on their own, joined at their
// corners; a ring of two slots keeps only the newest box on the screen.
#include <cstdlib>

#include "patterns/engine.h"

CubeSlot cubeRing[CUBE_SLOTS];

namespace {

// In test order: the x coordinates, then the y coordinates. Each edge's
// partner is the other edge of its face on the same axis.
enum { FRONT_LEFT, FRONT_RIGHT, BACK_LEFT, BACK_RIGHT, FRONT_TOP, FRONT_BOTTOM, BACK_TOP, BACK_BOTTOM, COORDINATES };
MovingCoordinate edges[COORDINATES];
std::int16_t writePos;

constexpr WallRule RULES[COORDINATES] = {
    {125, &PenSet::redPen, -125, &PenSet::cyanPen, FRONT_RIGHT},        // front left
    {125, &PenSet::bluePen, -125, &PenSet::yellowPen, FRONT_LEFT},      // front right
    {145, &PenSet::tealPen, -145, &PenSet::magentaPen, BACK_RIGHT},     // back left
    {145, &PenSet::olivePen, -145, &PenSet::redPen, BACK_LEFT},         // back right
    {125, &PenSet::greenPen, -125, &PenSet::magentaPen, FRONT_BOTTOM},  // front top
    {125, &PenSet::whitePen, -125, &PenSet::greenPen, FRONT_TOP},       // front bottom
    {145, &PenSet::greyPen, -145, &PenSet::tealPen, BACK_BOTTOM},       // back top
    {145, &PenSet::cyanPen, -145, &PenSet::tealPen, BACK_TOP},          // back bottom
};
constexpr std::int16_t START_VELOCITIES[COORDINATES] = {125, 125, 145, 145, -125, -125, -145, -145};

constexpr int SIDE = 2500;

// Both faces start as squares: the front one with its top-left corner
// anywhere from (1, 1) to (3000, 3000), the back one from (5000, 5000) to (7000, 7000).
void PlaceStart(MovingCoordinate* c) {
    const int a = std::rand() % 3000;
    const int b = std::rand() % 3000;
    const int cc = std::rand() % 2001;
    const int d = std::rand() % 2001;
    c[FRONT_LEFT].position = static_cast<std::int16_t>(a + 1);
    c[FRONT_RIGHT].position = static_cast<std::int16_t>(a + 1 + SIDE);
    c[FRONT_TOP].position = static_cast<std::int16_t>(b + 1);
    c[FRONT_BOTTOM].position = static_cast<std::int16_t>(b + 1 + SIDE);
    c[BACK_LEFT].position = static_cast<std::int16_t>(cc + 5000);
    c[BACK_RIGHT].position = static_cast<std::int16_t>(cc + 5000 + SIDE);
    c[BACK_TOP].position = static_cast<std::int16_t>(d + 5000);
    c[BACK_BOTTOM].position = static_cast<std::int16_t>(d + 5000 + SIDE);
}

void Store(int slot) {
    cubeRing[slot] = {edges[FRONT_LEFT].position,  edges[FRONT_TOP].position, edges[FRONT_RIGHT].position,
                      edges[FRONT_BOTTOM].position, edges[BACK_LEFT].position, edges[BACK_TOP].position,
                      edges[BACK_RIGHT].position,  edges[BACK_BOTTOM].position};
}

void Draw(HDC hdc, int slot) {
    const CubeSlot& s = cubeRing[slot];
    Rectangle(hdc, s.frontLeft, s.frontTop, s.frontRight, s.frontBottom);
    Rectangle(hdc, s.backLeft, s.backTop, s.backRight, s.backBottom);
    MoveTo(hdc, s.frontLeft, s.frontTop);
    LineTo(hdc, s.backLeft, s.backTop);
    MoveTo(hdc, s.frontRight, s.frontBottom);
    LineTo(hdc, s.backRight, s.backBottom);
    MoveTo(hdc, s.frontRight, s.frontTop);
    LineTo(hdc, s.backRight, s.backTop);
    MoveTo(hdc, s.frontLeft, s.frontBottom);
    LineTo(hdc, s.backLeft, s.backBottom);
}

}  // namespace

const Family CUBE_FAMILY = {
    {edges, RULES, START_VELOCITIES, COORDINATES, {1, 1, 9999, 9999}},
    {cubeRing, sizeof cubeRing, &writePos, 1, CUBE_SLOTS},
    &PenSet::olivePen,
    true,
    false,
    PlaceStart,
    Store,
    Draw,
};
