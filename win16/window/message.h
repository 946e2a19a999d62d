// The program's message queue: sending, posting, taking the next message and
// dispatching it, and the modal loops of dialogs, menus and drags.
#pragma once
#include <functional>

#include "win16/types.h"

namespace win16 {

struct Window;

// What a key message's lParam carries here. Where Windows puts the key's scan
// code (bits 16 to 23) the layer puts the character that the key types, in
// its code page (0 for none): TranslateMessage makes the character message
// from it, and a menu or dialog reads the letter of a key from it. The rest
// is as on Windows: a repeat count of 1, the context code (Alt held, bit 29),
// and for a key going up the previous-state and transition bits (30, 31).
struct KeyParam {
    BYTE character = 0;
    bool alt = false;
    bool up = false;
};

constexpr LPARAM PackKeyParam(const KeyParam& key) {
    DWORD bits = 1u | (static_cast<DWORD>(key.character) << 16);
    if (key.alt) {
        bits |= 1u << 29;
    }
    if (key.up) {
        bits |= 0xC0000000u;
    }
    return static_cast<LPARAM>(bits);
}

constexpr KeyParam UnpackKeyParam(LPARAM lParam) {
    auto bits = static_cast<DWORD>(lParam);
    return KeyParam{static_cast<BYTE>((bits >> 16) & 0xFF), (bits & (1u << 29)) != 0, (bits & 0x80000000u) != 0};
}

LRESULT SendInternal(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL PostInternal(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Calls the window procedure as program code.
LRESULT CallWindowProcedure(Window& w, UINT msg, WPARAM wParam, LPARAM lParam);

// Takes the next message in order: posted messages, the quit message, input,
// paint, timers; waits on the backend when there is none.
bool NextMessage(MSG& msg);
// Hands a message to its window procedure (a timer's to its callback) and
// returns what the procedure returned (0 for a timer's).
LRESULT DispatchInternal(const MSG& msg);
void TranslateInternal(const MSG& msg);
// A window under the cursor may have changed: the next message taken
// includes a mouse move at the cursor, as if it had moved.
void QueueCursorRecheck();

// Runs a modal loop that dispatches everything until `done` says so; returns
// false if a quit message ended it (the quit is posted again).
bool RunModalLoop(const std::function<bool()>& done, const std::function<bool(MSG&)>& preTranslate = {});
void ResetMessages();

}  // namespace win16
