// Presenting the layer's surfaces as X top-level windows. The full-screen
// saver window (Screen), the boxes above it (Popup) and drop-down lists and
// menus (Menu) are override-redirect windows that the program stacks itself
// (window_guard.cpp): Screen, then Popup, then Menu at the top. Dialogs
// (Normal) are managed windows without decorations (the layer draws frame
// and caption): the window manager may place them, move them, focus them and
// ask to close them. Pixels go up through XShm where the server has it,
// XPutImage otherwise, one put request a frame clipped to the dirty rectangles.
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <cairo.h>
#include <sys/ipc.h>
#include <sys/shm.h>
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
    stopServerOutlines(*top);
    top->mapped = false;
    top->focusWanted = false;
    pointerKnown_ = false;
    // The shared copy is as big as the window: not worth keeping while hidden.
    // The layer lets a hidden window's pixels go: nothing is copied back.
    dropShmImage(*top, false);
    dropMirrors(*top);
    top->home = {};
    top->surface = nullptr;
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

bool X11Backend::ensureShmImage(TopLevel& top) {
    int width = top.surface->width();
    int height = top.surface->height();
    if (top.shmImage && top.shmImage->width == width && top.shmImage->height == height) {
        auto* shared = reinterpret_cast<unsigned char*>(top.shmImage->data);
        if (!top.surface->drawsInto(shared)) {
            top.surface->usePixels(shared, top.shmImage->bytes_per_line);
        }
        return true;
    }
    dropShmImage(top);
    XImage* image = XShmCreateImage(display_, visual_, depth_, ZPixmap, nullptr, &top.shm, width, height);
    if (!image) {
        return false;
    }
    top.shm.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image->bytes_per_line) * height, IPC_CREAT | 0600);
    if (top.shm.shmid < 0) {
        XDestroyImage(image);
        haveShm_ = false;
        return false;
    }
    top.shm.shmaddr = image->data = static_cast<char*>(shmat(top.shm.shmid, nullptr, 0));
    top.shm.readOnly = False;
    TrapXErrors(display_);
    bool attached = top.shm.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(display_, &top.shm);
    bool failed = UntrapXErrors(display_);
    // Marked for removal now: it goes when both sides have detached, even after a crash.
    shmctl(top.shm.shmid, IPC_RMID, nullptr);
    if (!attached || failed) {
        // A server that cannot share memory with us (another host): plain XPutImage from now on.
        if (top.shm.shmaddr != reinterpret_cast<char*>(-1)) {
            shmdt(top.shm.shmaddr);
        }
        image->data = nullptr;
        XDestroyImage(image);
        top.shm = {};
        haveShm_ = false;
        return false;
    }
    top.shmImage = image;
    // The surface draws straight into the shared copy: no copying at every frame.
    top.surface->usePixels(reinterpret_cast<unsigned char*>(image->data), image->bytes_per_line);
    return true;
}

void X11Backend::dropShmImage(TopLevel& top, bool keepPicture) {
    if (!top.shmImage) {
        return;
    }
    if (top.surface) {
        top.surface->leavePixels(reinterpret_cast<unsigned char*>(top.shmImage->data), keepPicture);
    }
    XShmDetach(display_, &top.shm);
    XSync(display_, False);
    shmdt(top.shm.shmaddr);
    top.shmImage->data = nullptr;
    XDestroyImage(top.shmImage);
    top.shmImage = nullptr;
    top.shm = {};
}

void X11Backend::putRects(TopLevel& top, const PixelRect* rects, std::size_t count, bool changesPicture) {
    Surface& surface = *top.surface;
    cairo_surface_flush(surface.image());
    const unsigned char* pixels = cairo_image_surface_get_data(surface.image());
    int stride = cairo_image_surface_get_stride(surface.image());
    // Only what shows: a full-screen surface on its home monitor.
    const PixelRect shown = shownPart(top);
    int ox = 0;
    int oy = 0;
    surfaceOrigin(top, ox, oy);
    if (!pixels || shown.width <= 0 || shown.height <= 0) {
        return;
    }

    // One put request a frame, clipped to the dirty rectangles: the server
    // copies only those pixels, and a request costs it far more than a pixel.
    clipRects_.clear();
    int bx0 = shown.x + shown.width, by0 = shown.y + shown.height, bx1 = 0, by1 = 0;
    for (std::size_t i = 0; i < count; ++i) {
        int x0 = std::max(shown.x, rects[i].x);
        int y0 = std::max(shown.y, rects[i].y);
        int x1 = std::min(shown.x + shown.width, rects[i].x + rects[i].width);
        int y1 = std::min(shown.y + shown.height, rects[i].y + rects[i].height);
        if (x0 >= x1 || y0 >= y1) {
            continue;
        }
        clipRects_.push_back(XRectangle{static_cast<short>(x0), static_cast<short>(y0),
                                        static_cast<unsigned short>(x1 - x0), static_cast<unsigned short>(y1 - y0)});
        bx0 = std::min(bx0, x0);
        by0 = std::min(by0, y0);
        bx1 = std::max(bx1, x1);
        by1 = std::max(by1, y1);
    }
    if (clipRects_.empty()) {
        return;
    }
    XSetClipRectangles(display_, gc_, ox, oy, clipRects_.data(), static_cast<int>(clipRects_.size()), YXBanded);
    if (changesPicture && outlines_ && outlines_->window() == top.window) {
        // Only over outlines is it worth looking at the pixels.
        bool black = outlines_->keepsOutlines();
        for (std::size_t i = 0; black && i < clipRects_.size(); ++i) {
            const XRectangle& r = clipRects_[i];
            for (int y = r.y; black && y < r.y + r.height; ++y) {
                const auto* row = reinterpret_cast<const std::uint32_t*>(pixels + static_cast<std::size_t>(y) * stride);
                for (int x = r.x; black && x < r.x + r.width; ++x) {
                    black = (row[x] & 0xFFFFFFu) == 0;
                }
            }
        }
        outlines_->pixelsPut(clipRects_.data(), clipRects_.size(), ox, oy, black);
    }

    if (haveShm_ && ensureShmImage(top)) {
        XImage* image = top.shmImage;
        if (!surface.drawsInto(reinterpret_cast<unsigned char*>(image->data))) {
            for (const XRectangle& r : clipRects_) {
                for (int y = r.y; y < r.y + r.height; ++y) {
                    std::memcpy(image->data + static_cast<std::size_t>(y) * image->bytes_per_line + r.x * 4,
                                pixels + static_cast<std::size_t>(y) * stride + r.x * 4,
                                static_cast<std::size_t>(r.width) * 4);
                }
            }
        }
        // No completion event and no waiting for one: the next frame draws
        // into the shared copy while the server may still be reading this
        // one's pixels, but every pixel it changes is marked and goes out
        // with the next put, so the window ends up right either way. That
        // saves a wake-up and a round of system calls every frame.
        XShmPutImage(display_, top.window, gc_, image, bx0, by0, ox + bx0, oy + by0, bx1 - bx0, by1 - by0, False);
    } else {
        XImage* image = XCreateImage(display_, visual_, depth_, ZPixmap, 0,
                                     reinterpret_cast<char*>(const_cast<unsigned char*>(pixels)), surface.width(),
                                     surface.height(), 32, stride);
        if (image) {
            // Without shared memory the pixels travel in the request: only the rectangles' own.
            for (const XRectangle& r : clipRects_) {
                XPutImage(display_, top.window, gc_, image, r.x, r.y, ox + r.x, oy + r.y, r.width, r.height);
            }
            image->data = nullptr;  // the surface's own pixels
            XDestroyImage(image);
        }
    }
    XSetClipMask(display_, gc_, None);
    XFlush(display_);
}

