// Controls not written yet. The controls work replaces this file.
#include "win16/controls/control.h"

namespace win16::controls {
void RegisterControlClasses() {}
}  // namespace win16::controls

int SetScrollPos(HWND, int, int, BOOL) { return 0; }
int GetScrollPos(HWND, int) { return 0; }
void SetScrollRange(HWND, int, int, int, BOOL) {}
void GetScrollRange(HWND, int, int* minPos, int* maxPos) {
    if (minPos != nullptr) *minPos = 0;
    if (maxPos != nullptr) *maxPos = 0;
}
