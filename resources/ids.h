// The program's control and menu-item ids: what its dialog templates give the
// controls (dialogs.cpp) and what its dialog procedures and the idle watch ask
// for. One name a meaning: an id that several dialogs share (the first entry
// field of the password boxes) has one name. OK and Cancel are the system's
// IDOK and IDCANCEL; labels that nobody asks for keep plain numbers in the
// templates.
#pragma once

// The settings dialog "LULL" and its menu.
constexpr int LOGO_FRAME = 1414;  // the band that receives the logo
constexpr int PATTERN_LIST = 110;
constexpr int SETTINGS_OK_BUTTON = 121;
constexpr int SAVE_BUTTON = 122;
constexpr int MINUTES_FIELD = 123;
constexpr int SPEED_FIELD = 124;
constexpr int TEST_BUTTON = 125;
constexpr int PASSWORD_BUTTON = 128;
constexpr int PROTECT_BOX = 129;
constexpr int AUTOLOAD_BOX = 130;
constexpr int SPEED_BAR = 350;
constexpr int MINUTES_BAR = 351;
constexpr int ABOUT_ITEM = 300;
constexpr int FEE_NOTICE_ITEM = 301;

// The password dialogs "PASSWORD" and "MODPASSWORD" and the unlock box
// "UNLOCK". The first entry field takes the password typed: the new one in
// PASSWORD, the current one in MODPASSWORD, the one that unlocks in UNLOCK.
constexpr int PASSWORD_FIELD = 150;
constexpr int NEW_FIELD = 151;  // MODPASSWORD's new password
constexpr int VERIFICATION_FIELD = 152;
constexpr int NEW_LABEL = 153;
constexpr int VERIFICATION_LABEL = 154;
