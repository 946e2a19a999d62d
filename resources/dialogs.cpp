// The program's dialog templates and its menu, as data for the layer: the
// settings dialog "LULL" with its menu, the About box, the fee notice, the
// two password dialogs and the unlock box. Positions and sizes are dialog
// units; the template order of the controls is their tab order.
#include "resources/ids.h"
#include "resources/registration.h"
#include "win16/resource_registry.h"

namespace {

using win16::DialogItemTemplate;
using win16::DialogTemplate;
using win16::MenuTemplate;
using win16::MenuTemplateItem;

constexpr const char* STATIC = "static";
constexpr const char* BUTTON = "button";
constexpr const char* EDIT = "edit";
constexpr const char* SCROLLBAR = "scrollbar";
constexpr const char* COMBOBOX = "combobox";

// Kinds of control that several templates share.
constexpr DWORD LABEL = SS_LEFT;
constexpr DWORD CENTRED = SS_CENTER;
constexpr DWORD ICON = SS_ICON;
constexpr DWORD FRAME = SS_BLACKFRAME;
constexpr DWORD PUSH = BS_PUSHBUTTON | WS_TABSTOP;
constexpr DWORD DEFAULT_PUSH = BS_DEFPUSHBUTTON | WS_TABSTOP;
constexpr DWORD CHECK = BS_AUTOCHECKBOX | WS_TABSTOP;
// The first control of a group: the arrow keys move the focus round the
// controls from one of these to the next (the check boxes, the push buttons).
constexpr DWORD GROUP = WS_GROUP;
// Entry fields take only what they show: no sideways scrolling.
constexpr DWORD NUMBER_FIELD = ES_LEFT | WS_BORDER | WS_TABSTOP;
constexpr DWORD MASKED_FIELD = ES_LEFT | ES_PASSWORD | WS_BORDER | WS_TABSTOP;

template <int N>
constexpr DialogTemplate Dialog(const char* caption, DWORD style, int x, int y, int cx, int cy,
                                const DialogItemTemplate (&items)[N]) {
    return DialogTemplate{caption, style, x, y, cx, cy, items, N};
}

// The settings dialog.
const DialogItemTemplate LULL_ITEMS[] = {
    {STATIC, "", LOGO_FRAME, 0, 0, 140, 45, FRAME},
    {STATIC, "Speed %", 108, 6, 54, 30, 9, LABEL},
    {SCROLLBAR, "", SPEED_BAR, 59, 50, 9, 15, SBS_VERT},
    {STATIC, "Minutes", 109, 73, 54, 30, 9, LABEL},
    {SCROLLBAR, "", MINUTES_BAR, 123, 50, 9, 15, SBS_VERT},
    {BUTTON, "Protect", PROTECT_BOX, 7, 83, 44, 12, CHECK | GROUP},
    {BUTTON, "Autoload", AUTOLOAD_BOX, 64, 83, 41, 12, CHECK},
    {BUTTON, "&Pwd ...", PASSWORD_BUTTON, 7, 100, 31, 12, PUSH | GROUP},
    {BUTTON, "&Save", SAVE_BUTTON, 42, 100, 28, 12, PUSH},
    {BUTTON, "&Test", TEST_BUTTON, 74, 100, 26, 12, PUSH},
    {BUTTON, "&Ok", SETTINGS_OK_BUTTON, 104, 100, 28, 12, DEFAULT_PUSH},
    {EDIT, "", SPEED_FIELD, 38, 51, 18, 12, NUMBER_FIELD | GROUP},
    {EDIT, "", MINUTES_FIELD, 106, 51, 14, 12, NUMBER_FIELD},
    {COMBOBOX, "", PATTERN_LIST, 6, 67, 126, 59, CBS_DROPDOWNLIST | CBS_HASSTRINGS | WS_VSCROLL | WS_TABSTOP},
};
const DialogTemplate LULL = Dialog("Velvet Shadow ", WS_POPUP | WS_CAPTION | WS_SYSMENU, 23, 14, 140, 137, LULL_ITEMS);

const DialogItemTemplate ABOUT_ITEMS[] = {
    {STATIC, "lull_icon", -1, 21, 18, 16, 16, ICON},
    {STATIC, "Velvet Shadow  v3.06", 107, 40, 18, 72, 9, CENTRED},
    {STATIC, "Free software", 101, 44, 27, 59, 9, LABEL},
    {STATIC, "Line-art saver for Linux", 105, 21, 57, 95, 9, CENTRED},
    {STATIC, "In the manner of Windows 3.0", 104, 3, 86, 137, 9, LABEL},
    {BUTTON, "OK", IDOK, 50, 68, 39, 11, PUSH},
};
const DialogTemplate ABOUT = Dialog("About Velvet Shadow", WS_POPUP | WS_CAPTION, 63, 51, 140, 98, ABOUT_ITEMS);

// The fee notice: none is asked; the framed block names the licence.
const DialogItemTemplate REGISTER_ITEMS[] = {
    {STATIC, "Velvet Shadow is free software.", 100, 8, 6, 178, 9, LABEL},
    {STATIC, "No fee is asked for it, and there is", 101, 8, 16, 178, 9, LABEL},
    {STATIC, "nothing to register. You may share", 109, 8, 26, 178, 9, LABEL},
    {STATIC, "and change it under the terms of", 103, 8, 36, 178, 9, LABEL},
    {STATIC, "", 111, 30, 50, 134, 32, FRAME},
    {STATIC, "the GNU General Public License,", 104, 34, 53, 126, 9, CENTRED},
    {STATIC, "version 3 or later. It comes", 105, 34, 62, 126, 9, CENTRED},
    {STATIC, "with absolutely no warranty.", 106, 34, 71, 126, 9, CENTRED},
    {BUTTON, "OK", IDOK, 142, 86, 43, 13, PUSH},
};
const DialogTemplate REGISTER = Dialog("Registration", WS_POPUP | WS_CAPTION, 66, 52, 194, 106, REGISTER_ITEMS);

const DialogItemTemplate PASSWORD_ITEMS[] = {
    {STATIC, "Password   ", 100, 7, 12, 49, 8, LABEL},
    {EDIT, "", PASSWORD_FIELD, 61, 9, 45, 12, MASKED_FIELD},
    {STATIC, "Verification", 102, 7, 27, 49, 8, LABEL},
    {EDIT, "", VERIFICATION_FIELD, 61, 25, 45, 12, MASKED_FIELD},
    {BUTTON, "&Cancel", IDCANCEL, 37, 45, 34, 13, PUSH | GROUP},
    {BUTTON, "&Ok", IDOK, 76, 45, 29, 13, DEFAULT_PUSH},
};
const DialogTemplate PASSWORD =
    Dialog("Password is case sensitive", WS_POPUP | WS_CAPTION, 135, 23, 114, 64, PASSWORD_ITEMS);

const DialogItemTemplate MODPASSWORD_ITEMS[] = {
    {STATIC, "Current Password", -1, 5, 14, 61, 9, LABEL},
    {EDIT, "", PASSWORD_FIELD, 70, 11, 45, 12, MASKED_FIELD},
    {STATIC, "New Password", NEW_LABEL, 5, 29, 49, 8, LABEL},
    {EDIT, "", NEW_FIELD, 70, 26, 45, 12, MASKED_FIELD},
    {STATIC, "Verification", VERIFICATION_LABEL, 6, 44, 49, 8, LABEL},
    {EDIT, "", VERIFICATION_FIELD, 70, 43, 45, 12, MASKED_FIELD},
    {BUTTON, "&Cancel", IDCANCEL, 45, 64, 34, 13, PUSH | GROUP},
    {BUTTON, "&Ok", IDOK, 85, 64, 29, 13, DEFAULT_PUSH},
};
const DialogTemplate MODPASSWORD =
    Dialog("Modify Password", WS_POPUP | WS_CAPTION, 79, 38, 123, 86, MODPASSWORD_ITEMS);

// A framed box without caption or buttons, system-modal, shown at creation.
const DialogItemTemplate UNLOCK_ITEMS[] = {
    {STATIC, "lull_icon", -1, 5, 6, 16, 16, ICON},
    {STATIC, "Password", -2, 26, 10, 36, 8, LABEL},
    {EDIT, "", PASSWORD_FIELD, 65, 8, 44, 12, MASKED_FIELD},
    {STATIC, "Passwords are case sensitive", 103, 5, 27, 105, 8, LABEL},
};
const DialogTemplate UNLOCK =
    Dialog("", WS_POPUP | WS_VISIBLE | WS_DLGFRAME | DS_SYSMODAL, 10, 8, 114, 37, UNLOCK_ITEMS);

// The settings dialog's menu: one popup, the fee notice and the About box.
const MenuTemplateItem INFORMATION_ITEMS[] = {
    {"&Registration ", FEE_NOTICE_ITEM, MF_STRING, nullptr, 0},
    {"&About        ", ABOUT_ITEM, MF_STRING, nullptr, 0},
};
const MenuTemplateItem LULL_MENU_ITEMS[] = {
    {"&Information", 0, MF_POPUP, INFORMATION_ITEMS, 2},
};
const MenuTemplate LULL_MENU = {LULL_MENU_ITEMS, 1};

}  // namespace

void RegisterDialogResources() {
    win16::AddDialogResource("LULL", &LULL);
    win16::AddDialogResource("ABOUT", &ABOUT);
    win16::AddDialogResource("REGISTER", &REGISTER);
    win16::AddDialogResource("PASSWORD", &PASSWORD);
    win16::AddDialogResource("MODPASSWORD", &MODPASSWORD);
    win16::AddDialogResource("UNLOCK", &UNLOCK);
    win16::AddMenuResource("LULL", &LULL_MENU);
}
