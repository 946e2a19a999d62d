// The X11 backend's record of one of the layer's surfaces on the screen:
// its X window, the frame that holds it, where the layer believes it is, its
// role and owner, its shared-memory image and, for a Screen window, the
// mirrors that stretch it over the other monitors. The backend (present.cpp,
// monitors.cpp, events.cpp) and its window guard (window_guard.cpp) share it.
#pragma once
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <memory>
#include <string>
#include <vector>

#include "win16/backend/backend.h"
#include "win16/gdi/mirror.h"

namespace win16::backend {

// A monitor's stretched copy of a Screen surface, in shared memory where the server has it.
struct MirrorView {
    std::unique_ptr<Mirror> mirror;
    // Where its image keeps the address of: it must not move.
    std::unique_ptr<XShmSegmentInfo> shm;
    XImage* image = nullptr;
};

struct TopLevel {
    SurfaceId id = 0;
    Window window = 0;
    // The root window's child that holds it: a window manager's frame, or
    // the window itself.
    Window frame = 0;
    Surface* surface = nullptr;
    SurfaceRole role = SurfaceRole::Normal;
    std::string title;
    ScreenRect where{};  // where the layer believes the window is
    bool mapped = false;
    bool viewable = false;      // its MapNotify has come
    bool focusWanted = false;   // focusSurface came before it was viewable
    SurfaceId owner = 0;        // the surface it stands above (setOwner)
    bool modal = false;         // the owner takes no input while it shows
    unsigned long lastMoveRequest = 0;  // serial of the last move or resize asked for
    // The shared-memory copy of the surface that XShmPutImage reads.
    XShmSegmentInfo shm{};
    XImage* shmImage = nullptr;
    // The server drew the surface's picture and gave it back: the surface
    // has pixels to share, though none yet.
    bool pictureHandedBack = false;
    // A Screen window covers the whole root; its surface shows at
    // `picture` (where the layer put it) clipped to its home monitor,
    // and stretched over each other monitor by a mirror (monitors.cpp).
    ScreenRect picture{};
    ScreenRect home{};
    std::vector<MirrorView> mirrors;
};

// The program stacks its full-screen window, boxes and menus itself
// (override-redirect); a window manager manages only its dialogs.
inline bool Unmanaged(SurfaceRole role) { return role != SurfaceRole::Normal; }

}  // namespace win16::backend
