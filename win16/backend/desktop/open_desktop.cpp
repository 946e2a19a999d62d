// Picks the program's backend and opens it.
#include <cstdlib>
#include <cstring>

#include "win16/backend/desktop_backend.h"
#include "win16/backend/x11/x11_backend.h"
#ifdef VS_HAVE_WAYLAND_BACKEND
#include "win16/backend/wayland/wayland_backend.h"
#endif

namespace win16::backend {

namespace {
#ifdef VS_HAVE_WAYLAND_BACKEND
// Both builds define this constant, so the functions below can test it with an ordinary condition;
// OpenDesktop needs the preprocessor itself, as WaylandBackend is declared only where it is built.
constexpr bool WAYLAND_BUILT = true;
#else
constexpr bool WAYLAND_BUILT = false;
#endif
}  // namespace

const char* BuiltDesktops() { return WAYLAND_BUILT ? "x11 wayland" : "x11"; }

const char* DesktopName(DesktopKind kind) { return kind == DesktopKind::Wayland ? "Wayland" : "X11"; }

bool ChooseDesktop(DesktopKind& kind, std::string& why) {
    const char* asked = std::getenv("VELVET_SHADOW_BACKEND");
    // A variable set to the empty string counts as unset and falls through to the session test.
    if (asked && *asked) {
        if (std::strcmp(asked, "x11") == 0) {
            kind = DesktopKind::X11;
            return true;
        }
        if (std::strcmp(asked, "wayland") == 0) {
            // An explicit request is refused rather than turned into X11, and `kind` is left as
            // the caller had it.
            if (!WAYLAND_BUILT) {
                why = "VELVET_SHADOW_BACKEND=wayland: this build has no Wayland backend";
                return false;
            }
            kind = DesktopKind::Wayland;
            return true;
        }
        why = std::string("VELVET_SHADOW_BACKEND=") + asked + ": it is x11 or wayland";
        return false;
    }
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // An empty WAYLAND_DISPLAY also gives X11.
    kind = WAYLAND_BUILT && wayland && *wayland ? DesktopKind::Wayland : DesktopKind::X11;
    return true;
}

// Without the Wayland backend `kind` is ignored, which agrees with ChooseDesktop: there it yields
// only X11.
std::unique_ptr<DesktopBackend> OpenDesktop(DesktopKind kind) {
#ifdef VS_HAVE_WAYLAND_BACKEND
    if (kind == DesktopKind::Wayland) {
        return WaylandBackend::open();
    }
#else
    (void)kind;
#endif
    return X11Backend::open();
}

}  // namespace win16::backend
