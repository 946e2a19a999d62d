// What all patterns share: the pens, the logical 10000 x 10000 surface, the
// random start, the motion step, and the start and frame of a family, with
// the dispatch from the chosen PatternKind to its family.
#include <cstdlib>
#include <cstring>

#include "patterns/engine.h"
#include "patterns/patterns.h"

// Runs the chosen pattern as a ring of stored figures: each frame stores and draws the newest
// figure, blacks out the oldest and then moves the coordinates. A family supplies the data and the
// store and draw functions, while the stepping here is common to them. The pens must exist before
// a pattern starts, because the start copies a pen handle into drawingPen. After that a wall hit
// changes drawingPen, and the new colour shows from the next frame on.
PenSet penSet;
HPEN drawingPen;

namespace {

constexpr int LOGICAL_EXTENT = 10000;
constexpr std::int16_t TALL_ENOUGH_FOR_COLOURS = 350;
constexpr COLORREF WHITE = 0xFFFFFF;

struct PenColour {
    PenRef pen;
    COLORREF colour;
    bool drawing;  // white on low screens; the eraser stays black
};

// COLORREF keeps red in the low byte, so 0x0000FF is red and 0xFF0000 is blue.
constexpr PenColour PEN_COLOURS[] = {
    {&PenSet::redPen, 0x0000FF, true},    {&PenSet::greenPen, 0x00FF00, true},
    {&PenSet::bluePen, 0xFF0000, true},   {&PenSet::whitePen, 0xFFFFFF, true},
    {&PenSet::yellowPen, 0x00E6E6, true}, {&PenSet::magentaPen, 0xE600E6, true},
    {&PenSet::cyanPen, 0xE6E600, true},   {&PenSet::tealPen, 0xB4B400, true},
    {&PenSet::olivePen, 0x008080, true},  {&PenSet::greyPen, 0x808080, true},
    {&PenSet::eraserPen, 0x000000, false},
};
// In logical units: on a client area 640 pixels wide, 20 units come to about 1.3 pixels.
constexpr int PEN_WIDTH = 20;

// The family each PatternKind starts and paints; None has none.
const Family* const PATTERN_FAMILIES[PATTERN_COUNT] = {
    nullptr,             // None
    &TWO_CORNER_FAMILY,  // Arc
    &TWO_CORNER_FAMILY,  // Butterfly
    &TWO_CORNER_FAMILY,  // Chord
    &TWO_CORNER_FAMILY,  // Circles
    &CUBE_FAMILY,        // Cube
    &DRAGON_FAMILY,      // Dragon
    &TWO_CORNER_FAMILY,  // Lines
    &TWO_CORNER_FAMILY,  // Pie
    &TWO_CORNER_FAMILY,  // Squares
    &TRIANGLES_FAMILY,   // Triangles
};

// Names each family once, though several kinds share one in PATTERN_FAMILIES. A family left out
// here would keep its ring and coordinates through ResetPatternEngine.
const Family* const ALL_FAMILIES[] = {&TWO_CORNER_FAMILY, &TRIANGLES_FAMILY, &DRAGON_FAMILY, &CUBE_FAMILY};

// Gives nullptr both for None and for a kind at or past PATTERN_COUNT; the callers then start or
// draw nothing.
const Family* ChosenFamily() {
    const PatternKind kind = saverSettings.pattern;
    return kind < PATTERN_COUNT ? PATTERN_FAMILIES[kind] : nullptr;
}

}  // namespace

void CreatePenSet() {
    const bool colours = saverState.screenHeight >= TALL_ENOUGH_FOR_COLOURS;
    for (const PenColour& p : PEN_COLOURS) {
        penSet.*p.pen = CreatePen(PS_SOLID, PEN_WIDTH, colours || !p.drawing ? p.colour : WHITE);
    }
}

void SetUpSurface(HDC hdc) {
    RECT client;
    GetClientRect(saverState.saverWindow, &client);
    // The mode comes first, since GDI ignores extents set under a fixed mapping mode. With a 640 x
    // 480 client area, logical (5000, 5000) then lands on pixel (320, 240).
    SetMapMode(hdc, MM_ANISOTROPIC);
    SetWindowExt(hdc, LOGICAL_EXTENT, LOGICAL_EXTENT);
    SetViewportExt(hdc, client.right, client.bottom);
}

