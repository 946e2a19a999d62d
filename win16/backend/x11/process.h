// What every file of the X11 program shares about its process: the one
// monotonic clock and the one way out for a fatal start-up problem.
#pragma once
#include "win16/backend/shared/clock.h"

namespace win16::backend {

// Writes "velvet-shadow: <message>" on one line of standard error, removes
// the single-instance socket file if this process made it, and ends the
// process with status 2.
[[noreturn]] void Die(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace win16::backend
