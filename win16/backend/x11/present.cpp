// Presenting the layer's surfaces as X top-level windows. The full-screen
// saver window (Screen), the boxes above it (Popup) and drop-down lists and
// menus (Menu) are override-redirect windows that the program stacks itself
// (window_guard.cpp): Screen, then Popup, then Menu at the top. Dialogs
// (Normal) are managed windows without decorations (the layer draws frame
// and caption): the window manager may place them, move them, focus them and
// ask to close them. The pixels go up in pixels.cpp.
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "win16/backend/x11/x11_backend.h"
#include "win16/backend/x11/x_errors.h"
#include "win16/gdi/surface.h"

namespace win16::backend {
namespace {

constexpr unsigned WINDOW_EVENTS = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                                   PointerMotionMask | EnterWindowMask | LeaveWindowMask | ExposureMask |
                                   VisibilityChangeMask | StructureNotifyMask | FocusChangeMask | KeymapStateMask |
                                   SubstructureNotifyMask;
constexpr const char* DEFAULT_TITLE = "Velvet Shadow";

// _MOTIF_WM_HINTS: flags, functions, decorations, input mode, status.
constexpr long MOTIF_HINTS_DECORATIONS = 1L << 1;
// _NET_WM_MOVERESIZE: the direction that moves, and a request from an application.
constexpr long MOVERESIZE_MOVE = 8;
constexpr long MOVERESIZE_CANCEL = 11;
constexpr long SOURCE_APPLICATION = 1;

}  // namespace

TopLevel* X11Backend::byId(SurfaceId id) {
    auto it = tops_.find(id);
    return it == tops_.end() ? nullptr : &it->second;
}

TopLevel* X11Backend::byWindow(Window window) {
    for (auto& [id, top] : tops_) {
        if (top.window == window) {
            return &top;
        }
    }
    return nullptr;
}

TopLevel* X11Backend::byFrame(Window frame) {
    for (auto& [id, top] : tops_) {
        if (top.window && top.frame == frame && top.frame != top.window) {
            return &top;
        }
    }
    return nullptr;
}

bool X11Backend::roleShown(SurfaceRole role) const {
    for (const auto& [id, top] : tops_) {
        if (top.mapped && top.role == role) {
            return true;
        }
    }
    return false;
}

void X11Backend::createWindow(TopLevel& top, const char* title) {
    XSetWindowAttributes attrs{};
    attrs.background_pixel = 0;  // black: a newly covered area is black at once
    attrs.border_pixel = 0;
    attrs.colormap = colormap_;
    attrs.override_redirect = Unmanaged(top.role);
    attrs.event_mask = WINDOW_EVENTS;
    unsigned long mask = CWBackPixel | CWBorderPixel | CWColormap | CWOverrideRedirect | CWEventMask;
    top.window = XCreateWindow(display_, root_, top.where.x, top.where.y, std::max(1, top.where.width),
                               std::max(1, top.where.height), 0, depth_, InputOutput, visual_, mask, &attrs);
    top.frame = top.window;
    top.viewable = false;
    if (!gc_) {
        gc_ = XCreateGC(display_, top.window, 0, nullptr);
    }
    setTitle(top, title);
    XClassHint classHint{const_cast<char*>("velvet-shadow"), const_cast<char*>("Velvet-shadow")};
    XSetClassHint(display_, top.window, &classHint);
    long pid = getpid();
    XChangeProperty(display_, top.window, atoms_.netWmPid, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    if (top.role == SurfaceRole::Menu) {
        // For compositors: a drop-down gets the look of one.
        XChangeProperty(display_, top.window, atoms_.netWmWindowType, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&atoms_.netWmWindowTypeDropdownMenu), 1);
    }
    if (top.role == SurfaceRole::Normal) {
        setManagedHints(top);
    }
}

void X11Backend::setTitle(TopLevel& top, const char* title) {
    const char* name = title && *title ? title : DEFAULT_TITLE;
    top.title = name;
    // WM_NAME in the locale's terms (STRING or COMPOUND_TEXT), _NET_WM_NAME as it is.
    XTextProperty text{};
    char* list[] = {const_cast<char*>(name)};
    if (Xutf8TextListToTextProperty(display_, list, 1, XStdICCTextStyle, &text) >= Success) {
        XSetWMName(display_, top.window, &text);
        XFree(text.value);
    } else {
        XStoreName(display_, top.window, DEFAULT_TITLE);
    }
    XChangeProperty(display_, top.window, atoms_.netWmName, atoms_.utf8String, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(name), static_cast<int>(std::strlen(name)));
}

// What a window manager reads from a dialog: it is a dialog, it takes the
// keyboard, it wants no decorations, and the window manager's close button
// asks the program rather than killing it.
void X11Backend::setManagedHints(TopLevel& top) {
    XChangeProperty(display_, top.window, atoms_.netWmWindowType, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&atoms_.netWmWindowTypeDialog), 1);
    long motif[5] = {MOTIF_HINTS_DECORATIONS, 0, 0, 0, 0};
    XChangeProperty(display_, top.window, atoms_.motifWmHints, atoms_.motifWmHints, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(motif), 5);
    XSetWMProtocols(display_, top.window, &atoms_.wmDeleteWindow, 1);
    XWMHints hints{};
    hints.flags = InputHint | StateHint;
    hints.input = True;
    hints.initial_state = NormalState;
    XSetWMHints(display_, top.window, &hints);
}

