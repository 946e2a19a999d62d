// The X11 backend's keys: every key event of a surface (and of the root
// window, under the hold) goes through the input method, so that dead keys and
// compose sequences type their characters; a press the method takes waits as
// the held key until its text comes. Releases, and the keys that were down
// when the keyboard came to a window, make the layer's key state true.
#include <X11/XKBlib.h>
#include <X11/Xutil.h>

#include <cstring>
#include <optional>

#include "win16/backend/shared/input_events.h"
#include "win16/backend/shared/keymap.h"
#include "win16/backend/x11/x11_backend.h"
#include "win16/text_codec.h"

namespace win16::backend {

InputEvent X11Backend::keyEvent(const XKeyEvent& key, EventKind kind) const {
    InputEvent event;
    event.kind = kind;
    // The key's own symbol, whatever the modifiers and the layout group: the
    // virtual key names the key, the text says what it types.
    event.vk = VirtualKeyOf(XkbKeycodeToKeysym(display_, static_cast<KeyCode>(key.keycode), 0, 0));
    event.alt = (key.state & Mod1Mask) != 0;
    event.x = key.x_root;
    event.y = key.y_root;
    return event;
}

std::size_t X11Backend::lookUpText(XKeyEvent& key, char* out, std::size_t size) {
    // Control with a key makes a control code, not a character.
    if (key.state & ControlMask) {
        return 0;
    }
    KeySym symbol = NoSymbol;
    if (!inputContext_) {
        XLookupString(&key, nullptr, 0, &symbol, nullptr);
        return TextOf(symbol, out, size);
    }
    Status status = 0;
    int length = Xutf8LookupString(inputContext_, &key, out, static_cast<int>(size), &symbol, &status);
    if ((status != XLookupChars && status != XLookupBoth) || length <= 0) {
        return 0;
    }
    return static_cast<std::size_t>(length);
}

void X11Backend::pushText(InputEvent event, bool ownKey, const char* text, std::size_t length) {
    PushText(event, ownKey, text, length, [this](const InputEvent& e) { push(e); });
}

void X11Backend::onKeyPress(XEvent& event) {
    XKeyEvent& key = event.xkey;
    lastUserTime_ = key.time;
    openInputMethod();
    // Read before the input method sees the event: it may take it over.
    unsigned keycode = key.keycode;
    InputEvent down = keyEvent(key, EventKind::KeyDown);
    bool taken = inputContext_ && XFilterEvent(&event, imWindow_);
    char text[64];
    if (keycode == 0) {
        // What the input method composed: it belongs to the press it took last.
        std::size_t length = lookUpText(key, text, sizeof text - 1);
        bool ownKey = heldKey_.has_value();
        if (heldKey_) {
            down = *heldKey_;
            heldKey_.reset();
        }
        pushText(down, ownKey, text, length);
        return;
    }
    // An input method may hand back a press it took: the same key at the same time.
    bool copy = keycode == lastPressKeycode_ && key.time == lastPressTime_;
    lastPressKeycode_ = keycode;
    lastPressTime_ = key.time;
    keysDown_.set(keycode);
    if (taken) {
        if (!copy) {
            releaseHeldKey();
            heldKey_ = down;
        }
        return;
    }
    std::size_t length = lookUpText(key, text, sizeof text - 1);
    if (copy && heldKey_) {
        heldKey_.reset();
    } else if (copy && length == 0) {
        return;  // the layer has had this press already, and it types nothing
    }
    pushText(down, true, text, length);
}

void X11Backend::onKeyRelease(XEvent& event) {
    // The input method may follow releases too; the layer's key state needs every one.
    if (inputContext_) {
        XFilterEvent(&event, imWindow_);
    }
    if (event.xkey.keycode != 0) {
        keysDown_.reset(event.xkey.keycode);
        push(keyEvent(event.xkey, EventKind::KeyUp));
    }
}

// The keyboard as it is when it comes back to a window of the program (after
// a window manager's move, another program's grab, Alt-Tab): a key let go
// meanwhile was let go for the layer too, or it would stay down there.
void X11Backend::onKeymap(XEvent& event) {
    const char* vector = event.xkeymap.key_vector;
    for (unsigned keycode = 8; keycode < keysDown_.size(); ++keycode) {
        bool down = (static_cast<unsigned char>(vector[keycode / 8]) >> (keycode % 8)) & 1;
        if (keysDown_.test(keycode) && !down) {
            keysDown_.reset(keycode);
            InputEvent up;
            up.kind = EventKind::KeyUp;
            up.vk = VirtualKeyOf(XkbKeycodeToKeysym(display_, static_cast<KeyCode>(keycode), 0, 0));
            push(up);
        }
    }
}

}  // namespace win16::backend
