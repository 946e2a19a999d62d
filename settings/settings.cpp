// The settings store: LoadSettings fills saverSettings from the profile once
// at start, SaveSettings writes the five settings when the user saves. A bad
// or missing value gives its default; the password's validity decides
// whether the stored Protect value may turn protection on.
#include "settings/settings.h"

#include <cstdio>
#include <cstring>

#include "password/password.h"

namespace {

// The two numbers: read with a default, anything outside 1..highest gives the default.
struct NumberSetting {
    const char* key;
    std::int16_t SaverSettings::*field;
    std::int16_t defaultValue;
    std::int16_t highest;
};
constexpr NumberSetting NUMBER_SETTINGS[] = {
    {"Speed", &SaverSettings::speed, SPEED_DEFAULT, SPEED_MAX},
    {"Minutes", &SaverSettings::minutes, MINUTES_DEFAULT, MINUTES_MAX},
};

const char PROTECT_KEY[] = "Protect";
const char AUTOLOAD_KEY[] = "Autoload";
const char PASSWORD_KEY[] = "Password";
const char PATTERN_KEY[] = "Pattern";
const char ON[] = "On";
const char OFF[] = "Off";
const char NO_PASSWORD[] = "None";
const char TAMPER_TEXT[] = "Someone may have tampered with your password";

// The flags are read as their first three characters, the pattern as its first 29.
constexpr int FLAG_BUFFER_SIZE = 4;
constexpr int PATTERN_BUFFER_SIZE = 30;

// The order in which a loaded pattern name is compared; the first equal one decides.
struct PatternEntry {
    const char* name;
    PatternKind kind;
};
constexpr PatternEntry PATTERN_LOAD_ORDER[] = {
    {"None", PATTERN_NONE},       {"Lines", PATTERN_LINES}, {"Triangles", PATTERN_TRIANGLES},
    {"Circles", PATTERN_CIRCLES}, {"Squares", PATTERN_SQUARES}, {"Dragon", PATTERN_DRAGON},
    {"Pie", PATTERN_PIE},         {"Chord", PATTERN_CHORD},  {"Arc", PATTERN_ARC},
    {"Cube", PATTERN_CUBE},       {"Butterfly", PATTERN_BUTTERFLY},
};

bool IsOff(const char* text) {
    return lstrcmp(text, OFF) == 0;
}

void WriteNumber(const char* key, std::int16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%d", value);
    WriteProfileString(APP_NAME, key, text);
}

// Takes a flag from its box's check state and writes it as "On" or "Off".
void WriteFlag(HWND box, const char* key, WORD& flag) {
    flag = SendMessage(box, BM_GETCHECK, 0, 0) != 0 ? 1 : 0;
    WriteProfileString(APP_NAME, key, flag ? ON : OFF);
}

}  // namespace

void LoadSettings() {
    for (const NumberSetting& setting : NUMBER_SETTINGS) {
        // A value beyond 32767 turns negative here and so gives the default too.
        auto value = static_cast<std::int16_t>(GetProfileInt(APP_NAME, setting.key, setting.defaultValue));
        saverSettings.*setting.field = (value < 1 || value > setting.highest) ? setting.defaultValue : value;
    }
    char protectText[FLAG_BUFFER_SIZE];
    char autoloadText[FLAG_BUFFER_SIZE];
    GetProfileString(APP_NAME, PROTECT_KEY, OFF, protectText, FLAG_BUFFER_SIZE);
    GetProfileString(APP_NAME, AUTOLOAD_KEY, ON, autoloadText, FLAG_BUFFER_SIZE);
    GetProfileString(APP_NAME, PASSWORD_KEY, NO_PASSWORD, saverSettings.password, PASSWORD_BUFFER_SIZE);

    // A start after a protected display ended under the program: the
    // password that display was locked with ends it, whatever the profile
    // says now.
    saverSettings.passwordSet = 0;
    char locked[PASSWORD_BUFFER_SIZE];
    if (GetLockPassword(locked, PASSWORD_BUFFER_SIZE) && IsStoredPassword(locked)) {
        std::memcpy(saverSettings.password, locked, sizeof locked);
        saverSettings.passwordSet = 1;
    }
    WipePassword(locked, PASSWORD_BUFFER_SIZE);
    // Only a hash that can be verified is a password; anything else, which
    // this program never writes, counts as none.
    if (saverSettings.passwordSet == 0 && lstrcmp(saverSettings.password, NO_PASSWORD) != 0) {
        if (IsStoredPassword(saverSettings.password)) {
            saverSettings.passwordSet = 1;
        } else {
            std::strcpy(saverSettings.password, NO_PASSWORD);
        }
    }

    // Protection is never on without a password. The profile keeps its
    // Protect value, so the message comes again at the next start.
    saverSettings.protect = 0;
    if (!IsOff(protectText)) {
        if (saverSettings.passwordSet) {
            saverSettings.protect = 1;
        } else {
            MessageBox(saverState.saverWindow, TAMPER_TEXT, APP_NAME, MB_OK | MB_ICONHAND);
        }
    }
    saverSettings.autoload = IsOff(autoloadText) ? 0 : 1;

    char patternText[PATTERN_BUFFER_SIZE];
    GetProfileString(APP_NAME, PATTERN_KEY, PATTERN_NAMES[PATTERN_LINES], patternText, PATTERN_BUFFER_SIZE);
    saverSettings.pattern = PATTERN_LINES;
    for (const PatternEntry& entry : PATTERN_LOAD_ORDER) {
        if (lstrcmp(patternText, entry.name) == 0) {
            saverSettings.pattern = entry.kind;
            break;
        }
    }
}

void SaveSettings(HWND protectBox, HWND autoloadBox) {
    for (const NumberSetting& setting : NUMBER_SETTINGS) {
        WriteNumber(setting.key, saverSettings.*setting.field);
    }
    WriteFlag(protectBox, PROTECT_KEY, saverSettings.protect);
    WriteFlag(autoloadBox, AUTOLOAD_KEY, saverSettings.autoload);
    PatternKind pattern = saverSettings.pattern < PATTERN_COUNT ? saverSettings.pattern : PATTERN_LINES;
    WriteProfileString(APP_NAME, PATTERN_KEY, PATTERN_NAMES[pattern]);
}
