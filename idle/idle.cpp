// The idle watch: one timer procedure serves the idle timer while the display
// is down and the pattern timer while it is up; ActivateSaver and
// DeactivateSaver put the display up and take it down.
#include "idle/idle.h"

#include "patterns/patterns.h"
#include "resources/ids.h"

namespace {

constexpr UINT TEST_TIMER_MS = 1;

// Set when a protected display could not hold the desktop's input: the
// display stays down and the next idle tick tries again.
bool lockRefused = false;

// Set while the display that is up came up protected, or while one is about
// to come up locked whatever the Protect setting. The protection is decided
// once, when the display comes up: the settings dialog that ActivateSaver
// closes as OK reads its Protect box back into the setting, and a box left
// clear must not turn the lock into a display that any key ends.
bool lockedDisplay = false;

std::int16_t IdleThreshold() {
    return static_cast<std::int16_t>(IDLE_TICKS_PER_MINUTE * saverSettings.minutes);
}

}  // namespace

void ResetIdleWatch() {
    lockRefused = false;
    lockedDisplay = false;
}

BOOL DisplayProtected() {
    return saverState.testMode == 0 && (lockedDisplay || saverSettings.protect == 1) ? TRUE : FALSE;
}

WORD PollIdleKeys() {
    static const int WATCHED_KEYS[] = {VK_RETURN, VK_SPACE, VK_SHIFT, 'A', 'E'};
    WORD pressed = 0;
    for (int vk : WATCHED_KEYS) {
        pressed = static_cast<WORD>(pressed + (GetAsyncKeyState(vk) & 1));
    }
    return pressed;
}

void LULLTIMER(HWND, UINT, UINT, DWORD) {
    if (saverState.idleTicks == 0) {
        GetCursorPos(&saverState.refCursor);
        GetCaretPos(&saverState.refCaret);
    }
    if (saverState.active == 0) {
        WORD keys = PollIdleKeys();
        // The desktop's word counts as a watched key does: a program that
        // plays a video, or one that simulated the user's activity.
        BOOL inhibited = IsIdleInhibited();
        POINT cursor;
        POINT caret;
        GetCursorPos(&cursor);
        GetCaretPos(&caret);
        if (keys == 0 && !inhibited && cursor.x == saverState.refCursor.x && cursor.y == saverState.refCursor.y &&
            caret.x == saverState.refCaret.x && caret.y == saverState.refCaret.y) {
            ++saverState.idleTicks;
        } else {
            saverState.idleTicks = 0;
        }
    }
    if (IdleThreshold() == saverState.idleTicks) {
        ActivateSaver();
        // A display that could not lock is tried again at the next idle tick.
        saverState.idleTicks = lockRefused ? static_cast<std::int16_t>(IdleThreshold() - 1) : 0;
    } else if (saverState.active == 1) {
        InvalidateRect(saverState.saverWindow, nullptr, FALSE);
    }
}

void ActivateSaver() {
    lockRefused = false;
    if (DisplayProtected()) {
        // A locked display must hold every key and pointer action of the
        // desktop; without that hold it would only pretend to lock.
        // Kept beyond this process first: should it end while the display
        // holds, the display comes back with this password, whatever the
        // profile says by then.
        SetLockPassword(saverSettings.password);
        SetSysModalWindow(saverState.saverWindow);
        if (GetSysModalWindow() != saverState.saverWindow) {
            lockRefused = true;
            lockedDisplay = false;
            return;
        }
        lockedDisplay = true;
    }
    saverState.active = 1;
    KillTimer(0, saverState.timerId);
    if (saverSettings.pattern != PATTERN_NONE) {
        saverState.timerId = SetTimer(0, PATTERN_TIMER_ID, static_cast<UINT>(100 - saverSettings.speed),
                                      saverState.timerCallback);
        StartPattern();
    }
    if (saverState.testMode == 0) {
        if (saverState.mousePresent != 0) {
            saverState.hideCount = 0;
            do {
                ++saverState.hideCount;
            } while (ShowCursor(FALSE) >= 0);
        }
        if (IsWindow(saverState.settingsDialog)) {
            HWND ok = GetDlgItem(saverState.settingsDialog, SETTINGS_OK_BUTTON);
            SendMessage(saverState.settingsDialog, WM_COMMAND, SETTINGS_OK_BUTTON, MAKELONG(ok, 0));
        }
    }
    ShowWindow(saverState.saverWindow, SW_SHOWMAXIMIZED);
    InvalidateRect(saverState.saverWindow, nullptr, FALSE);
}

void ActivateLocked() {
    // The display that ended was protected, whatever the profile says now;
    // without a password there is nothing that could unlock it.
    if (saverSettings.passwordSet) {
        lockedDisplay = true;
    }
    ActivateSaver();
}

void ActivateLockedOnce() {
    // Protected for this display only: the setting stays as it is.
    lockedDisplay = true;
    ActivateSaver();
}

void DeactivateSaver() {
    lockedDisplay = false;
    if (saverState.active == 1) {
        saverState.active = 0;
        KillTimer(0, saverState.timerId);
        saverState.timerId = SetTimer(0, IDLE_TIMER_ID, IDLE_TIMER_MS, saverState.timerCallback);
        if (saverState.testMode == 0 && saverState.mousePresent != 0) {
            for (int i = 0; i < saverState.hideCount; ++i) {
                ShowCursor(TRUE);
            }
        }
    }
    ShowWindow(saverState.saverWindow, SW_HIDE);
}

void RunTestDisplay(HWND settingsDialog) {
    KillTimer(0, saverState.timerId);
    saverState.timerId = SetTimer(0, IDLE_TIMER_ID, TEST_TIMER_MS, saverState.timerCallback);
    EnableWindow(settingsDialog, FALSE);
    ActivateSaver();
}
