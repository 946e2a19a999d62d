// A Wayland seat's keyboard as the layer's key events, the way the X11
// backend gives them: KeyDown and KeyUp with the virtual key of the key's own
// symbol (first layout, first level, whatever the modifiers), `alt` while Alt
// is held, and the text it types through the locale's dead keys and compose
// sequences; key repeat as a deadline for the backend's wait. Only
// xkbcommon: no Wayland types, so that a wl_keyboard listener calls it thus:
//
//   keymap(format, fd, size)        format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 ? setKeymap(fd, size)
//                                   : close(fd)   (setKeymap closes the fd itself, whatever the outcome)
//   enter(serial, surface, keys)    enter(the wl_array's uint32 key codes, count)
//   leave(serial, surface)          leave()
//   key(serial, time, key, state)   key(key, state == WL_KEYBOARD_KEY_STATE_PRESSED, now())
//   modifiers(serial, d, l, k, g)   modifiers(d, l, k, g)
//   repeat_info(rate, delay)        repeatInfo(rate, delay)
//
// Key codes are the compositor's (evdev's); the +8 to xkb's is done here.
// (Not named XkbKeyboard: X11's XKB.h makes that a macro, and the code that
// picks the program's backend sees the headers of both.)
// Events go to the sink given at construction, in order. The backend's wait
// takes repeatDeadline() (a value of its now()) among its deadlines, and when
// it has come calls repeat(now()), which gives the repeated KeyDowns.
#pragma once
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "win16/backend/backend.h"

struct xkb_context;
struct xkb_keymap;
struct xkb_state;
struct xkb_compose_table;
struct xkb_compose_state;

namespace win16::backend {

class XkbKeyTranslator {
public:
    using Sink = std::function<void(const InputEvent&)>;

    // `locale` names the compose sequences to use; nullptr takes LC_CTYPE's
    // (as set by setlocale), as Xlib's input method does.
    explicit XkbKeyTranslator(Sink sink, const char* locale = nullptr);
    ~XkbKeyTranslator();
    XkbKeyTranslator(const XkbKeyTranslator&) = delete;
    XkbKeyTranslator& operator=(const XkbKeyTranslator&) = delete;

    // The compositor's keymap (XKB_V1 text, `size` bytes with or without its
    // terminating NUL), read-only mapped from `fd`, which is closed. False when
    // it cannot be read or compiled: the keymap in use, if any, stays.
    bool setKeymap(int fd, std::size_t size);
    bool hasKeymap() const { return state_ != nullptr; }

    // The keys held when the keyboard came to one of the program's surfaces:
    // keys the layer has as held but that are not are let go.
    void enter(const std::uint32_t* keys, std::size_t count);
    // The keyboard went to another client: every key held goes up, no repeat goes on.
    void leave();
    void key(std::uint32_t evdevCode, bool pressed, std::uint32_t now);
    void modifiers(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked, std::uint32_t group);
    // Keys per second (0: no repeat) and the milliseconds before the first.
    void repeatInfo(std::int32_t rate, std::int32_t delay);

    // When the next repeat of the held key is due; none while no key repeats.
    std::optional<std::uint32_t> repeatDeadline() const;
    // The repeats due by `now`: a KeyDown each (after a long stall, one).
    void repeat(std::uint32_t now);

private:
    void press(std::uint32_t xkbCode);
    InputEvent keyEvent(std::uint32_t xkbCode, EventKind kind) const;
    std::size_t lookUpText(std::uint32_t xkbCode, char* out, std::size_t size);
    void pushText(InputEvent event, const char* text, std::size_t length);

    Sink sink_;
    xkb_context* context_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    xkb_state* state_ = nullptr;
    xkb_compose_table* composeTable_ = nullptr;
    xkb_compose_state* compose_ = nullptr;
    std::bitset<1024> down_;  // xkb key codes held
    std::int32_t rate_ = 25;
    std::int32_t delay_ = 600;
    std::optional<std::uint32_t> repeatKey_;  // xkb key code
    std::uint32_t nextRepeat_ = 0;
};

}  // namespace win16::backend
