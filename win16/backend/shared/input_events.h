// The layer's input events as both display backends make them: typed text
// and the messages another start hands over.
#pragma once
#include <cstddef>
#include <optional>

#include "win16/backend/backend.h"
#include "win16/backend/shared/handoff.h"
#include "win16/backend/shared/keymap.h"
#include "win16/text_codec.h"

namespace win16::backend {

// One printable character an event, each given to `sink`. The first comes
// with the key press (`ownKey`: a press whose release follows); further ones
// (a compose sequence or an input method may give several), and text that no
// press of its own carries, come as presses and releases of no key.
template <typename Sink>
void PushText(InputEvent event, bool ownKey, const char* text, std::size_t length, Sink&& sink) {
    std::size_t at = 0;
    do {
        event.text[0] = 0;
        while (at < length && !event.text[0]) {
            std::size_t used = 1;
            std::optional<char32_t> codePoint = text::DecodeUtf8(text + at, length - at, used);
            at += used;
            if (codePoint) {
                PrintableText(*codePoint, event.text, sizeof event.text);
            }
        }
        if (!event.text[0] && !ownKey) {
            return;
        }
        sink(event);
        if (!ownKey) {
            InputEvent up = event;
            up.kind = EventKind::KeyUp;
            up.text[0] = 0;
            sink(up);
        }
        ownKey = false;
        event.vk = VK_UNKNOWN;
    } while (at < length);
}

// A message another start handed over, as the layer reads it.
inline InputEvent HandOffEvent(const HandOffMessage& message) {
    InputEvent event;
    event.kind = EventKind::HandOff;
    event.message = message.message;
    event.wParam = message.wParam;
    event.lParam = message.lParam;
    event.replyTo = message.replyTo;
    return event;
}

}  // namespace win16::backend
