// The entry function: one instance at a time, the hidden full-screen saver
// window, the settings, the idle timer, the optional settings dialog at start,
// and the program's one message loop.
#include "idle/idle.h"
#include "password/password_dialogs.h"
#include "settings/settings.h"
#include "shell/shell.h"

namespace {

// Starts the program and pumps its messages until the saver window's destruction posts the quit
// message. A second start only passes a command to the running instance; a first one registers the
// class, creates the window, loads the settings and starts the timer, in that order, before the
// loop. The handles go into saverState, where the window procedure finds them.
constexpr int NAME_BUFFER = 30;
constexpr UINT CLASS_NAME_STRING = 18;
constexpr UINT TITLE_STRING = 19;

char className[NAME_BUFFER];
char windowTitle[NAME_BUFFER];

}  // namespace

#include "settings/settings_dialog.h"

// Runs the settings dialog modally, owned by the saver window.
void RunSettingsDialog() {
    DLGPROC proc = MakeProcInstance(LULLSETTINGS, saverState.instance);
    // Returns only once the dialog has closed; meanwhile the dialog's own loop dispatches
    // messages, the timer's included.
    DialogBox(saverState.instance, "LULL", saverState.saverWindow, proc);
    FreeProcInstance(proc);
}

BOOL RegisterSaverClass(HINSTANCE instance) {
    // Fills the static name buffers that WinMain passes to CreateWindow, so registration has to
    // come first.
    LoadString(instance, CLASS_NAME_STRING, className, NAME_BUFFER);
    LoadString(instance, TITLE_STRING, windowTitle, NAME_BUFFER);

    HLOCAL block = LocalAlloc(LHND, sizeof(WNDCLASS));
    auto* wc = static_cast<WNDCLASS*>(LocalLock(block));
    if (wc == nullptr) {
        LocalFree(block);
        return FALSE;
    }
    wc->style = CS_HREDRAW | CS_VREDRAW;
    wc->lpfnWndProc = LULLPROC;
    wc->cbClsExtra = 0;
    wc->cbWndExtra = 0;
    wc->hInstance = instance;
    wc->hIcon = LoadIcon(instance, "lull_icon");
    wc->hCursor = LoadCursor(0, IDC_ARROW);
    wc->hbrBackground = GetStockObject(BLACK_BRUSH);
    wc->lpszMenuName = nullptr;
    wc->lpszClassName = className;
    BOOL result = RegisterClass(wc);
    LocalUnlock(block);
    // RegisterClass has copied the structure, so the block can go.
    LocalFree(block);
    return result;
}

int WinMain(HINSTANCE instance, HINSTANCE prevInstance, LPSTR cmdLine, int) {
    int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    saverState.screenHeight = static_cast<std::int16_t>(GetSystemMetrics(SM_CYSCREEN));
    saverState.mousePresent = static_cast<WORD>(GetSystemMetrics(SM_MOUSEPRESENT));
    saverState.instance = instance;

    if (prevInstance != 0) {
        // Both instances share one data layout: the same address names the
        // running instance's saver window.
        GetInstanceData(prevInstance, reinterpret_cast<BYTE*>(&saverState.saverWindow), sizeof(HWND));
        // Posted, not sent: this start ends without waiting for the dialog to close.
        PostMessage(saverState.saverWindow, WM_COMMAND, CMD_OPEN_SETTINGS, 0);
        return 1;
    }

    if (!RegisterSaverClass(saverState.instance)) {
        return 0;
    }
    saverState.saverWindow = CreateWindow(className, windowTitle, WS_POPUP | WS_BORDER, 0, 0, screenWidth,
                                          saverState.screenHeight, 0, 0, saverState.instance, nullptr);
    if (saverState.saverWindow == 0) {
        return 0;
    }
    ShowWindow(saverState.saverWindow, SW_HIDE);
    UpdateWindow(saverState.saverWindow);

    LoadSettings();

    saverState.timerCallback = MakeProcInstance(LULLTIMER, saverState.instance);
    // With no window given, the system picks the timer's id, so the returned one is kept for
    // KillTimer in WM_DESTROY.
    saverState.timerId = SetTimer(0, IDLE_TIMER_ID, IDLE_TIMER_MS, saverState.timerCallback);
    if (saverState.timerId == 0) {
        MessageBox(saverState.saverWindow, "Too many Clocks or Timers", APP_NAME, MB_OK | MB_ICONEXCLAMATION);
        return 0;
    }

    LoadUnlockTries(cmdLine && lstrcmp(cmdLine, LOCKED_START_COMMAND) == 0);
    // A locked start takes precedence over autoload, so no settings dialog opens then.
    if (cmdLine && lstrcmp(cmdLine, LOCKED_START_COMMAND) == 0) {
        ActivateLocked();
    } else if (saverSettings.autoload) {
        RunSettingsDialog();
    }

    MSG msg;
    while (GetMessage(&msg, 0, 0, 0)) {
        // The modeless unlock dialog needs this for its Tab and Enter keys; a message handled here
        // must not be dispatched again.
        if (saverState.unlockDialog != 0 && IsDialogMessage(saverState.unlockDialog, &msg)) {
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    return msg.wParam;
}
