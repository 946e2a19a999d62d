// The settings store: the "Velvet Shadow" section of the user's profile.
#pragma once
#include "shell/saver.h"

void LoadSettings();
void SaveSettings(HWND protectBox, HWND autoloadBox);
