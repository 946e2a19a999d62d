// The settings dialog's procedure.
#pragma once
#include "shell/saver.h"

BOOL LULLSETTINGS(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
