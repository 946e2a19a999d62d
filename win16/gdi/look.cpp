// The Windows 3.0 look. (First cut: flat shapes; the real look replaces it.)
#include "win16/gdi/look.h"

#include "win16/gdi/gdi_internal.h"
#include "win16/windows.h"

namespace win16::look {

COLORREF Color(SysColor color) {
    switch (color) {
        case SysColor::Desktop: return RGB(0, 128, 128);
        case SysColor::Window: return RGB(255, 255, 255);
        case SysColor::WindowText: return RGB(0, 0, 0);
        case SysColor::WindowFrame: return RGB(0, 0, 0);
        case SysColor::ButtonFace: return RGB(192, 192, 192);
        case SysColor::ButtonShadow: return RGB(128, 128, 128);
        case SysColor::ButtonHighlight: return RGB(255, 255, 255);
        case SysColor::ButtonText: return RGB(0, 0, 0);
        case SysColor::GrayText: return RGB(128, 128, 128);
        case SysColor::Highlight: return RGB(0, 0, 128);
        case SysColor::HighlightText: return RGB(255, 255, 255);
        case SysColor::ActiveCaption: return RGB(0, 0, 128);
        case SysColor::InactiveCaption: return RGB(255, 255, 255);
        case SysColor::CaptionText: return RGB(255, 255, 255);
        case SysColor::InactiveCaptionText: return RGB(0, 0, 0);
        case SysColor::Menu: return RGB(255, 255, 255);
        case SysColor::MenuText: return RGB(0, 0, 0);
        case SysColor::ScrollBar: return RGB(192, 192, 192);
    }
    return 0;
}

HBRUSH Brush(SysColor color) {
    return GetStockObject(color == SysColor::WindowText || color == SysColor::WindowFrame ? BLACK_BRUSH : WHITE_BRUSH);
}

int Label(HDC, const RECT& rect, const char*, UINT, bool) { return rect.bottom - rect.top; }
void PushButton(HDC hdc, const RECT& rect, const char*, bool, bool, bool, bool) { BlackFrame(hdc, rect); }
void CheckBox(HDC hdc, const RECT& rect, const char*, bool, bool, bool, bool) { BlackFrame(hdc, rect); }
void FocusRect(HDC, const RECT&) {}
void BlackFrame(HDC hdc, const RECT& rect) { FrameRect(hdc, &rect, GetStockObject(BLACK_BRUSH)); }
void ScrollArrow(HDC hdc, const RECT& rect, bool, bool, bool) { BlackFrame(hdc, rect); }
void ScrollTrack(HDC, const RECT&) {}
void ScrollThumb(HDC hdc, const RECT& rect) { BlackFrame(hdc, rect); }
void ComboButton(HDC hdc, const RECT& rect, bool) { BlackFrame(hdc, rect); }
void ListItem(HDC, const RECT&, const char*, bool, bool, bool) {}
void WindowFrame(HDC hdc, const RECT& window, bool) { BlackFrame(hdc, window); }
void Caption(HDC hdc, const RECT& bar, const char*, bool, bool, bool) { BlackFrame(hdc, bar); }
RECT SystemMenuBox(const RECT& bar) { return RECT{bar.left, bar.top, static_cast<std::int16_t>(bar.left + (bar.bottom - bar.top)), bar.bottom}; }
void MessageIcon(HDC, int, int, UINT) {}

}  // namespace win16::look
