// The program's message queue: sending, posting, taking the next message and
// dispatching it, and the modal loops of dialogs, menus and drags.
#pragma once
#include <functional>

#include "win16/types.h"

namespace win16 {

struct Window;

LRESULT SendInternal(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL PostInternal(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Calls the window procedure as program code.
LRESULT CallWindowProcedure(Window& w, UINT msg, WPARAM wParam, LPARAM lParam);

// Takes the next message in order: posted messages, the quit message, input,
// paint, timers; waits on the backend when there is none.
bool NextMessage(MSG& msg);
void DispatchInternal(const MSG& msg);
void TranslateInternal(const MSG& msg);
// A window under the cursor may have changed: the next message taken
// includes a mouse move at the cursor, as if it had moved.
void QueueCursorRecheck();

// Runs a modal loop that dispatches everything until `done` says so; returns
// false if a quit message ended it (the quit is posted again).
bool RunModalLoop(const std::function<bool()>& done, const std::function<bool(MSG&)>& preTranslate = {});
void ResetMessages();

}  // namespace win16
