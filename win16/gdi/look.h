// The Windows 3.0 look: every bevel, button face, check mark, arrow, frame,
// caption and colour that the layer's own windows draw, in one place. Controls,
// menus, the dialog frame and the message box ask the look to draw through a
// device context; they hold no colours or sizes of their own. All rectangles
// are in the device context's units (pixels: the layer's windows draw in
// MM_TEXT) and sizes grow with metrics::Scale().
#pragma once
#include "win16/types.h"

namespace win16::look {

enum class SysColor {
    Desktop,
    Window,           // a dialog's and an edit field's background
    WindowText,
    WindowFrame,      // black frames
    ButtonFace,
    ButtonShadow,
    ButtonHighlight,
    ButtonText,
    GrayText,         // disabled text
    Highlight,        // a selected list item or menu item
    HighlightText,
    ActiveCaption,
    InactiveCaption,
    CaptionText,
    InactiveCaptionText,
    Menu,
    MenuText,
    ScrollBar,        // the track of a scroll bar
};
COLORREF Color(SysColor color);
// A stock brush of that colour, owned by the look (never deleted by its users).
HBRUSH Brush(SysColor color);

// Text in the system font with the '&' prefix shown as an underline (unless
// DT_NOPREFIX), greyed when !enabled. `format`: DT_ flags. Returns the height drawn.
int Label(HDC hdc, const RECT& rect, const char* text, UINT format, bool enabled);

// A push button in `rect`: black rounded frame (thicker when `isDefault`),
// bevel up or pressed, centred label with its mnemonic, the focus rectangle
// around the label when `focused`, grey text when disabled.
void PushButton(HDC hdc, const RECT& rect, const char* text, bool pressed, bool isDefault, bool focused,
                bool enabled);
// A check box: the square (crossed when checked, framed thicker while
// pressed) and its label to the right; focus rectangle around the label.
void CheckBox(HDC hdc, const RECT& rect, const char* text, bool checked, bool pressed, bool focused, bool enabled);
// The dotted focus rectangle.
void FocusRect(HDC hdc, const RECT& rect);
// A one-pixel black frame (edit fields, SS_BLACKFRAME, list boxes).
void BlackFrame(HDC hdc, const RECT& rect);
// A scroll bar's arrow box (up or down), its track between the arrows, and the thumb.
void ScrollArrow(HDC hdc, const RECT& rect, bool up, bool pressed, bool enabled);
void ScrollTrack(HDC hdc, const RECT& rect);
void ScrollThumb(HDC hdc, const RECT& rect);
// The drop button of a combo box (a down arrow over a bar), pressed or not.
void ComboButton(HDC hdc, const RECT& rect, bool pressed);
// The echo of `count` characters of a password field from `left` on, in the
// text box `box` (one line high; a cell not wholly inside it is left out):
// one star in each cell as wide as the system font's '*', drawn smaller than
// its cell so that a gap parts each from the next.
void PasswordEcho(HDC hdc, const RECT& box, int left, int count, COLORREF color);
// One row of a list or menu: highlighted when selected.
void ListItem(HDC hdc, const RECT& rect, const char* text, bool selected, bool enabled, bool prefix);

// The non-client area of a top-level window, in window coordinates.
// Frame: a thin black line for WS_BORDER and WS_CAPTION, the double
// frame of WS_DLGFRAME without a caption.
void WindowFrame(HDC hdc, const RECT& window, bool thick);
// The caption bar: title centred, dark when `active`; with the system-menu
// box at its left when `systemMenu` (drawn pressed while its menu is open).
void Caption(HDC hdc, const RECT& bar, const char* title, bool active, bool systemMenu, bool systemMenuOpen);
// The system-menu box's rectangle inside a caption bar.
RECT SystemMenuBox(const RECT& bar);

// The message box's icon mark (MB_ICONHAND, MB_ICONQUESTION,
// MB_ICONEXCLAMATION, MB_ICONINFORMATION) with its top-left at x, y,
// metrics::IconSize() wide and metrics::IconHeight() high.
void MessageIcon(HDC hdc, int x, int y, UINT icon);

}  // namespace win16::look
