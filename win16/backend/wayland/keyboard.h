// The seat's keyboard as the layer's key events: the compositor's keymap,
// the modifier state and the evdev key codes of wl_keyboard in, KeyDown and
// KeyUp events with their virtual key, Alt and text out, to the sink given at
// construction. Knows xkbcommon, not libwayland. A small translation of its
// own (the keys a user needs to end the display and fill a dialog, no
// compose, no repeat) with the interface of the full translator, which takes
// its place where the backend names its key translator (wayland_backend.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "win16/backend/backend.h"

struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace win16::backend {

class Keyboard {
public:
    using Sink = std::function<void(const InputEvent&)>;
    explicit Keyboard(Sink sink);
    ~Keyboard();
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    // wl_keyboard.keymap (xkb v1 text format); the descriptor is closed.
    bool setKeymap(int fd, std::size_t size);
    // The keyboard came to the program's surfaces with these keys held.
    void enter(const std::uint32_t* keys, std::size_t count);
    // It went: keys still down go up.
    void leave();
    // An evdev key code going down or up.
    void key(std::uint32_t evdevCode, bool pressed, std::uint32_t now);
    void modifiers(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked, std::uint32_t group);
    // wl_keyboard.repeat_info: keys per second (0: none) and the delay in ms.
    void repeatInfo(std::int32_t rate, std::int32_t delay);
    // When a held key next repeats (a value of the backend's now()); none without one.
    std::optional<std::uint32_t> repeatDeadline() const;
    void repeat(std::uint32_t now);

private:
    Sink sink_;
    xkb_context* context_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    xkb_state* state_ = nullptr;
    std::vector<std::uint32_t> down_;
};

}  // namespace win16::backend
