// The unlock dialog: a small system-modal box over a protected display that
// holds the cursor inside itself and asks for the password. Only the right
// password ends the display; a wrong one beeps, and nothing else closes it.
//
// A wrong password holds off the next try for a while, longer with each one
// in a row: a try (Enter) that comes sooner only beeps, unchecked. So a storm
// of Enters costs one check for each delay instead of a queue of checks that
// the owner would wait behind, and guessing is slow.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "idle/idle.h"
#include "password/password_dialogs.h"
#include "resources/ids.h"

namespace {

constexpr UINT BEEP = 1;

// How long the n-th wrong password in a row holds off the next try: the
// n-th entry, the last one for every wrong password after it.
constexpr DWORD TRY_DELAYS_MS[] = {1000, 2000, 4000, 8000, 16000, 30000};

// The count and the moment of the last wrong password (GetCurrentTime, a
// clock that every process of the desktop shares) live in a private profile
// too, so that the display coming back after its drawing process ended still
// holds them: ending that process must not reset the delay.
const char TRIES_FILE[] = "unlock.ini";
const char TRIES_SECTION[] = "Unlock";
const char FAILURES_KEY[] = "Failures";
const char LAST_FAILURE_KEY[] = "LastFailure";
constexpr WORD MAX_FAILURES = 0xFFFF;

WORD failures;
DWORD lastFailure;

DWORD TryDelayMs() {
    if (failures == 0) {
        return 0;
    }
    std::size_t index = std::min<std::size_t>(failures, std::size(TRY_DELAYS_MS)) - 1;
    return TRY_DELAYS_MS[index];
}

bool TriesHeldOff(DWORD now) {
    return failures != 0 && now - lastFailure < TryDelayMs();
}

DWORD ReadTriesValue(const char* key) {
    char value[16] = {};
    GetPrivateProfileString(TRIES_SECTION, key, "", value, sizeof value, TRIES_FILE);
    return static_cast<DWORD>(std::strtoul(value, nullptr, 10));
}

void CountFailure(DWORD now) {
    failures = failures < MAX_FAILURES ? static_cast<WORD>(failures + 1) : MAX_FAILURES;
    lastFailure = now;
    char value[16];
    std::snprintf(value, sizeof value, "%u", static_cast<unsigned>(failures));
    WritePrivateProfileString(TRIES_SECTION, FAILURES_KEY, value, TRIES_FILE);
    std::snprintf(value, sizeof value, "%lu", static_cast<unsigned long>(lastFailure));
    WritePrivateProfileString(TRIES_SECTION, LAST_FAILURE_KEY, value, TRIES_FILE);
}

void ForgetFailures() {
    failures = 0;
    lastFailure = 0;
    // Written only when something is kept: most starts find no such file.
    if (ReadTriesValue(FAILURES_KEY) != 0) {
        WritePrivateProfileString(TRIES_SECTION, nullptr, nullptr, TRIES_FILE);
    }
}

// The dialog's client area on the screen, where the cursor is held.
RECT confinement;

void OnInitDialog(HWND dialog) {
    saverState.unlockDialog = dialog;
    RECT client;
    GetClientRect(dialog, &client);
    POINT topLeft{client.left, client.top};
    POINT bottomRight{client.right, client.bottom};
    ClientToScreen(dialog, &topLeft);
    ClientToScreen(dialog, &bottomRight);
    confinement = RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
    ClipCursor(&confinement);
    SetCursorPos(topLeft.x, topLeft.y);
    // The display hid the cursor; one step up shows it over the box.
    ShowCursor(TRUE);
}

void OnEnter(HWND dialog) {
    // The check runs on the one thread, so the Enters that came while it ran
    // are taken after it, and fall into the delay that a wrong one starts.
    if (TriesHeldOff(GetCurrentTime())) {
        MessageBeep(BEEP);
        return;
    }
    GetDlgItemText(dialog, PASSWORD_FIELD, entryText, ENTRY_TEXT_SIZE);
    // No stored password is shorter than the shortest accepted one, and a
    // verification takes a noticeable moment. A text that short is no guess
    // and tells nothing: it is not counted.
    bool checked = lstrlen(entryText) >= PASSWORD_MIN_LENGTH;
    bool right = checked && VerifyPassword(entryText);
    WipePassword(entryText, ENTRY_TEXT_SIZE);
    if (!right) {
        if (checked) {
            // From the end of the check: the delay is the owner's wait at most.
            CountFailure(GetCurrentTime());
        }
        // The typed text stays in the field for the next try.
        MessageBeep(BEEP);
        return;
    }
    ForgetFailures();
    ShowCursor(FALSE);
    ClipCursor(nullptr);
    DeactivateSaver();
    DestroyWindow(dialog);
    saverState.unlockDialog = 0;
}

}  // namespace

void LoadUnlockTries(BOOL lockedStart) {
    if (!lockedStart) {
        ForgetFailures();
        return;
    }
    failures = static_cast<WORD>(std::min<DWORD>(ReadTriesValue(FAILURES_KEY), MAX_FAILURES));
    lastFailure = ReadTriesValue(LAST_FAILURE_KEY);
}

void ResetUnlockTries() {
    failures = 0;
    lastFailure = 0;
}

BOOL UNLOCK(HWND dialog, UINT msg, WPARAM wParam, LPARAM) {
    switch (msg) {
        case WM_INITDIALOG:
            OnInitDialog(dialog);
            return TRUE;
        case WM_COMMAND:
            // Enter gives 1; Escape (2) and everything else do nothing.
            if (wParam == IDOK) {
                OnEnter(dialog);
            }
            return TRUE;
        default:
            return FALSE;
    }
}
