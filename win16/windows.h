// The platform layer's API: the window, timer, input, dialog, drawing, profile
// and kernel services that the program calls. The application includes only
// this header; everything behind it lives in win16/ and win16/backend/.
#pragma once
#include "win16/types.h"

// Windows and messages
BOOL RegisterClass(const WNDCLASS* wc);
HWND CreateWindow(LPCSTR className, LPCSTR title, DWORD style, int x, int y, int width, int height,
                  HWND parent, HMENU menu, HINSTANCE instance, void* param);
BOOL DestroyWindow(HWND hwnd);
BOOL ShowWindow(HWND hwnd, int cmdShow);
void UpdateWindow(HWND hwnd);
void InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
void EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL GetMessage(MSG* msg, HWND hwnd, UINT first, UINT last);
BOOL TranslateMessage(const MSG* msg);
LONG DispatchMessage(const MSG* msg);
BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
BOOL IsWindow(HWND hwnd);
BOOL IsWindowVisible(HWND hwnd);
BOOL IsWindowEnabled(HWND hwnd);
BOOL EnableWindow(HWND hwnd, BOOL enable);
HWND SetFocus(HWND hwnd);
HWND GetFocus();
HWND GetActiveWindow();
void GetClientRect(HWND hwnd, RECT* rect);
void GetWindowRect(HWND hwnd, RECT* rect);
void ClientToScreen(HWND hwnd, POINT* point);
void ScreenToClient(HWND hwnd, POINT* point);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
HWND GetParent(HWND hwnd);
void SetWindowText(HWND hwnd, LPCSTR text);
int GetWindowText(HWND hwnd, LPSTR buffer, int size);
HWND SetCapture(HWND hwnd);
void ReleaseCapture();
HWND GetCapture();
int GetSystemMetrics(int index);

// Instances
int GetInstanceData(HINSTANCE instance, BYTE* data, int count);
TIMERPROC MakeProcInstance(TIMERPROC proc, HINSTANCE instance);
DLGPROC MakeProcInstance(DLGPROC proc, HINSTANCE instance);
void FreeProcInstance(TIMERPROC proc);
void FreeProcInstance(DLGPROC proc);

// Timers
UINT SetTimer(HWND hwnd, UINT id, UINT elapse, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT id);

// Input
void GetCursorPos(POINT* point);
void SetCursorPos(int x, int y);
int ShowCursor(BOOL show);
void ClipCursor(const RECT* rect);
void GetCaretPos(POINT* point);
void SetCaretPos(int x, int y);
int GetAsyncKeyState(int vk);
// Whether the desktop asked the display to stay down since the last call, or
// asks it now: another program's simulated activity, a reset of the desktop's
// idle time, or an inhibition that holds (a video that plays). The idle watch
// counts it as activity.
BOOL IsIdleInhibited();
void MessageBeep(UINT type);
// Makes `hwnd` system-modal: while it is shown, every key and pointer action
// of the desktop goes to the program. 0 ends it; hiding or destroying the
// window ends it too. Returns the previous system-modal window.
HWND SetSysModalWindow(HWND hwnd);
// The system-modal window, 0 when none or when the desktop refused the hold.
HWND GetSysModalWindow();
// The stored form of the password that ends the protected display about to
// hold the desktop. The platform keeps it beyond this process, for a start
// that puts the display up again after the process ended under it.
void SetLockPassword(LPCSTR stored);
// In such a start: copies the stored password that the ended display was
// locked with into `buffer`; FALSE (and `buffer` empty) when there is none.
BOOL GetLockPassword(LPSTR buffer, int size);
// Whether the desktop lets a system-modal window hold its input at all:
// FALSE where it never does (an X11 program in a Wayland session), so that
// every SetSysModalWindow is refused there.
BOOL CanHoldDesktop();

// Dialogs
int DialogBox(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc);
HWND CreateDialog(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc);
void EndDialog(HWND dlg, int result);
BOOL IsDialogMessage(HWND dlg, MSG* msg);
LRESULT DefDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam);
HWND GetDlgItem(HWND dlg, int id);
int GetDlgCtrlID(HWND hwnd);
int GetDlgItemText(HWND dlg, int id, LPSTR buffer, int size);
void SetDlgItemText(HWND dlg, int id, LPCSTR text);
UINT GetDlgItemInt(HWND dlg, int id, BOOL* translated, BOOL isSigned);
void SetDlgItemInt(HWND dlg, int id, UINT value, BOOL isSigned);
void CheckDlgButton(HWND dlg, int id, UINT check);
UINT IsDlgButtonChecked(HWND dlg, int id);
LONG SendDlgItemMessage(HWND dlg, int id, UINT msg, WPARAM wParam, LPARAM lParam);
HWND GetNextDlgTabItem(HWND dlg, HWND control, BOOL previous);
HWND GetNextDlgGroupItem(HWND dlg, HWND control, BOOL previous);
DWORD GetDialogBaseUnits();
int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// Scroll bars (SB_CTL: the bar is the window itself)
int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw);
int GetScrollPos(HWND hwnd, int bar);
void SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw);
void GetScrollRange(HWND hwnd, int bar, int* minPos, int* maxPos);

