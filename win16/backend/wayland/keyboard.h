// The seat's keyboard as the layer's key events: the compositor's keymap,
// the modifier state and the evdev key codes of wl_keyboard in, KeyDown and
// KeyUp events with their virtual key, Alt and text out. Knows xkbcommon,
// not libwayland: the translation, dead keys, compose and key repeat are
// XkbKeyTranslator's (xkb_keyboard.h).
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "win16/backend/backend.h"

namespace win16::backend {

class XkbKeyTranslator;

class Keyboard {
public:
    Keyboard();
    ~Keyboard();
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    // wl_keyboard.keymap (xkb v1 text format): the descriptor is the caller's to close.
    void keymap(int fd, std::uint32_t size);
    void modifiers(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked, std::uint32_t group);
    // An evdev key code going down or up.
    void key(std::uint32_t code, bool down, std::vector<InputEvent>& out);
    // wl_keyboard.repeat_info: keys per second (0: none) and the delay in ms.
    void repeatInfo(std::int32_t rate, std::int32_t delay);
    // When a held key next repeats (a value of the backend's now()); none without one.
    std::optional<std::uint32_t> repeatDeadline() const;
    void repeat(std::uint32_t now, std::vector<InputEvent>& out);
    // The keyboard left the program's surfaces: keys still down go up.
    void releaseAll(std::vector<InputEvent>& out);

private:
    std::unique_ptr<XkbKeyTranslator> xkb_;
    std::vector<InputEvent>* out_ = nullptr;  // where the translator's events go during a call
};

}  // namespace win16::backend
