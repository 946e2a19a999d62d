// How the program's resources/ folder gives the layer its resources: strings
// by number, icons, bitmaps, dialog templates and menus by name. Templates
// and menus are data: the layer builds the windows from them.
#pragma once
#include <cstdint>

#include "win16/types.h"

namespace win16 {

void AddStringResource(UINT id, const char* text);
// `pixels`: width x height ARGB32 values, row by row; copied.
void AddIconResource(const char* name, int width, int height, const std::uint32_t* pixels);
// A 16-colour bitmap: width x height palette indices (0..15 of the standard
// 16-colour palette), row by row, top row first; copied.
void AddBitmapResource(const char* name, int width, int height, const BYTE* indices);

// One control of a dialog template. Positions and sizes are dialog units;
// `className` is one of the layer's control classes ("button", "edit",
// "static", "scrollbar", "combobox", "listbox"); `text` is the control's text
// (for an SS_ICON static, the icon's name); `style` holds WS_ and the class's
// own style bits (WS_CHILD and WS_VISIBLE are the template's to give).
struct DialogItemTemplate {
    const char* className;
    const char* text;
    int id;
    int x, y, cx, cy;
    DWORD style;
};

// A dialog: caption, style, position and size of its client area in dialog
// units, in the system font, and its controls in template order (the tab order).
struct DialogTemplate {
    const char* caption;
    DWORD style;
    int x, y, cx, cy;
    const DialogItemTemplate* items;
    int itemCount;
};
// The template is not copied: it must live as long as the program (static data).
void AddDialogResource(const char* name, const DialogTemplate* dialog);

// A menu: items in order; an item with MF_POPUP opens `popup` (popupCount
// items), the others send `id`. Not copied: static data.
struct MenuTemplateItem {
    const char* text;
    UINT id;
    UINT flags;
    const MenuTemplateItem* popup;
    int popupCount;
};
struct MenuTemplate {
    const MenuTemplateItem* items;
    int itemCount;
};
void AddMenuResource(const char* name, const MenuTemplate* menu);

void ResetResources();

// The layer's look-ups (name matching ignores case, as resource names do).
const DialogTemplate* FindDialogResource(LPCSTR name);
const MenuTemplate* FindMenuResource(LPCSTR name);
// A loaded icon's ARGB32 pixels; false for a handle that is no icon.
bool IconPixels(HICON icon, int& width, int& height, const std::uint32_t*& pixels);

}  // namespace win16