void X11Backend::fillSpans(TopLevel& top, const std::vector<PixelSpan>& spans) {
    // In drawing order, one request for each stretch of one colour: later
    // runs cover earlier ones as they did in the surface. Only what shows,
    // where the surface shows.
    const PixelRect shown = shownPart(top);
    int ox = 0;
    int oy = 0;
    surfaceOrigin(top, ox, oy);
    std::size_t i = 0;
    while (i < spans.size()) {
        const std::uint32_t argb = spans[i].argb;
        fillRects_.clear();
        for (; i < spans.size() && spans[i].argb == argb; ++i) {
            const PixelSpan& span = spans[i];
            int x0 = std::max(shown.x, span.x0);
            int y0 = std::max(shown.y, span.row);
            int x1 = std::min(shown.x + shown.width, span.x1);
            int y1 = std::min(shown.y + shown.height, span.row + span.rows);
            if (x0 >= x1 || y0 >= y1) {
                continue;
            }
            fillRects_.push_back(XRectangle{static_cast<short>(ox + x0), static_cast<short>(oy + y0),
                                            static_cast<unsigned short>(x1 - x0), static_cast<unsigned short>(y1 - y0)});
        }
        if (fillRects_.empty()) {
            continue;
        }
        // The visual is 24-bit true colour in the surface's own channel order.
        XSetForeground(display_, gc_, argb & 0xFFFFFFu);
        if (outlines_ && outlines_->window() == top.window) {
            outlines_->pixelsPut(fillRects_.data(), fillRects_.size(), 0, 0, (argb & 0xFFFFFFu) == 0);
        }
        XFillRectangles(display_, top.window, gc_, fillRects_.data(), static_cast<int>(fillRects_.size()));
    }
}

void X11Backend::present(SurfaceId id, Surface& surface) {
    // Runs of outlines along the rows or the columns: the server fills those
    // few rectangles itself, before the dirty tiles come with the final
    // pixels wherever both touch.
    const std::vector<PixelSpan>& spans = surface.takeSpans();
    const std::vector<PixelRect>& rects = surface.takeDirty();
    TopLevel* top = byId(id);
    if (!top) {
        return;
    }
    top->surface = &surface;
    if (!top->mapped || !top->window) {
        return;
    }
    if (!spans.empty()) {
        fillSpans(*top, spans);
        if (rects.empty()) {
            XFlush(display_);
        }
    }
    if (!rects.empty()) {
        putRects(*top, rects.data(), rects.size());
    }
    if (!top->mirrors.empty()) {
        presentMirrors(*top, rects, spans);
    }
    if (outlines_ && outlines_->takeDrawn()) {
        XFlush(display_);
    }
}

void X11Backend::replaceSurface(SurfaceId id, Surface& fresh) {
    TopLevel* top = byId(id);
    if (!top || !top->surface) {
        return;
    }
    // The old pixels go with the old surface; the shared image of the old
    // size goes now, and a shown window's new one is shared from the start.
    dropShmImage(*top, false);
    top->surface = &fresh;
    if (top->mapped && haveShm_) {
        ensureShmImage(*top);
    }
    if (top->role == SurfaceRole::Screen) {
        layOutScreen(*top);
    }
}

void X11Backend::onExpose(XEvent& event) {
    TopLevel* top = byWindow(event.xexpose.window);
    if (!top || !top->surface || !top->mapped) {
        return;
    }
    PixelRect rect{event.xexpose.x, event.xexpose.y, event.xexpose.width, event.xexpose.height};
    if (top->role == SurfaceRole::Screen) {
        exposeScreen(*top, rect);
        return;
    }
    putRects(*top, &rect, 1);
}

}  // namespace win16::backend
