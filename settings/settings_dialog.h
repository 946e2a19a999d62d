// The settings dialog and the two information dialogs (About box, fee notice).
#pragma once
#include "shell/saver.h"

// The settings dialog's procedure (template "LULL").
BOOL LULLSETTINGS(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
// Takes the two number fields and the two check boxes of the open settings
// dialog into saverSettings; a number out of range becomes its default, in
// the field too.
void ReadSettingsFields();
// Draws the logo bitmap chosen by the screen height into the dialog's top band.
void PaintLogo();
// Forgets the dialog's handles and its logo bitmap, as at program start.
void ResetSettingsDialog();

// The procedure of the About box ("ABOUT") and of the fee notice ("REGISTER").
BOOL ABOUT(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
