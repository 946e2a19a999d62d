// Input state: the cursor and its display count, confinement and warping,
// the caret, the keys' state since each was last asked about, and the beep.
#include "win16/input.h"

#include <array>
#include <optional>
#include <string>

#include "win16/host.h"
#include "win16/system.h"
#include "win16/trace.h"
#include "win16/window/message.h"
#include "win16/window/window.h"
#include "win16/windows.h"

namespace win16 {
namespace {

// Keeps the layer's key, cursor and caret state in variables shared by the internal helpers and
// the public calls. NoteKey records key changes; KeyIsDown reads them without side effects, while
// GetAsyncKeyState also uses up the record of a press. Cursor calls pass on to the backend, and
// the confinement is kept here too so that it can follow a moving window. ResetInput needs the
// backend in place, since it asks it about the mouse and sets the cursor's visibility.
std::array<bool, 256> keyDown{};
// Set by a press and left set by the release, so a key tapped between two queries still shows up
// in the next one.
std::array<bool, 256> pressedSinceQuery{};
int showCount = 0;
POINT caret{0, 0};
// The cursor's confinement as ClipCursor last set it; none while it is free.
std::optional<RECT> clip;

void Confine(const RECT* rect) {
    if (rect == nullptr) {
        clip.reset();
        Backend().confineCursor(nullptr);
    } else {
        clip = *rect;
        // The backend takes an origin and a size, not edges: (10, 20, 110, 70) becomes (10, 20,
        // 100, 50).
        backend::ScreenRect r{rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top};
        Backend().confineCursor(&r);
    }
}

}  // namespace

void NoteKey(UINT vk, bool down) {
    if (vk > 255) {
        return;
    }
    if (down) {
        pressedSinceQuery[vk] = true;
    }
    keyDown[vk] = down;
}

void ResetInput() {
    keyDown.fill(false);
    pressedSinceQuery.fill(false);
    // Without a mouse the cursor starts hidden, one step below showing.
    showCount = Backend().mousePresent() ? 0 : -1;
    Backend().setCursorVisible(showCount >= 0);
    caret = POINT{0, 0};
    clip.reset();
}

bool KeyIsDown(UINT vk) {
    return vk < 256 && keyDown[vk];
}

int CursorShowCount() {
    return showCount;
}

void MoveCursorClip(const RECT& from, int dx, int dy) {
    // A confinement that reaches outside `from` on one side or more is not tied to that window and
    // stays where it is.
    if (!clip || clip->left < from.left || clip->top < from.top || clip->right > from.right ||
        clip->bottom > from.bottom) {
        return;
    }
    RECT moved{static_cast<std::int16_t>(clip->left + dx), static_cast<std::int16_t>(clip->top + dy),
               static_cast<std::int16_t>(clip->right + dx), static_cast<std::int16_t>(clip->bottom + dy)};
    // Going through Confine keeps the stored rectangle and the backend's in step, so a further
    // move starts from the right place.
    Confine(&moved);
}

void SetSystemCaret(int x, int y) {
    caret = POINT{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
}

}  // namespace win16

using namespace win16;

void GetCursorPos(POINT* point) {
    trace::Call c("GetCursorPos");
    int x = 0;
    int y = 0;
    Backend().cursorPos(x, y);
    if (point != nullptr) {
        *point = POINT{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
    }
    // Traced after the point is filled in, so that the line shows the position returned.
    c.args(trace::Point(point));
}

void SetCursorPos(int x, int y) {
    trace::Call c("SetCursorPos");
    c.args(x, y);
    Backend().warpCursor(x, y);
    QueueCursorRecheck();
}

int ShowCursor(BOOL show) {
    trace::Call c("ShowCursor");
    c.args(show);
    // The count nests: from 0, two hides give -2, one show gives -1 and the cursor is still
    // hidden, and a second show brings it back at 0.
    showCount += show ? 1 : -1;
    Backend().setCursorVisible(showCount >= 0);
    return c.result(showCount);
}

void ClipCursor(const RECT* rect) {
    trace::Call c("ClipCursor");
    c.args(trace::Rect(rect));
    Confine(rect);
}

void GetCaretPos(POINT* point) {
    trace::Call c("GetCaretPos");
    if (point != nullptr) {
        *point = caret;
    }
    c.args(trace::Point(point));
}

void SetCaretPos(int x, int y) {
    trace::Call c("SetCaretPos");
    c.args(x, y);
    SetSystemCaret(x, y);
}

int GetAsyncKeyState(int vk) {
    trace::Call c("GetAsyncKeyState");
    c.args(vk);
    int result = 0;
    if (vk >= 0 && vk < 256) {
        // Bit 15 says the key is down now, bit 0 that it was pressed since the last query. Reading
        // clears the second but not the first.
        result = (keyDown[vk] ? 0x8000 : 0) | (pressedSinceQuery[vk] ? 1 : 0);
        pressedSinceQuery[vk] = false;
    }
    // The narrowing carries bit 15 into the sign: 0x8001 becomes -32767, so a program can test for
    // a held key with "less than 0".
    auto value = static_cast<std::int16_t>(result);
    return c.result(value);
}

BOOL IsIdleInhibited() {
    trace::Call c("IsIdleInhibited");
    return c.result(Backend().takeIdleActivity() ? TRUE : FALSE);
}

// The stored password never appears in the trace.
void SetLockPassword(LPCSTR stored) {
    trace::Call c("SetLockPassword");
    c.args(std::string("stored"));
    if (stored != nullptr) {
        Backend().keepLockPassword(stored);
    }
}

BOOL GetLockPassword(LPSTR buffer, int size) {
    trace::Call c("GetLockPassword");
    c.args(std::string("buffer"), size);
    if (buffer == nullptr || size <= 0) {
        return c.result(FALSE);
    }
    // Emptied up front, and again on failure in case the backend wrote part of an answer, so that
    // a FALSE from here on leaves an empty string.
    buffer[0] = '\0';
    if (!Backend().lockPassword(buffer, static_cast<std::size_t>(size))) {
        buffer[0] = '\0';
        return c.result(FALSE);
    }
    return c.result(TRUE);
}

void MessageBeep(UINT type) {
    trace::Call c("MessageBeep");
    c.args(type);
    // The type reaches the trace but does not change the sound asked for.
    Backend().beep();
}
