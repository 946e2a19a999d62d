// The settings store: the "Velvet Shadow" section of the user's profile.
#pragma once
#include "shell/saver.h"

// The limits and defaults of the two numbers, shared with the settings dialog.
constexpr std::int16_t SPEED_DEFAULT = 50;
constexpr std::int16_t SPEED_MAX = 100;
constexpr std::int16_t MINUTES_DEFAULT = 10;
constexpr std::int16_t MINUTES_MAX = 99;

// Fills saverSettings from the profile. The saver window must exist: it owns
// the message shown when protection is asked for without a password.
void LoadSettings();
// Writes Speed, Minutes, Protect, Autoload and Pattern, taking protect and
// autoload from the check state of the two boxes. Never writes the password.
void SaveSettings(HWND protectBox, HWND autoloadBox);
