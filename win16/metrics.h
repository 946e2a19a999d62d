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
// One dialog unit is a quarter of x and an eighth of y. A screen of fewer
// than 350 lines has tall pixels: there the system font's cell is 8 lines
// and every height below that follows it (the caption, the menu bar, the
// scroll arrows, the icons), the widths staying as they are.
struct BaseUnits {
    int x;
    int y;
};
BaseUnits DialogBaseUnits();
int DialogUnitsToPixelsX(int units);
int DialogUnitsToPixelsY(int units);

int CellHeight();      // the system font's line of text (16 at scale 1; 8 on a screen of tall pixels)
int Border();          // a thin frame line (WS_BORDER)
int DialogFrame();     // the thick frame of WS_DLGFRAME
int CaptionHeight();   // the caption bar, its bottom line included
int MenuBarHeight();   // one row of a menu bar, its bottom line included
int ScrollArrowSize(); // the width of a vertical scroll bar (and of a combo box's drop button)
int ScrollArrowHeight(); // the height of its arrow box
int IconSize();        // a program icon's width (32 at scale 1)
int IconHeight();      // and its height (32; 16 on a screen of tall pixels)

}  // namespace win16::metrics
