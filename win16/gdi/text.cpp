// The system font. (First cut: fixed-width estimates; the FreeType font replaces it.)
#include <cstring>

#include "win16/gdi/gdi_internal.h"
#include "win16/metrics.h"
#include "win16/windows.h"

namespace win16::gdi {

int TextWidth(const char* text, int count, bool prefix) {
    int n = 0;
    for (int i = 0; i < count && text[i] != 0; ++i) {
        if (prefix && text[i] == '&') {
            continue;
        }
        ++n;
    }
    return n * 7 * metrics::Scale();
}

int LineHeight() { return 16 * metrics::Scale(); }

void MeasureWrapped(const char* text, int, int& height, int& widest) {
    height = LineHeight();
    widest = TextWidth(text, static_cast<int>(std::strlen(text)));
}

}  // namespace win16::gdi

using namespace win16;

BOOL TextOut(HDC, int, int, LPCSTR, int) { return TRUE; }
int DrawText(HDC, LPCSTR, int, RECT*, UINT) { return gdi::LineHeight(); }
DWORD GetTextExtent(HDC, LPCSTR text, int count) {
    return static_cast<DWORD>(MAKELONG(static_cast<WORD>(gdi::TextWidth(text, count)), static_cast<WORD>(gdi::LineHeight())));
}
COLORREF SetTextColor(HDC, COLORREF) { return 0; }
COLORREF SetBkColor(HDC, COLORREF) { return 0; }
