// The seat: the pointer's events over the program's surfaces in screen
// pixels (each view maps its surface-local place back, wayland_backend.h),
// the wheel as a move where the pointer stands (as the X11 backend gives
// it), and the keyboard through keyboard.h, its enter and leave as the
// layer's FocusChanged. The cursor is hidden with a null cursor surface;
// there is no absolute warp on Wayland, and a confinement is the pointer
// constraints' where the compositor offers them.
#include <linux/input-event-codes.h>
#include <unistd.h>
#include <wayland-client.h>
#include <wayland-cursor.h>

#include <cmath>
#include <cstdlib>

#include "pointer-constraints-unstable-v1-client-protocol.h"
#include "win16/backend/wayland/wayland_backend.h"

namespace win16::backend {
namespace {

constexpr std::uint32_t DOUBLE_CLICK_MS = 500;
constexpr int DOUBLE_CLICK_DISTANCE = 4;

WaylandBackend* Of(void* data) { return static_cast<WaylandBackend*>(data); }

void OnPointerEnter(void* data, wl_pointer*, std::uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
    Of(data)->onPointerEnter(serial, surface, wl_fixed_to_double(x), wl_fixed_to_double(y));
}
void OnPointerLeave(void* data, wl_pointer*, std::uint32_t, wl_surface* surface) { Of(data)->onPointerLeave(surface); }
void OnPointerMotion(void* data, wl_pointer*, std::uint32_t time, wl_fixed_t x, wl_fixed_t y) {
    Of(data)->onPointerMotion(time, wl_fixed_to_double(x), wl_fixed_to_double(y));
}
void OnPointerButton(void* data, wl_pointer*, std::uint32_t serial, std::uint32_t time, std::uint32_t button,
                     std::uint32_t state) {
    Of(data)->onPointerButton(serial, time, button, state);
}
void OnPointerAxis(void* data, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) { Of(data)->onPointerAxis(); }
void OnPointerFrame(void*, wl_pointer*) {}
void OnPointerAxisSource(void*, wl_pointer*, std::uint32_t) {}
void OnPointerAxisStop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
void OnPointerAxisDiscrete(void*, wl_pointer*, std::uint32_t, std::int32_t) {}
void OnPointerAxisValue120(void*, wl_pointer*, std::uint32_t, std::int32_t) {}
const wl_pointer_listener POINTER_LISTENER = {OnPointerEnter,      OnPointerLeave,        OnPointerMotion,
                                              OnPointerButton,     OnPointerAxis,         OnPointerFrame,
                                              OnPointerAxisSource, OnPointerAxisStop,     OnPointerAxisDiscrete,
                                              OnPointerAxisValue120};

struct KeyboardEvents {
    WaylandBackend* backend;
    KeyTranslator* keys;
};
KeyboardEvents keyboardEvents;

void OnKeymap(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size) {
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
        static_cast<KeyboardEvents*>(data)->keys->setKeymap(fd, size);
    } else {
        close(fd);
    }
}
void OnKeyboardEnter(void* data, wl_keyboard*, std::uint32_t serial, wl_surface* surface, wl_array* keys) {
    auto* events = static_cast<KeyboardEvents*>(data);
    events->keys->enter(static_cast<const std::uint32_t*>(keys->data), keys->size / sizeof(std::uint32_t));
    events->backend->onKeyboardEnter(serial, surface);
}
void OnKeyboardLeave(void* data, wl_keyboard*, std::uint32_t, wl_surface* surface) {
    static_cast<KeyboardEvents*>(data)->backend->onKeyboardLeave(surface);
}
void OnKey(void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key, std::uint32_t state) {
    auto* events = static_cast<KeyboardEvents*>(data);
    events->keys->key(key, state == WL_KEYBOARD_KEY_STATE_PRESSED, events->backend->now());
}
void OnModifiers(void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed, std::uint32_t latched,
                 std::uint32_t locked, std::uint32_t group) {
    static_cast<KeyboardEvents*>(data)->keys->modifiers(depressed, latched, locked, group);
}
void OnRepeatInfo(void* data, wl_keyboard*, std::int32_t rate, std::int32_t delay) {
    static_cast<KeyboardEvents*>(data)->keys->repeatInfo(rate, delay);
}
const wl_keyboard_listener KEYBOARD_LISTENER = {OnKeymap, OnKeyboardEnter, OnKeyboardLeave,
                                                OnKey,    OnModifiers,     OnRepeatInfo};

}  // namespace

