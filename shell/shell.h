// The program's entry function and the saver window's procedure.
#pragma once
#include "shell/saver.h"

int WinMain(HINSTANCE instance, HINSTANCE prevInstance, LPSTR cmdLine, int cmdShow);
// The command line of a start that puts the protected display up at once: a
// start after the drawing process of a locked display ended.
constexpr char LOCKED_START_COMMAND[] = "/lock";
BOOL RegisterSaverClass(HINSTANCE instance);
LRESULT LULLPROC(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Sets every static of the program back to its state at start (for hosts
// that run the program more than once in one process: tests, the renderer).
void ResetProgram();
