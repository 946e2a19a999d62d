// The dialogs that set the password (PASSWORD), change it (MODPASSWORD)
// and ask for it while a protected display is up (UNLOCK).
#pragma once
#include "password/password.h"

// Every entry field is read into one of these, with this limit: at most
// PASSWORD_MAX_LENGTH characters and the terminator. Wiped after each use.
constexpr int ENTRY_TEXT_SIZE = PASSWORD_MAX_LENGTH + 1;
extern char entryText[ENTRY_TEXT_SIZE];
extern char verificationText[ENTRY_TEXT_SIZE];

BOOL PASSWORD(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL MODPASSWORD(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL UNLOCK(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);

// The unlock dialog's count of wrong passwords in a row, which holds off
// the next try for a while. A locked start (the display came back after its
// drawing process ended) takes up the count and the moment of the last wrong
// password that the ended one left; any other start forgets them.
void LoadUnlockTries(BOOL lockedStart);
// Forgets the count in memory only: a new run in the same process.
void ResetUnlockTries();
