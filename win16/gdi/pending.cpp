// Drawing calls not written yet: each answers as a failed call would. The
// GDI work replaces them one by one and removes this file.
#include "win16/gdi/gdi_internal.h"
#include "win16/windows.h"

HBRUSH CreateSolidBrush(COLORREF) { return 0; }
int FillRect(HDC, const RECT*, HBRUSH) { return 0; }
int FrameRect(HDC, const RECT*, HBRUSH) { return 0; }
BOOL DrawIcon(HDC, int, int, HICON) { return FALSE; }
HBITMAP LoadBitmap(HINSTANCE, LPCSTR) { return 0; }
int GetObject(HGDIOBJ, int, void*) { return 0; }
HDC CreateCompatibleDC(HDC) { return 0; }
BOOL DeleteDC(HDC) { return FALSE; }
BOOL DPtoLP(HDC, POINT*, int) { return FALSE; }
BOOL BitBlt(HDC, int, int, int, int, HDC, int, int, DWORD) { return FALSE; }
BOOL StretchBlt(HDC, int, int, int, int, HDC, int, int, int, int, DWORD) { return FALSE; }
namespace win16 {
void AddBitmapResource(const char*, int, int, const BYTE*) {}
}
