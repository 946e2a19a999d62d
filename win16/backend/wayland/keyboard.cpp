// The seat's keyboard through XkbKeyTranslator: its events go to the caller's list.
#include "win16/backend/wayland/keyboard.h"

#include <unistd.h>

#include "win16/backend/shared/clock.h"
#include "win16/backend/wayland/xkb_keyboard.h"

namespace win16::backend {

Keyboard::Keyboard()
    : xkb_(std::make_unique<XkbKeyTranslator>([this](const InputEvent& event) {
          if (out_) {
              out_->push_back(event);
          }
      })) {}

Keyboard::~Keyboard() = default;

void Keyboard::keymap(int fd, std::uint32_t size) {
    // The translator closes the descriptor it is given; this one is the caller's.
    int own = dup(fd);
    if (own >= 0) {
        xkb_->setKeymap(own, size);
    }
}

void Keyboard::modifiers(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked, std::uint32_t group) {
    xkb_->modifiers(depressed, latched, locked, group);
}

void Keyboard::key(std::uint32_t code, bool down, std::vector<InputEvent>& out) {
    out_ = &out;
    xkb_->key(code, down, static_cast<std::uint32_t>(MonotonicMs()));  // the backend's now()
    out_ = nullptr;
}

void Keyboard::repeatInfo(std::int32_t rate, std::int32_t delay) { xkb_->repeatInfo(rate, delay); }

std::optional<std::uint32_t> Keyboard::repeatDeadline() const { return xkb_->repeatDeadline(); }

void Keyboard::repeat(std::uint32_t now, std::vector<InputEvent>& out) {
    out_ = &out;
    xkb_->repeat(now);
    out_ = nullptr;
}

void Keyboard::releaseAll(std::vector<InputEvent>& out) {
    out_ = &out;
    xkb_->leave();
    xkb_->enter(nullptr, 0);  // no key held: each one down goes up
    out_ = nullptr;
}

}  // namespace win16::backend
