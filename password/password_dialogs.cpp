// The two dialogs that set the password: PASSWORD for the first one,
// MODPASSWORD to replace it once the current one has been typed. An accepted
// password goes to StorePassword, which writes it to the profile at once.
// The typed texts live in the two entry buffers only as long as one check
// takes, and are wiped on every path.
//
// A check of the current password costs as much as the hash was made to
// cost (tens of milliseconds): MODPASSWORD checks the field once typing
// pauses, not at every key, so that typing does not lag behind the keys.
#include "password/password_dialogs.h"

#include <initializer_list>

#include "resources/ids.h"

char entryText[ENTRY_TEXT_SIZE];
char verificationText[ENTRY_TEXT_SIZE];

namespace {

constexpr UINT BEEP = 1;
// The dialog's own timer for the check of the current password, and the
// pause in typing after which it runs: longer than the gap between the keys
// of a typist in full flow, short enough to seem at once.
constexpr UINT CHECK_TIMER = 1;
constexpr UINT CHECK_PAUSE_MS = 250;
const char TOO_SHORT_TEXT[] = "Must be at least 4 characters";
const char TOO_SHORT_CAPTION[] = "Password";

// PASSWORD's first entry field, where the focus goes back after a short entry.
HWND passwordField;
// MODPASSWORD's controls that stay disabled until the current password has been typed.
HWND newLabel;
HWND newField;
HWND verificationLabel;
HWND verificationField;
HWND okButton;

enum class NewPassword { Mismatch, TooShort, Stored, Refused };

void WipeEntries() {
    WipePassword(entryText, ENTRY_TEXT_SIZE);
    WipePassword(verificationText, ENTRY_TEXT_SIZE);
}

// Reads a new password and its verification and stores it when the two
// agree and it is long enough. The texts are compared before the length:
// two different short texts are a mismatch.
NewPassword TakeNewPassword(HWND dialog, int passwordId) {
    GetDlgItemText(dialog, passwordId, entryText, ENTRY_TEXT_SIZE);
    GetDlgItemText(dialog, VERIFICATION_FIELD, verificationText, ENTRY_TEXT_SIZE);
    NewPassword outcome = NewPassword::Stored;
    if (lstrcmp(entryText, verificationText) != 0) {
        outcome = NewPassword::Mismatch;
    } else if (lstrlen(entryText) < PASSWORD_MIN_LENGTH) {
        outcome = NewPassword::TooShort;
    } else if (!StorePassword(entryText)) {
        outcome = NewPassword::Refused;
    }
    WipeEntries();
    return outcome;
}

void SayTooShort(HWND dialog, HWND focus) {
    MessageBox(dialog, TOO_SHORT_TEXT, TOO_SHORT_CAPTION, MB_OK | MB_ICONINFORMATION);
    SetFocus(focus);
}

void OnPasswordOk(HWND dialog) {
    switch (TakeNewPassword(dialog, PASSWORD_FIELD)) {
        case NewPassword::Mismatch:
        case NewPassword::Refused:
            MessageBeep(BEEP);
            break;
        case NewPassword::TooShort:
            SayTooShort(dialog, passwordField);
            break;
        case NewPassword::Stored:
            EndDialog(dialog, 1);
            break;
    }
}

void EnableNewPasswordControls(BOOL enable) {
    for (HWND control : {newLabel, newField, verificationLabel, verificationField, okButton}) {
        EnableWindow(control, enable);
    }
}

// The current-password field as it stands: when it holds the password, the
// new-password controls come on and take the focus; nothing turns them off.
void CheckCurrentPassword(HWND dialog) {
    GetDlgItemText(dialog, PASSWORD_FIELD, entryText, ENTRY_TEXT_SIZE);
    // No stored password is shorter than the shortest accepted one.
    bool matches = lstrlen(entryText) >= PASSWORD_MIN_LENGTH && VerifyPassword(entryText);
    WipeEntries();
    if (matches) {
        EnableNewPasswordControls(TRUE);
        SetFocus(newField);
    }
}

// At every change of the current-password field: the check waits for a
// pause in typing, each key putting it off again. So the controls come on
// once the keystroke that completes the current password is the last one.
// A text too short to be a password needs no check; without a timer to be
// had the check runs at once.
void OnCurrentPasswordChange(HWND dialog) {
    KillTimer(dialog, CHECK_TIMER);
    GetDlgItemText(dialog, PASSWORD_FIELD, entryText, ENTRY_TEXT_SIZE);
    bool longEnough = lstrlen(entryText) >= PASSWORD_MIN_LENGTH;
    WipeEntries();
    if (longEnough && SetTimer(dialog, CHECK_TIMER, CHECK_PAUSE_MS, nullptr) == 0) {
        CheckCurrentPassword(dialog);
    }
}

void EndModify(HWND dialog) {
    KillTimer(dialog, CHECK_TIMER);
    EndDialog(dialog, 1);
}

void OnModifyOk(HWND dialog) {
    switch (TakeNewPassword(dialog, NEW_FIELD)) {
        case NewPassword::Mismatch:
            MessageBeep(BEEP);
            // Owned by the saver window: the dialog stays enabled meanwhile.
            MessageBox(saverState.saverWindow, "Verification test Failed", " ", MB_OK | MB_ICONINFORMATION);
            SetFocus(newField);
            break;
        case NewPassword::TooShort:
            MessageBeep(BEEP);
            SayTooShort(dialog, newField);
            break;
        case NewPassword::Refused:
            MessageBeep(BEEP);
            break;
        case NewPassword::Stored:
            EndModify(dialog);
            break;
    }
}

}  // namespace

BOOL PASSWORD(HWND dialog, UINT msg, WPARAM wParam, LPARAM) {
    switch (msg) {
        case WM_INITDIALOG:
            passwordField = GetDlgItem(dialog, PASSWORD_FIELD);
            return TRUE;
        case WM_COMMAND:
            if (wParam == IDOK) {
                OnPasswordOk(dialog);
            } else if (wParam == IDCANCEL) {
                EndDialog(dialog, 1);
            }
            return TRUE;
        default:
            return FALSE;
    }
}

BOOL MODPASSWORD(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_INITDIALOG:
            newField = GetDlgItem(dialog, NEW_FIELD);
            verificationField = GetDlgItem(dialog, VERIFICATION_FIELD);
            newLabel = GetDlgItem(dialog, NEW_LABEL);
            verificationLabel = GetDlgItem(dialog, VERIFICATION_LABEL);
            okButton = GetDlgItem(dialog, IDOK);
            EnableNewPasswordControls(FALSE);
            return TRUE;
        case WM_COMMAND:
            if (HIWORD(static_cast<DWORD>(lParam)) == EN_CHANGE) {
                if (wParam == PASSWORD_FIELD) {
                    OnCurrentPasswordChange(dialog);
                }
            } else if (wParam == IDOK) {
                OnModifyOk(dialog);
            } else if (wParam == IDCANCEL) {
                EndModify(dialog);
            }
            return TRUE;
        case WM_TIMER:
            if (wParam == CHECK_TIMER) {
                KillTimer(dialog, CHECK_TIMER);
                CheckCurrentPassword(dialog);
            }
            return TRUE;
        default:
            return FALSE;
    }
}