// Menus
HMENU LoadMenu(HINSTANCE instance, LPCSTR name);
BOOL SetMenu(HWND hwnd, HMENU menu);
HMENU GetMenu(HWND hwnd);
BOOL DestroyMenu(HMENU menu);
HMENU GetSystemMenu(HWND hwnd, BOOL revert);
void DrawMenuBar(HWND hwnd);

// Resources
int LoadString(HINSTANCE instance, UINT id, LPSTR buffer, int size);
HICON LoadIcon(HINSTANCE instance, LPCSTR name);
HCURSOR LoadCursor(HINSTANCE instance, LPCSTR name);
HBITMAP LoadBitmap(HINSTANCE instance, LPCSTR name);
HGDIOBJ GetStockObject(int object);

// Drawing
HPEN CreatePen(int style, int width, COLORREF color);
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);
HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC hdc);
int SetMapMode(HDC hdc, int mode);
int GetMapMode(HDC hdc);
DWORD SetWindowExt(HDC hdc, int x, int y);
DWORD SetViewportExt(HDC hdc, int x, int y);
int SetBkMode(HDC hdc, int mode);
DWORD MoveTo(HDC hdc, int x, int y);
BOOL LineTo(HDC hdc, int x, int y);
BOOL Polyline(HDC hdc, const POINT* points, int count);
BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);
BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom);
BOOL Arc(HDC hdc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd);
BOOL Chord(HDC hdc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd);
BOOL Pie(HDC hdc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd);
// Text in the system font, in the layer's 8-bit code page (Windows-1252).
BOOL TextOut(HDC hdc, int x, int y, LPCSTR text, int count);
int DrawText(HDC hdc, LPCSTR text, int count, RECT* rect, UINT format);
DWORD GetTextExtent(HDC hdc, LPCSTR text, int count);
COLORREF SetTextColor(HDC hdc, COLORREF color);
COLORREF SetBkColor(HDC hdc, COLORREF color);
HBRUSH CreateSolidBrush(COLORREF color);
int FillRect(HDC hdc, const RECT* rect, HBRUSH brush);
int FrameRect(HDC hdc, const RECT* rect, HBRUSH brush);
BOOL DrawIcon(HDC hdc, int x, int y, HICON icon);
// Bitmaps and memory device contexts (the logo)
int GetObject(HGDIOBJ object, int size, void* out);
HDC CreateCompatibleDC(HDC hdc);
BOOL DeleteDC(HDC hdc);
BOOL DPtoLP(HDC hdc, POINT* points, int count);
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop);
BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
                int srcHeight, DWORD rop);

// Profile (the user's WIN.INI)
UINT GetProfileInt(LPCSTR section, LPCSTR key, int defaultValue);
int GetProfileString(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, int size);
BOOL WriteProfileString(LPCSTR section, LPCSTR key, LPCSTR value);
// As WriteProfileString, for a value that must stay the user's (a password's
// stored form): the file becomes readable and writable by its owner alone.
BOOL WriteProfileSecret(LPCSTR section, LPCSTR key, LPCSTR value);
// Private profiles: `file` is a bare name in the program's runtime folder
// (the host says where), cleared when the user's session ends. Reading one
// that is not kept gives the default; writing it fails.
int GetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, int size, LPCSTR file);
BOOL WritePrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file);

// A pointer carried in a message's 32-bit lParam, and back.
LPARAM PointerParam(const void* pointer);
void* ParamPointer(LPARAM param);

// Kernel
int lstrlen(LPCSTR text);
int lstrcmp(LPCSTR a, LPCSTR b);
DWORD GetCurrentTime();
constexpr UINT LMEM_FIXED = 0x0000;
constexpr UINT LMEM_MOVEABLE = 0x0002;
constexpr UINT LMEM_ZEROINIT = 0x0040;
constexpr UINT LHND = LMEM_MOVEABLE | LMEM_ZEROINIT;
HLOCAL LocalAlloc(UINT flags, UINT bytes);
void* LocalLock(HLOCAL mem);
BOOL LocalUnlock(HLOCAL mem);
HLOCAL LocalFree(HLOCAL mem);
