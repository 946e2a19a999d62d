// The idle watch: the timer procedure that counts idle ticks and drives the
// animation, putting the display up and down, and the saver window's answer
// to cursor, key and mouse-button input.
#pragma once
#include "shell/saver.h"

constexpr UINT IDLE_TIMER_MS = 15000;
constexpr int IDLE_TICKS_PER_MINUTE = 4;
constexpr UINT IDLE_TIMER_ID = 1;
constexpr UINT PATTERN_TIMER_ID = 2;

void LULLTIMER(HWND hwnd, UINT msg, UINT id, DWORD time);
WORD PollIdleKeys();
void ActivateSaver();
void DeactivateSaver();
// Puts the display up at once, protected (with a password set): the start
// after the drawing process of a locked display ended, which must come up
// locked again.
void ActivateLocked();
// Puts the display up at once, protected for this display whatever the
// profile's setting (a password is set). The setting is left as it is.
void ActivateLockedOnce();
// Whether input on the display is in Protected mode: not a test, and either
// the Protect setting is on or the display that is up came up protected
// (which holds until it goes down, whatever the settings dialog reads from
// its Protect box meanwhile).
BOOL DisplayProtected();
// Forgets what the idle watch keeps beside SaverState (for ResetProgram).
void ResetIdleWatch();
// Puts a test display up for the settings dialog's Test button: the caller
// has set testMode and active and taken the dialog's values. A 1 ms timer
// stands in until ActivateSaver replaces it; the dialog stays open, disabled.
void RunTestDisplay(HWND settingsDialog);

// The saver window's handling of WM_SETCURSOR, the key-down and the
// mouse-button messages; returns 0.
LRESULT HandleWakeInput(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
