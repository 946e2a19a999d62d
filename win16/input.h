// The key state and the cursor's show count, as the layer keeps them.
#pragma once
#include "win16/types.h"

namespace win16 {

void NoteKey(UINT vk, bool down);
// Whether a key is down now, for the layer's own use (Shift for selections,
// Alt for mnemonics): unlike GetAsyncKeyState it leaves the "pressed since
// the last query" bit, which belongs to the program's idle watch, alone.
bool KeyIsDown(UINT vk);
void ResetInput();
int CursorShowCount();
// A window at `from` (screen coordinates) moved by (dx, dy): the cursor's
// confinement (ClipCursor) moves with it when it lies inside that window.
void MoveCursorClip(const RECT& from, int dx, int dy);

}  // namespace win16
