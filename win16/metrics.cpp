// The layer's sizes at the desktop's scale.
#include "win16/metrics.h"

#include <algorithm>
#include <iterator>

#include "win16/system.h"
#include "win16/window/monitors.h"
#include "win16/window/window.h"

namespace win16::metrics {
namespace {

// What a screen's height gives, at scale 1: the base units' height, and the
// heights that follow the system font's cell.
struct ScreenClass {
    int fromLines;
    int baseY;
    int cell;
    int caption;
    int menuBar;
    int scrollArrow;
    int icon;
};
constexpr ScreenClass SCREENS[] = {
    {480, 16, 16, 20, 19, 16, 32},  // VGA and up
    {350, 14, 16, 20, 19, 16, 32},  // EGA
    {0, 8, 8, 12, 11, 8, 16},       // CGA's 200 lines: an 8 x 8 cell
};

const ScreenClass& Screen() {
    int lines = Backend().screenSize().height;
    for (const ScreenClass& c : SCREENS) {
        if (lines >= c.fromLines) {
            return c;
        }
    }
    return SCREENS[std::size(SCREENS) - 1];
}

}  // namespace

namespace {

// The screen that the layer's sizes were made for: its dialogs fit on it.
constexpr int VGA_WIDTH = 640;
constexpr int VGA_HEIGHT = 480;
int chosenScale = 0;  // 0: not chosen yet since the layer started

}  // namespace

void ForgetScale() {
    chosenScale = 0;
}

int Scale() {
    if (chosenScale == 0) {
        // The desktop's scale, lowered until a VGA screen's worth fits on
        // the primary monitor, where the dialogs open: a dialog at a larger
        // one would put its buttons off that monitor (the whole screen of
        // several monitors may be larger than any of them). Chosen once, at
        // the monitor's size then: the sizes of windows already made must
        // not change under them.
        backend::ScreenRect primary = PrimaryMonitor();
        int fits = std::min(primary.width / VGA_WIDTH, primary.height / VGA_HEIGHT);
        chosenScale = std::max(1, std::min(Backend().scale(), fits));
    }
    return chosenScale;
}

BaseUnits DialogBaseUnits() {
    return BaseUnits{8 * Scale(), Screen().baseY * Scale()};
}

int DialogUnitsToPixelsX(int units) {
    return units * DialogBaseUnits().x / 4;
}

int DialogUnitsToPixelsY(int units) {
    return units * DialogBaseUnits().y / 8;
}

int CellHeight() { return Screen().cell * Scale(); }
int Border() { return Scale(); }
int DialogFrame() { return 4 * Scale(); }
int CaptionHeight() { return Screen().caption * Scale(); }
int MenuBarHeight() { return Screen().menuBar * Scale(); }
int ScrollArrowSize() { return 16 * Scale(); }
int ScrollArrowHeight() { return Screen().scrollArrow * Scale(); }
int IconSize() { return 32 * Scale(); }
int IconHeight() { return Screen().icon * Scale(); }

}  // namespace win16::metrics
