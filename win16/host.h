// What a host (the real program's main, the simulator, the renderer, tests)
// uses to run the program on the layer: start the layer on a backend, make
// instances, trace the program's calls, reach the screen's pixels.
#pragma once
#include <cstdio>
#include <functional>
#include <string>

#include "win16/backend/backend.h"
#include "win16/types.h"

namespace win16 {

class Surface;

// Thrown out of the layer's waiting when the backend will deliver nothing
// more (a simulated run has reached its end); the host catches it.
struct RunStopped {};

// Resets every table of the layer and puts it on `backend`.
void StartLayer(backend::Backend& backend);
void StopLayer();
backend::Backend& CurrentBackend();

// A new instance handle for one start of the program.
HINSTANCE NewInstance();
// Marks `instance` as the one whose calls run now (a second start runs
// in its own process, where the first instance's windows are reached
// through the backend's hand-off).
void SetCurrentInstance(HINSTANCE instance);

// An instance handle for the instance that runs in another process: what
// GetInstanceData reads from it is a window that stands for that instance's
// main window, and what is posted to that window goes to the backend's hand-off.
HINSTANCE AddRemoteInstance();

// How many timers the program may hold at once (16 unless set).
void SetTimerPoolSize(int size);

// Moves the system caret, as another program's text field being typed into does.
void SetSystemCaret(int x, int y);

// The trace: one line per call that the program makes into the layer.
struct TraceOptions {
    std::FILE* out = nullptr;  // nullptr: no trace
    bool gdi = false;          // also the drawing calls
    // Key and character messages with their codes; without, their wParam
    // and lParam are written "key", so that the trace never holds what was
    // typed. The simulator keeps them: its input is its own script.
    bool keepKeyCodes = false;
};
void SetTrace(const TraceOptions& options);
// Opens `path` for the trace: appended to, made if missing with only the
// user allowed to read it (an existing file is narrowed to that too), never
// through a symbolic link. Line-buffered. nullptr on failure, with errno
// set (ELOOP for a symbolic link).
std::FILE* OpenTraceFile(const std::string& path);
// Writes a line of the host's own ("MS text") into the trace.
void TraceNote(const std::string& text);

// The WIN.INI that the profile services read and write; empty: the user's own.
void SetProfilePath(const std::string& path);
// Where the program's private profiles go (GetPrivateProfileString,
// WritePrivateProfileString): `prefix` and the file's name make the path, as
// "/run/user/1000/velvet-shadow-_0." and "unlock.ini". The prefix names a
// folder private to the user, made already. Empty: they are not kept.
void SetPrivateProfilePrefix(const std::string& prefix);

// The top-level windows' pixels, for screenshots and tests.
Surface* WindowSurface(HWND hwnd);
// Composes the visible top-level windows, back to front, over the desktop,
// with the cursor drawn where it is when it shows. Writes a PNG; false on failure.
bool SaveScreenPng(const std::string& path);

// Where a user clicks to choose menu item `id` of the foremost visible
// window with a menu bar: the screen point at the centre of the bar item
// whose popup holds it, and the point of the item in that popup once opened
// (for an item on the bar, the bar item's own point: one click there chooses
// it). False when no such item.
bool MenuItemClickPoints(UINT id, int& barX, int& barY, int& itemX, int& itemY);

// Where a click on a control lands: its centre, or a quarter of its height
// below its top or above its bottom (a vertical scroll bar's arrows).
enum class ControlPoint { Centre, NearTop, NearBottom };
// The screen point `where` of the visible control with id `id` in the
// foremost visible window that holds one. False when there is none.
bool ControlClickPoint(int id, ControlPoint where, int& x, int& y);

}  // namespace win16