void SeedRandom() {
    // The low 16 bits of the tick count, as an unsigned value.
    std::srand(static_cast<unsigned>(GetCurrentTime() & 0xFFFF));
}

std::int16_t RandomCoordinate() {
    // The remainder runs from 0 to 9999, so the result runs from 1 to 10000.
    return static_cast<std::int16_t>(std::rand() % LOGICAL_EXTENT + 1);
}

// Moves every coordinate before testing any, so a partner's changed velocity counts from the next
// frame. For example, the Cube's front right edge at 9950 with velocity 125 reaches 10075, is put
// back to 9999 and turns to -125, and the front left edge takes -125 too. When several coordinates
// hit in one step, the last one tested decides the pen.
void MoveAndBounce(const Motion& motion) {
    MovingCoordinate* c = motion.coordinates;
    for (int i = 0; i < motion.count; ++i) {
        c[i].position = static_cast<std::int16_t>(c[i].position + c[i].velocity);
    }
    const WallLimits& limits = motion.limits;
    for (int i = 0; i < motion.count; ++i) {
        const WallRule& rule = motion.rules[i];
        std::int16_t velocity;
        if (c[i].position <= limits.low) {
            c[i].position = limits.lowClamp;
            velocity = rule.lowVelocity;
            drawingPen = penSet.*rule.lowPen;
        } else if (c[i].position >= limits.high) {
            c[i].position = limits.highClamp;
            velocity = rule.highVelocity;
            drawingPen = penSet.*rule.highPen;
        } else {
            continue;
        }
        c[i].velocity = velocity;
        if (rule.partner != NO_PARTNER) {
            c[rule.partner].velocity = velocity;
        }
    }
}

void StartFamily(const Family& family) {
    // Emptied slots keep the first erasures from redrawing figures of an earlier run.
    std::memset(family.ring.storage, 0, family.ring.bytes);
    drawingPen = penSet.*family.startPen;
    SeedRandom();
    const Motion& motion = family.motion;
    if (family.placeStart != nullptr) {
        family.placeStart(motion.coordinates);
    } else {
        for (int i = 0; i < motion.count; ++i) {
            motion.coordinates[i].position = RandomCoordinate();
        }
    }
    // Comes after the placing, so a velocity set by placeStart would be overwritten.
    for (int i = 0; i < motion.count; ++i) {
        motion.coordinates[i].velocity = motion.startVelocities[i];
    }
}

void PaintFamilyFrame(HDC hdc, const Family& family) {
    SelectObject(hdc, drawingPen);
    if (family.hollowFigures) {
        SelectObject(hdc, GetStockObject(NULL_BRUSH));
        SetBkMode(hdc, TRANSPARENT);
    }
    std::int16_t& writePos = *family.ring.writePos;
    family.store(writePos);
    family.draw(hdc, writePos);
    // After the step writePos names the oldest slot, which is erased now and refilled next frame.
    // With the Cube's two slots, storing in 0 erases 1, then storing in 1 wraps round and erases
    // 0.
    writePos = static_cast<std::int16_t>(writePos + family.ring.stride);
    if (writePos > family.ring.length - 1) {
        writePos = 0;
    }
    // The oldest figure, which the next frame overwrites, goes in black.
    const HGDIOBJ replaced = SelectObject(hdc, penSet.eraserPen);
    family.draw(hdc, writePos);
    // Without this flag the eraser pen is still selected in hdc on return.
    if (family.restorePenAfterErase) {
        SelectObject(hdc, replaced);
    }
    MoveAndBounce(family.motion);
}

void StartPattern() {
    if (const Family* family = ChosenFamily()) {
        StartFamily(*family);
    }
}

void PaintFrame(HDC hdc) {
    // Repeated for each frame because the mapping belongs to the device context passed in.
    SetUpSurface(hdc);
    if (const Family* family = ChosenFamily()) {
        PaintFamilyFrame(hdc, *family);
    }
}

void ResetPatternEngine() {
    penSet = PenSet{};
    drawingPen = 0;
    for (const Family* family : ALL_FAMILIES) {
        std::memset(family->ring.storage, 0, family->ring.bytes);
        *family->ring.writePos = 0;
        for (int i = 0; i < family->motion.count; ++i) {
            family->motion.coordinates[i] = MovingCoordinate{};
        }
    }
}