void X11Backend::setOwner(SurfaceId id, SurfaceId owner, bool modal) {
    TopLevel& top = tops_[id];
    top.id = id;
    top.owner = owner;
    top.modal = modal;
}

// A window manager keeps a dialog above the dialog it belongs to, raises the
// two together, and gives a modal one the keyboard when the user picks the
// one under it (Alt+Tab, a click): the keys go where the layer sends them.
void X11Backend::setOwnerHints(TopLevel& top) {
    const TopLevel* owner = top.owner != 0 ? byId(top.owner) : nullptr;
    if (owner == nullptr || !owner->window || !owner->mapped || owner->role != SurfaceRole::Normal) {
        XDeleteProperty(display_, top.window, XA_WM_TRANSIENT_FOR);
        XDeleteProperty(display_, top.window, atoms_.netWmState);
        return;
    }
    XSetTransientForHint(display_, top.window, owner->window);
    if (top.modal) {
        XChangeProperty(display_, top.window, atoms_.netWmState, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&atoms_.netWmStateModal), 1);
    } else {
        XDeleteProperty(display_, top.window, atoms_.netWmState);
    }
}

void X11Backend::placeWindow(TopLevel& top) {
    int width = std::max(1, top.where.width);
    int height = std::max(1, top.where.height);
    if (top.role == SurfaceRole::Normal) {
        // The place the layer chose, a size the user cannot change, and the
        // position meant as the window's own (not its frame's), should a
        // window manager decorate it after all.
        XSizeHints hints{};
        hints.flags = PPosition | USPosition | PMinSize | PMaxSize | PWinGravity;
        hints.x = top.where.x;
        hints.y = top.where.y;
        hints.min_width = hints.max_width = width;
        hints.min_height = hints.max_height = height;
        hints.win_gravity = StaticGravity;
        XSetWMNormalHints(display_, top.window, &hints);
    }
    top.lastMoveRequest = NextRequest(display_);
    XMoveResizeWindow(display_, top.window, top.where.x, top.where.y, width, height);
}

void X11Backend::showSurface(SurfaceId id, const ScreenRect& where, Surface& surface, SurfaceRole role,
                             const char* title) {
    TopLevel& top = tops_[id];
    top.id = id;
    bool fresh = top.surface != &surface || !top.mapped;
    // The surface shown now; one drawn into before may be gone already.
    if (top.surface != &surface) {
        top.pictureHandedBack = false;
    }
    top.surface = &surface;
    if (top.window && top.role != role) {
        // Managed or not is fixed once a window is mapped: a window of its own for the new role.
        stopServerOutlines(top);
        dropShmImage(top);
        XDestroyWindow(display_, top.window);
        top.window = 0;
        top.mapped = false;
    }
    fresh = fresh || top.role != role;
    top.role = role;
    // The saver window covers the whole root window, every monitor, whatever
    // size the layer asked for; its surface shows where the layer put it.
    ScreenRect wanted = role == SurfaceRole::Screen ? ScreenRect{0, 0, rootWidth_, rootHeight_} : where;
    bool pictureMoved = where.x != top.picture.x || where.y != top.picture.y || where.width != top.picture.width ||
                        where.height != top.picture.height;
    top.picture = where;
    if (const InputEvent* news = pendingMove(id); news && top.mapped) {
        // Shown again before the layer has heard where the window manager
        // put it: that place stands, and the layer hears of it next.
        wanted.x = news->x;
        wanted.y = news->y;
    }
    bool moved = wanted.x != top.where.x || wanted.y != top.where.y || wanted.width != top.where.width ||
                 wanted.height != top.where.height;
    top.where = wanted;
    if (!top.window) {
        createWindow(top, title);
        placeWindow(top);
    } else {
        // Each new title is news to a window manager: only a changed one goes.
        if (title && *title && top.title != title) {
            setTitle(top, title);
        }
        if (moved || !top.mapped) {
            placeWindow(top);
        }
    }
    if (haveShm_) {
        // The shared copy now, before the layer paints a newly shown surface:
        // it draws there from the start, and no image of its own is made.
        ensureShmImage(top);
    }
    if (role == SurfaceRole::Normal && !top.mapped) {
        setOwnerHints(top);
    }
    top.mapped = true;
    pointerKnown_ = false;
    guard_.mapOnTop(top);
    if (role == SurfaceRole::Screen && (fresh || pictureMoved)) {
        layOutScreen(top);
    }
    if (role == SurfaceRole::Screen) {
        otherScreens_.cover(true);
        hold_.screenShown(true);
        claim_.noteDisplayUp(true);
        bus_.screenShown(true);
    }
    updateCursors();
    XFlush(display_);
}

