// The layer's sizes at the desktop's scale.
#include "win16/metrics.h"

#include <algorithm>

#include "win16/window/window.h"

namespace win16::metrics {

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
        // the screen: a dialog at a larger one would put its buttons off
        // the screen. Chosen once, at the screen's size then: the sizes of
        // windows already made must not change under them.
        backend::Size screen = Backend().screenSize();
        int fits = std::min(screen.width / VGA_WIDTH, screen.height / VGA_HEIGHT);
        chosenScale = std::max(1, std::min(Backend().scale(), fits));
    }
    return chosenScale;
}

BaseUnits DialogBaseUnits() {
    int lines = Backend().screenSize().height;
    int y = lines >= 480 ? 16 : lines >= 350 ? 14 : 8;
    return BaseUnits{8 * Scale(), y * Scale()};
}

int DialogUnitsToPixelsX(int units) {
    return units * DialogBaseUnits().x / 4;
}

int DialogUnitsToPixelsY(int units) {
    return units * DialogBaseUnits().y / 8;
}

int Border() { return Scale(); }
int DialogFrame() { return 4 * Scale(); }
int CaptionHeight() { return 20 * Scale(); }
int MenuBarHeight() { return 19 * Scale(); }
int ScrollArrowSize() { return 16 * Scale(); }
int IconSize() { return 32 * Scale(); }

}  // namespace win16::metrics
