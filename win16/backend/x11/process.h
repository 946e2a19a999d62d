// What every file of the X11 program shares about its process: the one
// monotonic clock, the one way out for a fatal start-up problem, and why a
// Wayland session gets no lock.
#pragma once
#include "win16/backend/shared/clock.h"
#include "win16/backend/shared/process_end.h"

namespace win16::backend {

// Die(), the way out for a fatal start-up problem: process_end.h.

// Why no protected display comes up in a Wayland session: an X11 program's
// grabs keep only the other X11 programs from the keyboard and mouse, while
// the compositor's key bindings and the Wayland programs still get them.
extern const char WAYLAND_CANNOT_LOCK[];
// Writes "velvet-shadow: cannot lock: <WAYLAND_CANNOT_LOCK>" on standard
// error, the first time a run asks for a lock there (input_hold.cpp).
void SayWaylandCannotLock();

}  // namespace win16::backend
