// The saver window's procedure: creation, painting, the open-settings
// command and destruction; cursor, key and mouse-button messages go to the
// wake-up handling.
#include "idle/idle.h"
#include "patterns/patterns.h"
#include "shell/shell.h"

void RunSettingsDialog();

namespace {

bool ProtectedDisplayUp() {
    return saverState.active == 1 && DisplayProtected();
}

// A plain or test display comes down to come up protected: for CMD_LOCK (the
// machine about to sleep) when protection is on, for CMD_LOCK_NOW (a command,
// the session locked) for that once whatever the setting. Without a password
// that could unlock it, nothing.
void LockNow(bool forOnce) {
    if (!saverSettings.passwordSet || (!forOnce && saverSettings.protect != 1)) {
        return;
    }
    if (saverState.active == 1) {
        if (saverState.testMode == 1) {
            EnableWindow(saverState.settingsDialog, TRUE);
        }
        saverState.setCursorCount = 0;
        DeactivateSaver();
        saverState.testMode = 0;
    }
    if (forOnce) {
        ActivateLockedOnce();
    } else {
        ActivateLocked();
    }
    saverState.idleTicks = 0;
}

void OnCommand(WPARAM wParam) {
    if (ProtectedDisplayUp()) {
        // Only the unlock dialog ends a protected display; one asked to
        // lock is locked already.
        return;
    }
    switch (wParam) {
        case CMD_ACTIVATE:
            if (saverState.active == 0) {
                ActivateSaver();
                saverState.idleTicks = 0;
            }
            return;
        case CMD_LOCK:
            LockNow(false);
            return;
        case CMD_LOCK_NOW:
            LockNow(true);
            return;
        case CMD_DEACTIVATE:
            // One short of the count's start: the next idle tick brings it
            // to 0, as a tick that saw a watched key does.
            saverState.idleTicks = -1;
            if (saverState.active == 1 && saverState.testMode == 0 && !IsWindow(saverState.unlockDialog)) {
                saverState.setCursorCount = 0;
                DeactivateSaver();
            }
            return;
        default:
            break;
    }
    if (wParam == CMD_OPEN_SETTINGS && saverState.settingsOpen != 1) {
        RunSettingsDialog();
        return;
    }
    if (IsWindow(saverState.settingsDialog)) {
        SetFocus(saverState.settingsDialog);
    }
}

// A command of another start, which waits for the answer: 0 when done, else
// why it was refused. The others go as the hand-off and the desktop's do.
LRESULT AnswerCommand(WPARAM wParam) {
    switch (wParam) {
        case CMD_EXIT:
            if (ProtectedDisplayUp()) {
                return CMD_REFUSED_LOCKED;
            }
            DestroyWindow(saverState.saverWindow);
            return 0;
        case CMD_ACTIVATE:
            OnCommand(wParam);
            // Still down: with Protect on, the display could not hold the input.
            if (saverState.active == 0) {
                return CanHoldDesktop() ? CMD_REFUSED_NO_HOLD : CMD_REFUSED_CANNOT_LOCK;
            }
            return 0;
        case CMD_LOCK_NOW:
            // Where no display can lock, whatever is up stays as it is.
            if (!CanHoldDesktop()) {
                return CMD_REFUSED_CANNOT_LOCK;
            }
            if (!saverSettings.passwordSet) {
                return CMD_REFUSED_NO_PASSWORD;
            }
            OnCommand(wParam);
            // Locked only if it holds the input; else it stays down.
            return ProtectedDisplayUp() ? 0 : CMD_REFUSED_NO_HOLD;
        default:
            OnCommand(wParam);
            return 0;
    }
}

}  // namespace

LRESULT LULLPROC(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_CREATE:
            CreatePenSet();
            return 0;
        case WM_DESTROY:
            KillTimer(0, saverState.timerId);
            PostQuitMessage(0);
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            BeginPaint(hwnd, &ps);
            PaintFrame(ps.hdc);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_SETCURSOR:
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONDBLCLK:
        case WM_MBUTTONDOWN:
        case WM_MBUTTONDBLCLK:
            return HandleWakeInput(hwnd, msg, wParam, lParam);
        case WM_COMMAND:
            return AnswerCommand(wParam);
        default:
            return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}
