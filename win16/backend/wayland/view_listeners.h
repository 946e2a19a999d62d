// What the files that make the views (present.cpp, toplevels.cpp) and the one
// that commits their buffers (buffers.cpp) share: the listeners of the views'
// protocol objects, defined in present.cpp, and the application's id.
#pragma once
#include <wayland-client.h>

#include "win16/backend/wayland/layer_shell.h"
#include "xdg-shell-client-protocol.h"

namespace win16::backend::wl {

struct View;

inline constexpr char APP_ID[] = "velvet-shadow";

extern const zwlr_layer_surface_v1_listener LAYER_LISTENER;
extern const xdg_surface_listener XDG_SURFACE_LISTENER;
extern const xdg_toplevel_listener TOPLEVEL_LISTENER;
extern const xdg_popup_listener POPUP_LISTENER;
extern const wl_callback_listener FRAME_LISTENER;
extern const wl_buffer_listener BUFFER_LISTENER;

// The whole view marked changed: the next commit sends all of it.
void WholeDamage(View& view);

}  // namespace win16::backend::wl
