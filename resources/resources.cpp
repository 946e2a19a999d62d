// The program's resources: its strings and its icon here; the dialog
// templates, the menu and the logo bitmaps from their own files.
#include "resources/resources.h"

#include <cstdint>
#include <cstring>

#include "resources/registration.h"
#include "win16/resource_registry.h"

namespace {

// Registers two strings under numeric ids and an icon under a name, then calls the functions that
// add the dialogs, menu and logos. The icon is held as rows of letters, which are turned into
// 32-bit pixels on the stack just before it is registered.
constexpr UINT CLASS_NAME_STRING = 18;
constexpr UINT TITLE_STRING = 19;
constexpr int ICON_SIZE = 32;

// The icon, 32 by 32 in the 16 colours: one letter a pixel.
const char* const LULL_ICON[ICON_SIZE] = {
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
    "w..............................w",
    "w............................m.w",
    "w...........................m..w",
    "w.........................cm...w",
    "w........................cm....w",
    "w......................ycm.....w",
    "w.....................ycm......w",
    "w...................gycm.......w",
    "w..................gycm........w",
    "w................mgycm.........w",
    "w.............y.mgycm..........w",
    "w............ycmgycm...........w",
    "w...........ycmgycm............w",
    "w..........ycmgycm.............w",
    "w...........mgycm..............w",
    "w..........mgycm...............w",
    "w.........mgycm................w",
    "w.........gycm.................w",
    "w........gycm..................w",
    "w.......gycm...................w",
    "w.......ycm....................w",
    "w......ycm.....................w",
    "w.....ycm......................w",
    "w.....cm.......................w",
    "w....cm........................w",
    "w...cm.........................w",
    "w...m..........................w",
    "w..m...........................w",
    "w.m............................w",
    "w..............................w",
    "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
};

// Maps one icon letter to an opaque pixel: the top byte is 0xFF in every result, and the lower
// three are red, green and blue.
std::uint32_t Colour(char c) {
    switch (c) {
        case 'w': return 0xFFFFFFFF;
        case 'm': return 0xFFFF00FF;
        case 'c': return 0xFF00FFFF;
        case 'y': return 0xFFFFFF00;
        case 'g': return 0xFF00FF00;
        // Takes the '.' of the background and any letter without a case, so a mistyped letter
        // shows as black instead of failing.
        default: return 0xFF000000;
    }
}

}  // namespace

void RegisterProgramResources() {
    win16::AddStringResource(CLASS_NAME_STRING, "VS");
    win16::AddStringResource(TITLE_STRING, "Velvet Shadow");
    std::uint32_t pixels[ICON_SIZE * ICON_SIZE];
    for (int y = 0; y < ICON_SIZE; ++y) {
        for (int x = 0; x < ICON_SIZE; ++x) {
            // Pixels run row by row from the top: the 'm' at row 2, column 29 lands at 2 * 32 + 29
            // = 93. Every row must hold 32 letters, since a shorter one would be read past its
            // end.
            pixels[y * ICON_SIZE + x] = Colour(LULL_ICON[y][x]);
        }
    }
    // The About and unlock templates name their icon control's text "lull_icon", so a change of
    // name must be made there too.
    win16::AddIconResource("lull_icon", ICON_SIZE, ICON_SIZE, pixels);
    RegisterDialogResources();
    RegisterLogoBitmaps();
}