void X11Backend::moveSurface(SurfaceId id, const ScreenRect& where) {
    TopLevel* top = byId(id);
    if (!top || !top->window) {
        return;
    }
    top->where = top->role == SurfaceRole::Screen ? ScreenRect{0, 0, rootWidth_, rootHeight_} : where;
    top->picture = where;
    // The layer's own move outdates what it has not heard yet of the window's place.
    ready_.erase(std::remove_if(ready_.begin(), ready_.end(),
                                [&](const InputEvent& e) { return e.kind == EventKind::Moved && e.surface == id; }),
                 ready_.end());
    placeWindow(*top);
    if (top->role == SurfaceRole::Screen) {
        layOutScreen(*top);
    }
    XFlush(display_);
}

const InputEvent* X11Backend::pendingMove(SurfaceId id) const {
    for (auto it = ready_.rbegin(); it != ready_.rend(); ++it) {
        if (it->kind == EventKind::Moved && it->surface == id) {
            return &*it;
        }
    }
    return nullptr;
}

bool X11Backend::beginDrag(SurfaceId id, int x, int y) {
    TopLevel* top = byId(id);
    // Under the hold the pointer stays ours: the layer drags the box itself.
    if (!top || !top->mapped || top->role != SurfaceRole::Normal || hold_.held() ||
        !windowManagerSupports(atoms_.netWmMoveresize)) {
        return false;
    }
    // A button already up would leave the window manager moving the window
    // with no button held: the layer finishes what is left of this drag.
    Window rootReturn, child;
    int rootX, rootY, winX, winY;
    unsigned mask = 0;
    if (!XQueryPointer(display_, root_, &rootReturn, &child, &rootX, &rootY, &winX, &winY, &mask) ||
        !(mask & Button1Mask)) {
        return false;
    }
    // The press's implicit grab would keep the pointer from the window manager.
    XUngrabPointer(display_, CurrentTime);
    askWindowManager(top->window, atoms_.netWmMoveresize, {x, y, MOVERESIZE_MOVE, Button1, SOURCE_APPLICATION});
    // Until the window manager grabs the pointer the release comes here, and
    // then the move it is about to start must not outlive the button.
    dragAsked_ = top->window;
    XFlush(display_);
    return true;
}

void X11Backend::cancelDrag() {
    if (dragAsked_) {
        askWindowManager(dragAsked_, atoms_.netWmMoveresize, {0, 0, MOVERESIZE_CANCEL, Button1, SOURCE_APPLICATION});
        dragAsked_ = 0;
        XFlush(display_);
    }
}

// An EWMH request about `window`: a client message to the root window, which
// the window manager takes.
void X11Backend::askWindowManager(Window window, Atom request, const std::array<long, 5>& data) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = request;
    event.xclient.format = 32;
    std::copy(data.begin(), data.end(), event.xclient.data.l);
    XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

void X11Backend::focusSurface(SurfaceId id) {
    TopLevel* top = byId(id);
    if (!top || !top->mapped) {
        return;
    }
    if (top->role == SurfaceRole::Normal && windowManagerSupports(atoms_.netActiveWindow)) {
        // A window manager decides about the focus of the windows it manages.
        askWindowManager(top->window, atoms_.netActiveWindow,
                         {SOURCE_APPLICATION, static_cast<long>(lastUserTime_), 0, 0, 0});
    } else if (Unmanaged(top->role) || top->viewable) {
        // An override-redirect window is viewable once its map request is through.
        XSetInputFocus(display_, top->window, RevertToPointerRoot, CurrentTime);
    } else {
        top->focusWanted = true;  // given when its MapNotify comes
    }
    XFlush(display_);
}

void X11Backend::hideSurface(SurfaceId id) {
    TopLevel* top = byId(id);
    if (!top || !top->window) {
        return;
    }
    if (top->mapped) {
        // A managed window is withdrawn, so that the window manager lets it go.
        if (top->role == SurfaceRole::Normal) {
            XWithdrawWindow(display_, top->window, screen_);
        } else {
            XUnmapWindow(display_, top->window);
        }
    }
    if (outlines_ && outlines_->window() == top->window) {
        outlines_->drop();  // the layer lets a hidden window's picture go
    }
    top->mapped = false;
    top->focusWanted = false;
    pointerKnown_ = false;
    // The shared copy is as big as the window: not worth keeping while hidden.
    // The layer lets a hidden window's pixels go: nothing is copied back.
    dropShmImage(*top, false);
    dropMirrors(*top);
    top->home = {};
    top->surface = nullptr;
    top->pictureHandedBack = false;
    if (top->role == SurfaceRole::Screen && !roleShown(SurfaceRole::Screen)) {
        otherScreens_.cover(false);
        hold_.screenShown(false);
        claim_.noteDisplayUp(false);
        bus_.screenShown(false);
    }
    updateCursors();
    XFlush(display_);
}

void X11Backend::destroySurface(SurfaceId id) {
    TopLevel* top = byId(id);
    if (!top) {
        return;
    }
    hideSurface(id);
    dropShmImage(*top);
    if (top->window) {
        XDestroyWindow(display_, top->window);
    }
    tops_.erase(id);
    XFlush(display_);
}

}  // namespace win16::backend
