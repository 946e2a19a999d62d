// The layer's sizes at the desktop's scale.
#include "win16/metrics.h"

#include <algorithm>

#include "win16/window/window.h"

namespace win16::metrics {

int Scale() {
    return std::max(1, Backend().scale());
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
