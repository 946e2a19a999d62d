// The parts of RegisterProgramResources that live in files of their own.
#pragma once
#include "win16/types.h"

// The dialog templates and the settings dialog's menu.
void RegisterDialogResources();
// The three logo bitmaps of the settings dialog, decoded from logo_data.cpp.
void RegisterLogoBitmaps();

// One logo bitmap as the make-logos tool writes it: each row a run-length
// text, a run being an optional decimal count (1 when left out) and a
// letter 'a' to 'p' for the palette index 0 to 15.
struct LogoImage {
    const char* name;
    int width;
    int height;
    const char* const* rows;
};
extern const LogoImage LOGO_IMAGES[];
extern const int LOGO_IMAGE_COUNT;
