// The settings dialog: the logo band, the speed and minutes fields with their
// spinner bars, the pattern list, the Protect and Autoload boxes, and the
// buttons that save, test, set the password and close. Its menu opens the
// fee notice and the About box. The dialog changes saverSettings as the user
// works; only Save writes the profile.
#include "settings/settings_dialog.h"

#include "idle/idle.h"
#include "password/password_dialogs.h"
#include "resources/ids.h"
#include "settings/settings.h"

namespace {

// The two numbers, each an edit field with a spinner bar beside it.
struct NumberControl {
    int fieldId;
    int barId;
    std::int16_t SaverSettings::*value;
    std::int16_t highest;
    std::int16_t defaultValue;
};
constexpr NumberControl SPEED = {SPEED_FIELD, SPEED_BAR, &SaverSettings::speed, SPEED_MAX, SPEED_DEFAULT};
constexpr NumberControl MINUTES = {MINUTES_FIELD, MINUTES_BAR, &SaverSettings::minutes, MINUTES_MAX, MINUTES_DEFAULT};

// The logo bitmaps by screen height; every other height gets the full logo.
struct LogoChoice {
    int screenHeight;
    const char* bitmap;
};
constexpr LogoChoice LOGO_CHOICES[] = {{200, "cga"}, {350, "ega"}};
constexpr const char* FULL_LOGO = "logo";

// Said once a run, when the Protect box is first seen ticked on a desktop
// that never lets the program hold its input: the setting stays the user's
// (the same profile serves sessions that can lock), but here it locks nothing.
constexpr char CANNOT_LOCK_TEXT[] =
    "Velvet Shadow cannot lock this Wayland session. While Protect is on, the display does not come up; "
    "lock the screen with the desktop's own locker.";

HWND dialogWindow;
HWND autoloadBox;
bool toldCannotLock;
HWND speedBar;
HWND minutesBar;
HBITMAP logoBitmap;

void DropLogo() {
    if (logoBitmap != 0) {
        DeleteObject(logoBitmap);
        logoBitmap = 0;
    }
}

void ShowNumber(const NumberControl& number) {
    SetDlgItemInt(dialogWindow, number.fieldId, static_cast<UINT>(saverSettings.*number.value), FALSE);
}

void SetUpBar(HWND bar, const NumberControl& number) {
    SetScrollRange(bar, SB_CTL, 1, number.highest, TRUE);
    SetScrollPos(bar, SB_CTL, saverSettings.*number.value, TRUE);
}

BOOL OnInitDialog(HWND dialog) {
    if (saverState.settingsOpen == 1) {
        return FALSE;
    }
    saverState.settingsOpen = 1;
    saverState.settingsDialog = dialog;
    dialogWindow = dialog;
    SetMenu(dialog, LoadMenu(saverState.instance, "LULL"));
    saverState.protectBox = GetDlgItem(dialog, PROTECT_BOX);
    autoloadBox = GetDlgItem(dialog, AUTOLOAD_BOX);
    // The list is unsorted: each name's index is its PatternKind.
    for (const char* name : PATTERN_NAMES) {
        SendDlgItemMessage(dialog, PATTERN_LIST, CB_ADDSTRING, 0, PointerParam(name));
    }
    if (saverSettings.passwordSet == 0) {
        EnableWindow(saverState.protectBox, FALSE);
    } else if (saverSettings.protect == 1) {
        CheckDlgButton(dialog, PROTECT_BOX, 1);
        // Told once the dialog shows, as a click that ticked the box would.
        PostMessage(dialog, WM_COMMAND, PROTECT_BOX, MAKELONG(saverState.protectBox, BN_CLICKED));
    }
    if (saverSettings.autoload == 1) {
        CheckDlgButton(dialog, AUTOLOAD_BOX, 1);
    }
    ShowNumber(MINUTES);
    ShowNumber(SPEED);
    SendDlgItemMessage(dialog, PATTERN_LIST, CB_SETCURSEL, saverSettings.pattern, 0);
    speedBar = GetDlgItem(dialog, SPEED.barId);
    SetUpBar(speedBar, SPEED);
    minutesBar = GetDlgItem(dialog, MINUTES.barId);
    SetUpBar(minutesBar, MINUTES);
    // The dialog manager gives the focus to the first tab stop.
    return TRUE;
}

// Runs a password or information dialog over the disabled settings dialog.
// Its owner is the saver window, as for every dialog of the program.
void RunChildDialog(HWND dialog, LPCSTR templateName, DLGPROC proc) {
    EnableWindow(dialog, FALSE);
    DLGPROC instanceProc = MakeProcInstance(proc, saverState.instance);
    DialogBox(saverState.instance, templateName, saverState.saverWindow, instanceProc);
    FreeProcInstance(instanceProc);
    EnableWindow(dialog, TRUE);
    SetFocus(dialog);
}

BOOL OnCommand(HWND dialog, WPARAM id, LPARAM lParam) {
    WORD code = HIWORD(static_cast<DWORD>(lParam));
    // Whichever control tells it: a new choice in the list holds at once.
    if (code == CBN_SELCHANGE || code == CBN_EDITCHANGE) {
        LONG selection = SendDlgItemMessage(dialog, PATTERN_LIST, CB_GETCURSEL, 0, 0);
        if (selection >= 0 && selection < PATTERN_COUNT) {
            saverSettings.pattern = static_cast<PatternKind>(selection);
        }
    }
    switch (id) {
        case SETTINGS_OK_BUTTON:
            ReadSettingsFields();
            DropLogo();
            EndDialog(dialog, 1);
            saverState.settingsDialog = 0;
            saverState.settingsOpen = 0;
            return TRUE;
        case SAVE_BUTTON:
            ReadSettingsFields();
            SaveSettings(saverState.protectBox, autoloadBox);
            return FALSE;
        case TEST_BUTTON:
            saverState.testMode = 1;
            saverState.active = 1;
            ReadSettingsFields();
            RunTestDisplay(dialog);
            return FALSE;
        case PASSWORD_BUTTON:
            if (saverSettings.passwordSet == 1) {
                RunChildDialog(dialog, "MODPASSWORD", MODPASSWORD);
            } else {
                RunChildDialog(dialog, "PASSWORD", PASSWORD);
            }
            return FALSE;
        case PROTECT_BOX:
            if (!toldCannotLock && IsDlgButtonChecked(dialog, PROTECT_BOX) != 0 && !CanHoldDesktop()) {
                toldCannotLock = true;
                MessageBox(dialog, CANNOT_LOCK_TEXT, APP_NAME, MB_OK | MB_ICONINFORMATION);
            }
            return FALSE;
        case ABOUT_ITEM:
            RunChildDialog(dialog, "ABOUT", ABOUT);
            return FALSE;
        case FEE_NOTICE_ITEM:
            RunChildDialog(dialog, "REGISTER", ABOUT);
            return FALSE;
        default:
            return FALSE;
    }
}

// The spinners: the upper arrow raises the value, though the bar's range
// runs from 1 at its top.
BOOL OnVScroll(WPARAM code, LPARAM lParam) {
    HWND bar = HIWORD(static_cast<DWORD>(lParam));
    const NumberControl& number = bar == speedBar ? SPEED : MINUTES;
    std::int16_t& value = saverSettings.*number.value;
    switch (code) {
        case SB_LINEUP:
            ++value;
            if (value >= number.highest) {
                value = number.highest;
            }
            break;
        case SB_LINEDOWN:
            --value;
            if (value <= 1) {
                value = 1;
            }
            break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK:
            value = static_cast<std::int16_t>(LOWORD(static_cast<DWORD>(lParam)));
            break;
        default:
            return FALSE;
    }
    SetScrollPos(bar == speedBar ? speedBar : minutesBar, SB_CTL, value, TRUE);
    ShowNumber(number);
    return FALSE;
}

BOOL OnClose(HWND dialog) {
    int answer = MessageBox(dialog, "Terminate Velvet Shadow ?", " ", MB_YESNO | MB_DEFBUTTON2 | MB_ICONINFORMATION);
    if (answer == IDYES) {
        // The settings are not saved.
        DropLogo();
        EndDialog(dialog, 0);
        PostQuitMessage(0);
    }
    return TRUE;
}

// Reads one number field; a value outside 1..highest becomes the default,
// in the field too.
void ReadNumber(const NumberControl& number) {
    auto value = static_cast<std::int16_t>(GetDlgItemInt(dialogWindow, number.fieldId, nullptr, FALSE));
    saverSettings.*number.value = value;
}

void CheckNumber(const NumberControl& number) {
    std::int16_t value = saverSettings.*number.value;
    if (value < 1 || value > number.highest) {
        saverSettings.*number.value = number.defaultValue;
        ShowNumber(number);
    }
}

WORD Checked(HWND box) {
    return SendMessage(box, BM_GETCHECK, 0, 0) != 0 ? 1 : 0;
}

}  // namespace

