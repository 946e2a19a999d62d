// The program's shared state: the settings that the profile fills and the
// run-time state of the saver, both static for the whole run, and the names
// the subsystems share.
#pragma once
#include "win16/windows.h"

using PatternKind = std::uint16_t;
constexpr PatternKind PATTERN_NONE = 0;
constexpr PatternKind PATTERN_ARC = 1;
constexpr PatternKind PATTERN_BUTTERFLY = 2;
constexpr PatternKind PATTERN_CHORD = 3;
constexpr PatternKind PATTERN_CIRCLES = 4;
constexpr PatternKind PATTERN_CUBE = 5;
constexpr PatternKind PATTERN_DRAGON = 6;
constexpr PatternKind PATTERN_LINES = 7;
constexpr PatternKind PATTERN_PIE = 8;
constexpr PatternKind PATTERN_SQUARES = 9;
constexpr PatternKind PATTERN_TRIANGLES = 10;
constexpr int PATTERN_COUNT = 11;

// The profile value and list text of each PatternKind, by number.
extern const char* const PATTERN_NAMES[PATTERN_COUNT];

// Large enough for the password's stored form, a hash of at most 127
// characters, and its terminator.
constexpr int PASSWORD_BUFFER_SIZE = 128;

struct SaverSettings {
    std::int16_t speed;    // 1..100
    std::int16_t minutes;  // 1..99
    PatternKind pattern;
    WORD protect;
    WORD autoload;
    WORD passwordSet;
    char password[PASSWORD_BUFFER_SIZE];  // the stored hash while passwordSet, else "None"
};

struct SaverState {
    HINSTANCE instance;
    HWND saverWindow;
    std::int16_t screenHeight;
    WORD mousePresent;
    TIMERPROC timerCallback;
    UINT timerId;
    WORD active;
    WORD testMode;
    std::int16_t idleTicks;
    POINT refCursor;
    POINT refCaret;
    std::int16_t hideCount;
    std::int16_t setCursorCount;
    HWND settingsDialog;
    WORD settingsOpen;
    HWND protectBox;
    HWND unlockDialog;
};

extern SaverSettings saverSettings;
extern SaverState saverState;

// The text that names the profile section and captions the program's messages.
extern const char APP_NAME[];

// The saver window's WM_COMMAND ids, from a second start and from the desktop.
constexpr WORD CMD_OPEN_SETTINGS = 10;
constexpr WORD CMD_ACTIVATE = 11;    // the display up now, as the idle time-out puts it
constexpr WORD CMD_LOCK = 12;        // the protected display up now, with protection on and a password set
constexpr WORD CMD_DEACTIVATE = 13;  // activity: a plain display goes down, a protected one stays
constexpr WORD CMD_EXIT = 14;        // the program ends, unless a protected display is up
constexpr WORD CMD_LOCK_NOW = 15;    // the protected display now, for once, whatever the profile's Protect
// What the saver window answers a command that another start waits for: 0
// when done, else why it refused.
constexpr LRESULT CMD_REFUSED_NO_PASSWORD = 1;  // a lock without a password to end it
constexpr LRESULT CMD_REFUSED_LOCKED = 2;       // only the password ends a protected display
constexpr LRESULT CMD_REFUSED_NO_HOLD = 3;      // another program holds the keyboard or mouse: no lock
constexpr LRESULT CMD_REFUSED_CANNOT_LOCK = 4;  // the desktop never lets the program hold its input: no lock