void WaylandBackend::onSeatCapabilities(std::uint32_t caps) {
    bool pointer = caps & WL_SEAT_CAPABILITY_POINTER;
    bool keyboard = caps & WL_SEAT_CAPABILITY_KEYBOARD;
    if (pointer && !pointer_) {
        pointer_ = wl_seat_get_pointer(seat_);
        wl_pointer_add_listener(pointer_, &POINTER_LISTENER, this);
    } else if (!pointer && pointer_) {
        if (confined_) {
            zwp_confined_pointer_v1_destroy(confined_);
            confined_ = nullptr;
        }
        wl_pointer_release(pointer_);
        pointer_ = nullptr;
        pointerView_ = nullptr;
    }
    if (keyboard && !keyboard_) {
        keyboardEvents = KeyboardEvents{this, &keys_};
        keyboard_ = wl_seat_get_keyboard(seat_);
        wl_keyboard_add_listener(keyboard_, &KEYBOARD_LISTENER, &keyboardEvents);
    } else if (!keyboard && keyboard_) {
        wl_keyboard_release(keyboard_);
        keyboard_ = nullptr;
    }
}

void WaylandBackend::push(const InputEvent& event) { ready_.push_back(event); }

InputEvent WaylandBackend::pointerEvent(EventKind kind) const {
    InputEvent in;
    in.kind = kind;
    in.x = pointerX_;
    in.y = pointerY_;
    return in;
}

// An enter is no movement of the user's: a surface mapped or made anew under
// a still pointer (the display coming up, an output plugged in) tells where
// it is, as a window mapped under the X pointer gets no motion.
void WaylandBackend::onPointerEnter(std::uint32_t serial, wl_surface* surface, double x, double y) {
    pointerSerial_ = serial;
    pointerView_ = viewOf(surface);
    applyCursor();
    if (pointerView_) {
        pointerLocalX_ = x;
        pointerLocalY_ = y;
        pointerX_ = static_cast<int>(std::floor(pointerView_->originX + x * pointerView_->factorX));
        pointerY_ = static_cast<int>(std::floor(pointerView_->originY + y * pointerView_->factorY));
    }
}

void WaylandBackend::onPointerLeave(wl_surface* surface) {
    if (pointerView_ && pointerView_->surface == surface) {
        pointerView_ = nullptr;
    }
}

void WaylandBackend::onPointerMotion(std::uint32_t, double x, double y) {
    if (!pointerView_) {
        return;
    }
    pointerLocalX_ = x;
    pointerLocalY_ = y;
    int sx = static_cast<int>(std::floor(pointerView_->originX + x * pointerView_->factorX));
    int sy = static_cast<int>(std::floor(pointerView_->originY + y * pointerView_->factorY));
    // Less than a screen pixel (on a scaled output) is no move.
    if (sx == pointerX_ && sy == pointerY_) {
        return;
    }
    pointerX_ = sx;
    pointerY_ = sy;
    push(pointerEvent(EventKind::MouseMove));
}

void WaylandBackend::onPointerButton(std::uint32_t serial, std::uint32_t time, std::uint32_t button,
                                     std::uint32_t state) {
    bool down = state == WL_POINTER_BUTTON_STATE_PRESSED;
    MouseButton which;
    switch (button) {
        case BTN_LEFT: which = MouseButton::Left; break;
        case BTN_RIGHT: which = MouseButton::Right; break;
        case BTN_MIDDLE: which = MouseButton::Middle; break;
        default:
            // Other buttons are the user's hand on the mouse all the same.
            push(pointerEvent(EventKind::MouseMove));
            return;
    }
    if (which == MouseButton::Left) {
        buttonHeld_ = down;
        if (down) {
            buttonSerial_ = serial;
        }
    }
    InputEvent in = pointerEvent(down ? EventKind::ButtonDown : EventKind::ButtonUp);
    in.button = which;
    if (down) {
        in.doubleClick = lastClickButton_ == button && time - lastClickTime_ <= DOUBLE_CLICK_MS &&
                         std::abs(in.x - lastClickX_) <= DOUBLE_CLICK_DISTANCE &&
                         std::abs(in.y - lastClickY_) <= DOUBLE_CLICK_DISTANCE;
        lastClickButton_ = in.doubleClick ? 0 : button;
        lastClickTime_ = time;
        lastClickX_ = in.x;
        lastClickY_ = in.y;
    }
    push(in);
}

void WaylandBackend::onPointerAxis() {
    if (pointerView_) {
        push(pointerEvent(EventKind::MouseMove));
    }
}

void WaylandBackend::onKeyboardEnter(std::uint32_t, wl_surface* surface) {
    wl::View* view = viewOf(surface);
    keyboardFocus_ = view ? view->top->id : 0;
    SurfaceId told = keyboardFocus_;
    // A box on the screen takes its keys through the screen's surface.
    if (wl::Top* wanted = byId(focusWanted_);
        wanted && wanted->shown && view && view->top->role == SurfaceRole::Screen &&
        (wanted->role == SurfaceRole::Popup || wanted->role == SurfaceRole::Menu)) {
        told = focusWanted_;
    }
    if (told != lastFocus_) {
        lastFocus_ = told;
        InputEvent in;
        in.kind = EventKind::FocusChanged;
        in.surface = told;
        push(in);
    }
}

