// The sizes of the layer's own drawing, in screen pixels, all in one place:
// the desktop's integer scale times the sizes of a VGA-class screen. The
// screen itself stays in real pixels.
#pragma once

namespace win16::metrics {

// The desktop's integer scale (1, 2, ...), lowered where the screen would
// not hold a 640 x 480 screen at it; chosen at the first use after the layer
// started.
int Scale();
// The layer starts afresh: the next Scale() chooses again.
void ForgetScale();
// Dialog base units as the display drivers gave them, by screen height
// (8 x 16 from 480 lines up, 8 x 14 at 350, 8 x 8 at 200), times the scale.
// One dialog unit is a quarter of x and an eighth of y.
struct BaseUnits {
    int x;
    int y;
};
BaseUnits DialogBaseUnits();
int DialogUnitsToPixelsX(int units);
int DialogUnitsToPixelsY(int units);

int Border();          // a thin frame line (WS_BORDER)
int DialogFrame();     // the thick frame of WS_DLGFRAME
int CaptionHeight();   // the caption bar, its bottom line included
int MenuBarHeight();   // one row of a menu bar, its bottom line included
int ScrollArrowSize(); // the height of a vertical scroll bar's arrow box
int IconSize();        // a program icon (32 at scale 1)

}  // namespace win16::metrics
