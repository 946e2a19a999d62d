// The saver window's procedure: creation, painting, the open-settings
// command and destruction; cursor, key and mouse-button messages go to the
// wake-up handling.
#include "idle/idle.h"
#include "patterns/patterns.h"
#include "shell/shell.h"

void RunSettingsDialog();

namespace {

bool ProtectedDisplayUp() {
    return saverState.active == 1 && saverSettings.protect == 1 && saverState.testMode == 0;
}

void OnCommand(WPARAM wParam) {
    if (ProtectedDisplayUp()) {
        // Only the unlock dialog ends a protected display.
        return;
    }
    if (wParam == CMD_OPEN_SETTINGS && saverState.settingsOpen != 1) {
        RunSettingsDialog();
        return;
    }
    if (IsWindow(saverState.settingsDialog)) {
        SetFocus(saverState.settingsDialog);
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
            OnCommand(wParam);
            return 0;
        default:
            return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}