void ResetSettingsDialog() {
    dialogWindow = 0;
    toldCannotLock = false;
    autoloadBox = 0;
    speedBar = 0;
    minutesBar = 0;
    logoBitmap = 0;
}

void ReadSettingsFields() {
    // An empty field, or one without a number, reads as 0.
    ReadNumber(SPEED);
    ReadNumber(MINUTES);
    CheckNumber(SPEED);
    CheckNumber(MINUTES);
    saverSettings.protect = Checked(saverState.protectBox);
    saverSettings.autoload = Checked(autoloadBox);
}

void PaintLogo() {
    HDC dc = GetDC(dialogWindow);
    int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    RECT client;
    GetClientRect(dialogWindow, &client);
    RECT frame;
    GetClientRect(GetDlgItem(dialogWindow, LOGO_FRAME), &frame);

    const char* name = FULL_LOGO;
    for (const LogoChoice& choice : LOGO_CHOICES) {
        if (screenHeight == choice.screenHeight) {
            name = choice.bitmap;
        }
    }
    // One bitmap held at a time: the one of the last paint goes first.
    DropLogo();
    logoBitmap = LoadBitmap(saverState.instance, name);

    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ previous = SelectObject(memory, logoBitmap);
    SetMapMode(memory, GetMapMode(dc));
    BITMAP bitmap{};
    GetObject(logoBitmap, sizeof bitmap, &bitmap);
    POINT source{static_cast<std::int16_t>(bitmap.bmWidth), static_cast<std::int16_t>(bitmap.bmHeight)};
    DPtoLP(dc, &source, 1);
    POINT band{0, frame.bottom};
    DPtoLP(dc, &band, 1);
    StretchBlt(dc, client.left, client.top, client.right - client.left, band.y, memory, 0, 0, source.x, source.y,
               SRCCOPY);
    // The bitmap leaves the memory context before it goes, so that it can be
    // deleted later.
    SelectObject(memory, previous);
    DeleteDC(memory);
    ReleaseDC(dialogWindow, dc);
}

BOOL LULLSETTINGS(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_INITDIALOG:
            return OnInitDialog(dialog);
        case WM_COMMAND:
            return OnCommand(dialog, wParam, lParam);
        case WM_VSCROLL:
            return OnVScroll(wParam, lParam);
        case WM_PAINT: {
            PAINTSTRUCT ps;
            BeginPaint(dialog, &ps);
            PaintLogo();
            EndPaint(dialog, &ps);
            return FALSE;
        }
        case WM_CLOSE:
            return OnClose(dialog);
        default:
            return FALSE;
    }
}