void WaylandBackend::onKeyboardLeave(wl_surface*) {
    keys_.leave();
    keyboardFocus_ = 0;
    if (lastFocus_ != 0) {
        lastFocus_ = 0;
        InputEvent in;
        in.kind = EventKind::FocusChanged;
        in.surface = 0;
        push(in);
    }
}

void WaylandBackend::cursorPos(int& x, int& y) {
    x = pointerX_;
    y = pointerY_;
}

// A client sets the pointer's image over its own surfaces: the theme's arrow,
// none over a screen surface without a box and wherever the layer hid it.
void WaylandBackend::applyCursor() {
    if (!pointer_ || !pointerView_) {
        return;
    }
    bool overScreen = pointerView_->top->role == SurfaceRole::Screen && !roleShown(SurfaceRole::Popup);
    if (cursorHidden_ || overScreen) {
        wl_pointer_set_cursor(pointer_, pointerSerial_, nullptr, 0, 0);
        return;
    }
    int scale = std::max(1, static_cast<int>(std::lround(pointerView_->factorX)));
    if (!cursorTheme_ || cursorScale_ != scale) {
        constexpr int CURSOR_SIZE = 24;
        if (cursorTheme_) {
            wl_cursor_theme_destroy(cursorTheme_);
        }
        const char* theme = std::getenv("XCURSOR_THEME");
        cursorTheme_ = wl_cursor_theme_load(theme && *theme ? theme : nullptr, CURSOR_SIZE * scale, shm_);
        cursorScale_ = scale;
        if (!cursorSurface_) {
            cursorSurface_ = wl_compositor_create_surface(compositor_);
        }
    }
    wl_cursor* arrow = nullptr;
    for (const char* name : {"left_ptr", "default"}) {
        if (!arrow && cursorTheme_) {
            arrow = wl_cursor_theme_get_cursor(cursorTheme_, name);
        }
    }
    if (!arrow || arrow->image_count == 0) {
        return;  // no theme: the compositor's image stays
    }
    wl_cursor_image* image = arrow->images[0];
    wl_surface_attach(cursorSurface_, wl_cursor_image_get_buffer(image), 0, 0);
    wl_surface_set_buffer_scale(cursorSurface_, scale);
    wl_surface_damage_buffer(cursorSurface_, 0, 0, static_cast<std::int32_t>(image->width),
                             static_cast<std::int32_t>(image->height));
    wl_surface_commit(cursorSurface_);
    wl_pointer_set_cursor(pointer_, pointerSerial_, cursorSurface_, static_cast<std::int32_t>(image->hotspot_x) / scale,
                          static_cast<std::int32_t>(image->hotspot_y) / scale);
}

void WaylandBackend::setCursorVisible(bool visible) {
    cursorHidden_ = !visible;
    applyCursor();
    wl_display_flush(display_);
}

void WaylandBackend::confineCursor(const ScreenRect* rect) {
    if (confined_) {
        zwp_confined_pointer_v1_destroy(confined_);
        confined_ = nullptr;
    }
    if (!rect || !constraints_ || !pointer_ || !pointerView_ || !pointerView_->surface) {
        wl_display_flush(display_);
        return;
    }
    // In the surface under the pointer, in its logical units; a box's is its
    // screen's, which has the keyboard (a compositor confines the pointer to
    // the keyboard's surface only).
    wl::View* under = pointerView_;
    while (under->subsurface && under->parent) {
        under = under->parent;
    }
    wl::View& view = *under;
    int x = static_cast<int>(std::floor((rect->x - view.originX) / view.factorX));
    int y = static_cast<int>(std::floor((rect->y - view.originY) / view.factorY));
    int w = std::max(1, static_cast<int>(std::ceil(rect->width / view.factorX)));
    int h = std::max(1, static_cast<int>(std::ceil(rect->height / view.factorY)));
    wl_region* region = wl_compositor_create_region(compositor_);
    wl_region_add(region, x, y, w, h);
    confined_ = zwp_pointer_constraints_v1_confine_pointer(constraints_, view.surface, pointer_, region,
                                                           ZWP_POINTER_CONSTRAINTS_V1_LIFETIME_PERSISTENT);
    wl_region_destroy(region);
    // The region is the surface's state: it holds from the next commit.
    wl_surface_commit(view.surface);
    wl_display_flush(display_);
}

// No client moves the pointer on Wayland: the layer's notion of its place
// moves, and the next motion event tells the real one.
void WaylandBackend::warpCursor(int x, int y) {
    pointerX_ = x;
    pointerY_ = y;
}

}  // namespace win16::backend
