// The program's static state and the names that several subsystems share.
#include <cstring>

#include "idle/idle.h"
#include "password/password_dialogs.h"
#include "patterns/patterns.h"
#include "settings/settings_dialog.h"
#include "shell/saver.h"
#include "shell/shell.h"

// Holds the one settings record and the one run-time state that the other subsystems share, both
// zero at start, and returns them to that on request.
SaverSettings saverSettings;
SaverState saverState;

const char APP_NAME[] = "Velvet Shadow";

// Indexed by PatternKind, so the order must follow the PATTERN_ constants: entry 5 is "Cube".
const char* const PATTERN_NAMES[PATTERN_COUNT] = {
    "None", "Arc", "Butterfly", "Chord", "Circles", "Cube", "Dragon", "Lines", "Pie", "Squares", "Triangles",
};

void ResetProgram() {
    saverSettings = SaverSettings{};
    saverState = SaverState{};
    ResetPatternEngine();
    ResetIdleWatch();
    ResetSettingsDialog();
    ResetUnlockTries();
}
