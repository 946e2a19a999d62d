// Running a test's headless desktop through the program's own message loop:
// the loop dispatches until the desktop's schedule stops the run.
#pragma once
#include "win16/backend/headless/headless.h"
#include "win16/host.h"
#include "win16/windows.h"

namespace test_support {

// Gets, translates and dispatches messages until the desktop's stop time
// (or the end of its schedule) ends the run.
inline void PumpUntilStopped() {
    try {
        MSG m;
        while (GetMessage(&m, 0, 0, 0)) {
            TranslateMessage(&m);
            DispatchMessage(&m);
        }
    } catch (const win16::RunStopped&) {
    }
}

// Lets what is already due run (paints, the cursor check after a window is
// shown) without advancing the clock, then lifts the stop time again.
inline void Settle(win16::backend::HeadlessBackend& desktop) {
    desktop.stopAt(desktop.now());
    PumpUntilStopped();
    desktop.stopAt(std::nullopt);
}

}  // namespace test_support
