// The timers: the program's fixed pool (SetTimer, KillTimer) and the layer's
// own, and when the next one is due. The pool's size is the host's (host.h).
#pragma once
#include <cstdint>
#include <optional>

#include "win16/types.h"

namespace win16 {

// The first timer due at `now`, as its WM_TIMER message; false when none is.
bool DueTimer(std::uint32_t now, MSG& msg);
std::optional<std::uint32_t> NextTimerDeadline();
void DispatchTimer(const MSG& msg);
void ResetTimers();
// The layer's own timers (a scroll arrow's repeat): a window's, posting
// WM_TIMER to its procedure every `ms` (10 ms at least). They stand outside
// the program's fixed pool and its identifiers and are not traced; setting
// one again restarts it. A window's layer timers end when it is destroyed.
void SetLayerTimer(HWND hwnd, UINT id, UINT ms);
void KillLayerTimer(HWND hwnd, UINT id);

}  // namespace win16
