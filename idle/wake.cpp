// The saver window's answer to input: in Plain mode the second cursor message
// or any key takes the display down; in Test mode the same ends the test and
// gives the settings dialog back; in Protected mode a key or a click opens
// the unlock dialog, which alone can end the display.
#include "idle/idle.h"
#include "password/password_dialogs.h"

namespace {

enum class Mode { Protected, Test, Plain };

Mode CurrentMode() {
    if (saverState.testMode == 1) {
        return Mode::Test;
    }
    return DisplayProtected() ? Mode::Protected : Mode::Plain;
}

void EndTest() {
    EnableWindow(saverState.settingsDialog, TRUE);
    saverState.setCursorCount = 0;
    DeactivateSaver();
    saverState.testMode = 0;
}

void OpenUnlockDialog() {
    DLGPROC proc = MakeProcInstance(UNLOCK, saverState.instance);
    saverState.unlockDialog = CreateDialog(saverState.instance, "UNLOCK", saverState.saverWindow, proc);
    EnableWindow(saverState.saverWindow, TRUE);
}

void OnSetCursor(Mode mode) {
    if (mode == Mode::Protected) {
        return;
    }
    ++saverState.setCursorCount;
    if (saverState.setCursorCount < 2) {
        return;
    }
    if (mode == Mode::Test) {
        EndTest();
    } else if (!IsWindow(saverState.unlockDialog)) {
        saverState.setCursorCount = 0;
        DeactivateSaver();
    }
}

void OnKeyDown(Mode mode) {
    switch (mode) {
        case Mode::Protected:
            if (IsWindow(saverState.unlockDialog) || IsWindow(saverState.settingsDialog) || saverState.active == 0) {
                return;
            }
            OpenUnlockDialog();
            break;
        case Mode::Test:
            EndTest();
            break;
        case Mode::Plain:
            if (IsWindow(saverState.unlockDialog)) {
                return;
            }
            saverState.setCursorCount = 0;
            DeactivateSaver();
            break;
    }
}

void OnButtonDown(Mode mode) {
    if (mode != Mode::Protected || IsWindow(saverState.unlockDialog) || IsWindow(saverState.settingsDialog)) {
        return;
    }
    OpenUnlockDialog();
    saverState.setCursorCount = 0;
}

}  // namespace

LRESULT HandleWakeInput(HWND, UINT msg, WPARAM, LPARAM) {
    Mode mode = CurrentMode();
    switch (msg) {
        case WM_SETCURSOR:
            OnSetCursor(mode);
            break;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            OnKeyDown(mode);
            break;
        default:  // the mouse-button messages
            OnButtonDown(mode);
            break;
    }
    return 0;
}
