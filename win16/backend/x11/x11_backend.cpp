// The X11 backend. Windows of the layer are X top-level windows: the
// full-screen saver window and the boxes above it are override-redirect
// windows that the program keeps on top itself; dialogs are ordinary windows
// that the window manager places. Pixels go up through XShm where the server
// has it, XPutImage otherwise, a dirty tile run at a time. Waiting is one
// poll() on the X connection, the hand-off socket and the signal pipe.
#include "win16/backend/x11/x11_backend.h"

#include <X11/Xatom.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <cairo.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "win16/backend/x11/keymap.h"
#include "win16/gdi/surface.h"

namespace win16::backend {
namespace {

// createWindow selects these on each window it makes. ExposureMask is what brings lost pixels back
// through onExpose, and VisibilityChangeMask tells onVisibility that something rose over a box or
// the saver window.
constexpr unsigned WINDOW_EVENTS = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                                   PointerMotionMask | EnterWindowMask | LeaveWindowMask | ExposureMask |
                                   VisibilityChangeMask | StructureNotifyMask | FocusChangeMask;
// Root window: others' windows coming and going or restacking, the root's own
// size, and the focus and crossing events that tell of a broken grab.
constexpr unsigned ROOT_EVENTS = SubstructureNotifyMask | StructureNotifyMask | FocusChangeMask | EnterWindowMask |
                                 LeaveWindowMask;
// Compared with the server's own time stamps in onButtonPress, limit included: presses at 1000 and
// 1500 still pair, 1000 and 1501 do not.
constexpr unsigned DOUBLE_CLICK_MS = 500;
// Measured on each axis by itself: after a click at (100, 100) one at (104, 96) still pairs, one
// at (105, 100) does not.
constexpr int DOUBLE_CLICK_DISTANCE = 4;
constexpr std::uint16_t VK_ESCAPE_KEY = 0x1B;

// What the process-wide handlers need: the socket file to remove on the way
// out, the signal pipe, and whether an X error is being trapped.
HandOffChannel* exitChannel = nullptr;
// The read end [0] is polled in wait(), the write end [1] is used by onSignal. Both are -1 until
// installSignalPipe has run.
int signalPipe[2] = {-1, -1};
// Set only around the shared-memory attach in ensureShmImage. Errors arrive later than the request
// that caused them, so an XSync must come before the flag is cleared and trappedError is read.
bool trappingErrors = false;
bool trappedError = false;

// For start-up failures that leave nothing to run on. Exit status is 2, the same as for a lost
// connection.
[[noreturn]] void die(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::fputs("velvet-shadow: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
    std::exit(2);
}

// Errors that come from racing other clients (a window gone by the time a
// request reaches it, focus on a window that is no longer viewable) are
// harmless; the rest are reported and the program goes on.
int onXError(Display* display, XErrorEvent* error) {
    // The handler may not send requests of its own, so a trapped error just leaves a mark for the
    // code that set the trap.
    if (trappingErrors) {
        trappedError = true;
        return 0;
    }
    // BadMatch on a focus request means the window was not viewable yet, which can happen right
    // after showSurface maps it. BadAccess on a key or button grab means that another client
    // already has that combination.
    if (error->error_code == BadWindow || (error->request_code == X_SetInputFocus && error->error_code == BadMatch) ||
        (error->request_code == X_ConfigureWindow && error->error_code == BadMatch) ||
        (error->request_code == X_GrabButton && error->error_code == BadAccess) ||
        (error->request_code == X_GrabKey && error->error_code == BadAccess))
        return 0;
    char text[160];
    XGetErrorText(display, error->error_code, text, sizeof text);
    std::fprintf(stderr, "velvet-shadow: X error: %s (request %d.%d)\n", text, error->request_code,
                 error->minor_code);
    return 0;
}

// Xlib ends the process if this handler returns, so it does the one clean-up that needs no display
// and leaves. _exit skips the destructors and exit handlers, which could otherwise call Xlib again
// on the dead connection.
int onXIOError(Display*) {
    if (exitChannel) exitChannel->removeSocketFile();
    static const char message[] = "velvet-shadow: lost the connection to the X display\n";
    ssize_t ignored = write(2, message, sizeof message - 1);
    (void)ignored;
    _exit(2);
}

// Runs in the middle of whatever the signal interrupted, so it does no more than write one byte;
// the real shutdown happens in wait(). errno is put back because the interrupted code may be about
// to read it.
void onSignal(int) {
    int saved = errno;
    char c = 1;
    // The pipe does not block. Should it be full, the write fails, but then bytes are already
    // waiting and wait() wakes all the same.
    ssize_t ignored = write(signalPipe[1], &c, 1);
    (void)ignored;
    errno = saved;
}

void installSignalPipe() {
    // Non-blocking, so that the handler can never hang on a full pipe, and close-on-exec, so that
    // no program started from here inherits it.
    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) die("cannot make a pipe: %s", std::strerror(errno));
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &action, nullptr);
}

// A 24-bit true-colour visual whose pixels are laid out as cairo's ARGB32.
bool findVisual(Display* display, int screen, Visual*& visual, int& depth) {
    XVisualInfo info;
    if (!XMatchVisualInfo(display, screen, 24, TrueColor, &info)) return false;
    // The masks must match cairo's 0xAARRGGBB words exactly, because the pixels go to the server
    // unconverted.
    if (info.red_mask != 0xFF0000 || info.green_mask != 0xFF00 || info.blue_mask != 0xFF) return false;
    int count = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
    // A depth of 24 does not promise four bytes a pixel: a server may pack three. The copying in
    // putRects counts on four.
    bool fourBytes = false;
    for (int i = 0; i < count; ++i)
        if (formats[i].depth == 24 && formats[i].bits_per_pixel == 32) fourBytes = true;
    XFree(formats);
    // cairo stores each pixel as a word in the host's byte order, so the server's image order has
    // to be the same. A little-endian host with an MSBFirst server is turned down, as the colour
    // bytes would arrive reversed.
    bool littleEndianHost = [] {
        std::uint32_t one = 1;
        return *reinterpret_cast<unsigned char*>(&one) == 1;
    }();
    if (!fourBytes || (ImageByteOrder(display) == LSBFirst) != littleEndianHost) return false;
    visual = info.visual;
    depth = 24;
    return true;
}

}  // namespace

// The error handlers go in before the constructor runs, since its requests can already fail.
// XOpenDisplay reads DISPLAY itself; the name fetched here serves the messages.
std::unique_ptr<X11Backend> X11Backend::open() {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) die("DISPLAY is not set: there is no X display to run on");
    Display* display = XOpenDisplay(nullptr);
    if (!display) die("cannot open the X display \"%s\"", name);
    XSetErrorHandler(onXError);
    XSetIOErrorHandler(onXIOError);
    return std::unique_ptr<X11Backend>(new X11Backend(display));
}

// The order matters: the visual comes first, because the colormap and later every window depend on
// it, and xwayland_ must be known before hold_ is attached.
X11Backend::X11Backend(Display* display)
    : display_(display),
      screen_(DefaultScreen(display)),
      root_(RootWindow(display, screen_)),
      rootWidth_(DisplayWidth(display, screen_)),
      rootHeight_(DisplayHeight(display, screen_)) {
    if (!findVisual(display_, screen_, visual_, depth_)) die("the X display offers no 24-bit true-colour visual");
    // X refuses a window whose colormap belongs to another visual, so a visual other than the
    // screen's default needs a colormap of its own.
    colormap_ = visual_ == DefaultVisual(display_, screen_)
                    ? DefaultColormap(display_, screen_)
                    : XCreateColormap(display_, root_, visual_, AllocNone);

    int major, minor, event, error;
    Bool sharedPixmaps;
    // This says only that the server knows the extension. Whether it can really reach this
    // process's memory shows at the first attach in ensureShmImage, which clears the flag if not.
    haveShm_ = XShmQueryVersion(display_, &major, &minor, &sharedPixmaps);
    if (XFixesQueryExtension(display_, &event, &error)) {
        // Hiding the cursor came with XFixes 4. The call overwrites major and minor with what the
        // server agrees to, hence the test after it.
        major = 4, minor = 0;
        XFixesQueryVersion(display_, &major, &minor);
        haveXfixes_ = major >= 4;
    }
    int opcode;
    if (XQueryExtension(display_, "XInputExtension", &opcode, &event, &error)) {
        // From version 2.1 on, raw key events are delivered even while another client has the
        // keyboard grabbed, so a higher version than 2.0 is asked for.
        major = 2, minor = 2;
        if (XIQueryVersion(display_, &major, &minor) == Success) {
            xiOpcode_ = opcode;
            unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
            XISetMask(bits, XI_RawKeyPress);
            // Raw presses are asked of the master devices alone; with the slaves included, one key
            // stroke would be reported twice.
            XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
            XISelectEvents(display_, root_, &mask, 1);
        }
    }
    if (XRRQueryExtension(display_, &event, &error)) {
        // Extension events get their numbers at run time, so dispatch has to add this base before
        // it can recognise a screen change.
        randrEventBase_ = event;
        XRRSelectInput(display_, root_, RRScreenChangeNotifyMask);
    }
    xwayland_ = (std::getenv("WAYLAND_DISPLAY") && *std::getenv("WAYLAND_DISPLAY")) ||
                XQueryExtension(display_, "XWAYLAND", &opcode, &event, &error);
    if (xwayland_)
        std::fputs("velvet-shadow: warning: this is a Wayland session; a protected display cannot keep other "
                   "programs from the keyboard and mouse\n",
                   stderr);

    XSelectInput(display_, root_, ROOT_EVENTS);
    // A held key then sends a row of presses and a single release at the end, instead of a false
    // release before each repeat.
    XkbSetDetectableAutoRepeat(display_, True, nullptr);
    wmProtocols_ = XInternAtom(display_, "WM_PROTOCOLS", False);
    wmDeleteWindow_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);
    netWmName_ = XInternAtom(display_, "_NET_WM_NAME", False);
    netWmPid_ = XInternAtom(display_, "_NET_WM_PID", False);
    utf8String_ = XInternAtom(display_, "UTF8_STRING", False);

    static const char emptyBits[1] = {0};
    // The same blank bitmap is used as shape and as mask. A mask with no bit set lets no pixel of
    // the cursor show, so its black colour never appears.
    Pixmap empty = XCreateBitmapFromData(display_, root_, emptyBits, 1, 1);
    XColor black{};
    blankCursor_ = XCreatePixmapCursor(display_, empty, empty, &black, &black, 0, 0);
    XFreePixmap(display_, empty);

    // The table is indexed by the core event number. dispatch passes over a type whose slot is
    // empty, so a new event needs both an entry here and its bit in WINDOW_EVENTS or ROOT_EVENTS
    // where it has one.
    handlers_[KeyPress] = &call<&X11Backend::onKeyPress>;
    handlers_[KeyRelease] = &call<&X11Backend::onKeyRelease>;
    handlers_[ButtonPress] = &call<&X11Backend::onButtonPress>;
    handlers_[ButtonRelease] = &call<&X11Backend::onButtonRelease>;
    handlers_[MotionNotify] = &call<&X11Backend::onMotion>;
    handlers_[EnterNotify] = &call<&X11Backend::onCrossing>;
    handlers_[LeaveNotify] = &call<&X11Backend::onCrossing>;
    handlers_[FocusIn] = &call<&X11Backend::onFocusChange>;
    handlers_[FocusOut] = &call<&X11Backend::onFocusChange>;
    handlers_[Expose] = &call<&X11Backend::onExpose>;
    handlers_[VisibilityNotify] = &call<&X11Backend::onVisibility>;
    // These two share a handler, which looks at the event's type to pick the right union member.
    handlers_[MapNotify] = &call<&X11Backend::onStacking>;
    handlers_[CirculateNotify] = &call<&X11Backend::onStacking>;
    handlers_[ConfigureNotify] = &call<&X11Backend::onConfigure>;
    handlers_[MappingNotify] = &call<&X11Backend::onMapping>;
    handlers_[ClientMessage] = &call<&X11Backend::onClientMessage>;
    handlers_[GenericEvent] = &call<&X11Backend::onGeneric>;

    hold_.attach(display_, root_, xwayland_);
    // From here on onXIOError can remove the socket file. The pointer leads into this object, so
    // the destructor clears it before handOff_ goes.
    exitChannel = &handOff_;
    installSignalPipe();
    XFlush(display_);
}

// The confinement and the grabs go first, so that the desktop has its input back before the
// windows vanish. The connection is closed last, because each step before it still sends requests.
X11Backend::~X11Backend() {
    hold_.confine(nullptr);
    hold_.release();
    for (auto& [id, top] : tops_) {
        // This calls leavePixels on the surface that the entry still points to, so a surface that
        // is still shown has to outlive the backend.
        dropShmImage(top);
        if (top.window) XDestroyWindow(display_, top.window);
    }
    if (haveXfixes_ && cursorHidden_) XFixesShowCursor(display_, root_);
    if (gc_) XFreeGC(display_, gc_);
    exitChannel = nullptr;
    handOff_.removeSocketFile();
    XCloseDisplay(display_);
}

// True means that this process should run. Without a private folder there is no way to find
// another instance, so the program carries on as if it were the first.
bool X11Backend::claimFirstInstance() {
    std::string why;
    std::string folder = HandOffChannel::privateFolder(why);
    if (folder.empty()) {
        std::fprintf(stderr, "velvet-shadow: no private folder for the single-instance socket (%s)\n", why.c_str());
        return true;
    }
    // The display string goes into the socket's name, so the claim is tied to the display as well
    // as to the folder.
    bool first = handOff_.claim(folder, HandOffChannel::socketName(DisplayString(display_)), why);
    if (!why.empty()) std::fprintf(stderr, "velvet-shadow: a second start cannot reach this one: %s\n", why.c_str());
    return first;
}

// ---- screen and surfaces ----

Size X11Backend::screenSize() { return {rootWidth_, rootHeight_}; }

bool X11Backend::mousePresent() {
    // Without XInput 2 the devices cannot be listed, and a mouse is assumed.
    if (xiOpcode_ < 0) return true;
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(display_, XIAllDevices, &count);
    bool found = false;
    // Master pointers exist even with no mouse plugged in, so slaves are what is counted. The
    // server's own XTEST slave is no hardware and is left out.
    for (int i = 0; i < count; ++i)
        if (devices[i].use == XISlavePointer && !std::strstr(devices[i].name, "XTEST")) found = true;
    XIFreeDeviceInfo(devices);
    return found;
}

X11Backend::TopLevel* X11Backend::byWindow(Window window) {
    for (auto& [id, top] : tops_)
        if (top.window == window) return &top;
    return nullptr;
}

// Goes by mapped, which is set when the program asks for the window and not when the server has
// shown it. The answer is therefore right at once after showSurface and hideSurface.
bool X11Backend::screenShown() const {
    for (const auto& [id, top] : tops_)
        if (top.mapped && top.role == SurfaceRole::Screen) return true;
    return false;
}

void X11Backend::createWindow(TopLevel& top, const char* title) {
    XSetWindowAttributes attrs{};
    attrs.background_pixel = 0;  // black: a newly covered area is black at once
    // A border pixel has to be given along with the colormap: the default copies the parent's
    // border, which X refuses when the window's depth differs from the root's.
    attrs.border_pixel = 0;
    attrs.colormap = colormap_;
    // Boxes and the saver window bypass the window manager, which therefore neither places, stacks
    // nor focuses them. The flag is set only here, so showSurface makes a new window when a role
    // changes.
    attrs.override_redirect = top.role != SurfaceRole::Normal;
    attrs.event_mask = WINDOW_EVENTS;
    // X rejects a window with a zero side, so an empty rectangle becomes one pixel wide or high.
    top.window = XCreateWindow(display_, root_, top.where.x, top.where.y, std::max(1, top.where.width),
                               std::max(1, top.where.height), 0, depth_, InputOutput, visual_,
                               CWBackPixel | CWBorderPixel | CWColormap | CWOverrideRedirect | CWEventMask, &attrs);
    // A graphics context fits only drawables of one depth, and the root's may differ. It is made
    // from the first window and then shared, as all windows here have depth_.
    if (!gc_) gc_ = XCreateGC(display_, top.window, 0, nullptr);

    const char* name = title && *title ? title : "Velvet Shadow";
    XStoreName(display_, top.window, name);
    // XStoreName sets the old WM_NAME property, whose encoding is not UTF-8. Window managers that
    // know _NET_WM_NAME prefer this one, which is marked as UTF-8.
    XChangeProperty(display_, top.window, netWmName_, utf8String_, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(name), static_cast<int>(std::strlen(name)));
    XClassHint classHint{const_cast<char*>("velvet-shadow"), const_cast<char*>("Velvet-shadow")};
    XSetClassHint(display_, top.window, &classHint);
    // Xlib takes property data of format 32 as an array of long, even where a long has 64 bits, so
    // the pid may not be passed as an int.
    long pid = getpid();
    XChangeProperty(display_, top.window, netWmPid_, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    // With this protocol announced, the close button sends a message that onClientMessage turns
    // into Escape. Without it, a window manager would usually cut the whole connection.
    XSetWMProtocols(display_, top.window, &wmDeleteWindow_, 1);
}

// Used for new and existing windows alike. For a dialog the hints have to be set before the move,
// so that the window manager judges the request by the new size.
void X11Backend::placeWindow(TopLevel& top) {
    int width = std::max(1, top.where.width), height = std::max(1, top.where.height);
    if (top.role == SurfaceRole::Normal) {
        XSizeHints hints{};
        hints.flags = PPosition | USPosition | PMinSize | PMaxSize;
        hints.x = top.where.x;
        // Equal minimum and maximum make the size fixed: a 300 by 200 dialog offers the user no
        // other. USPosition marks the place as chosen by the user, which window managers tend to
        // respect.
        hints.y = top.where.y;
        hints.min_width = hints.max_width = width;
        hints.min_height = hints.max_height = height;
        XSetWMNormalHints(display_, top.window, &hints);
    }
    XMoveResizeWindow(display_, top.window, top.where.x, top.where.y, width, height);
}

void X11Backend::showSurface(SurfaceId id, const ScreenRect& where, Surface& surface, SurfaceRole role,
                             const char* title) {
    // The first showing of an id creates its entry here; later ones reuse the entry and, if the
    // role is the same, its window.
    TopLevel& top = tops_[id];
    // The surface shown now; one drawn into before may be gone already.
    top.surface = &surface;
    if (top.window && top.role != role) {
        dropShmImage(top);
        XDestroyWindow(display_, top.window);
        top.window = 0;
        top.mapped = false;
    }
    top.surface = &surface;
    top.role = role;
    // The saver window covers the whole root window, every monitor, whatever
    // size the layer asked for.
    top.where = role == SurfaceRole::Screen ? ScreenRect{0, 0, rootWidth_, rootHeight_} : where;
    if (!top.window) {
        createWindow(top, title);
    } else if (title && *title) {
        XStoreName(display_, top.window, title);
    }
    // Placed before it is mapped, so that it does not flash up at an old position or size.
    placeWindow(top);
    XMapRaised(display_, top.window);
    top.mapped = true;
    // The cached position holds only while a saver window receives every movement, and this call
    // may have changed that; cursorPos asks the server next time.
    pointerKnown_ = false;
    if (role != SurfaceRole::Normal) {
        XSetInputFocus(display_, top.window, RevertToPointerRoot, CurrentTime);
        keepOnTop();
    }
    if (role == SurfaceRole::Screen) hold_.screenShown(true);
    // A window just made has no cursor of its own yet, so a hidden cursor must be applied to it
    // again.
    updateBlankCursor();
    XFlush(display_);
}

// Keeps the entry and the X window for the next showSurface. An unknown id, or one without a
// window, is ignored.
void X11Backend::hideSurface(SurfaceId id) {
    auto it = tops_.find(id);
    if (it == tops_.end() || !it->second.window) return;
    TopLevel& top = it->second;
    if (top.mapped) XUnmapWindow(display_, top.window);
    top.mapped = false;
    pointerKnown_ = false;
    // The shared copy is as big as the window: not worth keeping while hidden.
    dropShmImage(top);
    // Must come after dropShmImage, which still needs the surface to make it leave the shared
    // pixels.
    top.surface = nullptr;  // the layer lets a hidden window's pixels go
    // mapped is already false here, so screenShown looks at the other windows: with two Screen
    // surfaces up, hiding one changes nothing for the hold.
    if (top.role == SurfaceRole::Screen && !screenShown()) hold_.screenShown(false);
    XFlush(display_);
}

void X11Backend::destroySurface(SurfaceId id) {
    auto it = tops_.find(id);
    if (it == tops_.end()) return;
    hideSurface(id);
    // hideSurface returns early for an entry without a window; an image left there is dropped
    // here. Otherwise it is gone already and the call does nothing.
    dropShmImage(it->second);
    if (it->second.window) XDestroyWindow(display_, it->second.window);
    tops_.erase(it);
    XFlush(display_);
}

// Our full-screen windows, then the boxes above them, at the top of the
// stack. Others' windows that rose over them are put back under.
void X11Backend::keepOnTop() {
    std::vector<Window> wanted;
    // The roles are listed from the bottom up, the same order in which XQueryTree reports the
    // children, so the two lists can be compared directly.
    for (SurfaceRole role : {SurfaceRole::Screen, SurfaceRole::Popup})
        for (auto& [id, top] : tops_)
            if (top.mapped && top.role == role) wanted.push_back(top.window);
    if (wanted.empty()) return;
    Window rootReturn, parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, root_, &rootReturn, &parent, &children, &count)) return;
    // The wanted windows must be exactly the last ones of the stack. With wanted S, P and children
    // a, S, b, P the tail is b, P, so both are raised in turn and the stack becomes a, b, S, P.
    bool inPlace = count >= wanted.size() &&
                   std::equal(wanted.begin(), wanted.end(), children + (count - wanted.size()));
    if (children) XFree(children);
    // Stopping here also ends a loop: a box over the saver window makes that one report itself
    // obscured, which calls this again. Raising regardless would stir up new events without end.
    if (inPlace) return;
    for (Window w : wanted) XRaiseWindow(display_, w);
    XFlush(display_);
}

// True means that the surface's pixels can go up through shared memory. False also clears haveShm_
// when the segment or the attach failed, so that no window tries again.
bool X11Backend::ensureShmImage(TopLevel& top) {
    int width = top.surface->width(), height = top.surface->height();
    // The image is kept while the size is the same. A different Surface object shown under the
    // same id is pointed at the existing memory rather than given a new segment.
    if (top.shmImage && top.shmImage->width == width && top.shmImage->height == height) {
        auto* shared = reinterpret_cast<unsigned char*>(top.shmImage->data);
        if (!top.surface->drawsInto(shared)) top.surface->usePixels(shared, top.shmImage->bytes_per_line);
        return true;
    }
    dropShmImage(top);
    XImage* image = XShmCreateImage(display_, visual_, depth_, ZPixmap, nullptr, &top.shm, width, height);
    if (!image) return false;
    // Uses the image's own bytes_per_line, which may include padding, and gives access to this
    // user alone.
    top.shm.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image->bytes_per_line) * height, IPC_CREAT | 0600);
    if (top.shm.shmid < 0) {
        XDestroyImage(image);
        haveShm_ = false;
        return false;
    }
    top.shm.shmaddr = image->data = static_cast<char*>(shmat(top.shm.shmid, nullptr, 0));
    top.shm.readOnly = False;
    trappingErrors = true;
    trappedError = false;
    bool attached = top.shm.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(display_, &top.shm);
    // Waits until the server has handled the attach. This brings any error in while the trap is
    // set, and makes sure the server holds the segment before it is marked for removal below.
    XSync(display_, False);
    trappingErrors = false;
    // Marked for removal now: it goes when both sides have detached, even after a crash.
    shmctl(top.shm.shmid, IPC_RMID, nullptr);
    if (!attached || trappedError) {
        // A server that cannot share memory with us (another host): plain XPutImage from now on.
        if (top.shm.shmaddr != reinterpret_cast<char*>(-1)) shmdt(top.shm.shmaddr);
        image->data = nullptr;
        XDestroyImage(image);
        top.shm = {};
        haveShm_ = false;
        return false;
    }
    top.shmImage = image;
    // No put has been made from this new segment, so there is nothing for putRects to wait for.
    top.lastPutRequest = 0;
    // The surface draws straight into the shared copy: no copying at every frame.
    top.surface->usePixels(reinterpret_cast<unsigned char*>(image->data), image->bytes_per_line);
    return true;
}

// The surface leaves the memory first, while it is still mapped. The sync then lets the server
// finish its puts and detach before this side unmaps. Calling it without an image does nothing.
void X11Backend::dropShmImage(TopLevel& top) {
    if (!top.shmImage) return;
    if (top.surface) top.surface->leavePixels(reinterpret_cast<unsigned char*>(top.shmImage->data));
    XShmDetach(display_, &top.shm);
    XSync(display_, False);
    shmdt(top.shm.shmaddr);
    top.shmImage->data = nullptr;
    XDestroyImage(top.shmImage);
    top.shmImage = nullptr;
    top.shm = {};
}

void X11Backend::putRects(TopLevel& top, const PixelRect* rects, std::size_t count) {
    Surface& surface = *top.surface;
    // cairo may hold drawing back; the flush brings it into memory before the pixels are read
    // directly.
    cairo_surface_flush(surface.image());
    const unsigned char* pixels = cairo_image_surface_get_data(surface.image());
    int stride = cairo_image_surface_get_stride(surface.image());
    // Surface and window can differ in size for a while. An 800 by 600 surface in a 640 by 480
    // window is put only as far as 640 by 480.
    int width = std::min(surface.width(), top.where.width), height = std::min(surface.height(), top.where.height);
    if (!pixels || width <= 0 || height <= 0) return;

    // One put request a frame, clipped to the dirty rectangles: the server
    // copies only those pixels, and a request costs it far more than a pixel.
    clipRects_.clear();
    // The box starts inside out, so that the first rectangle sets it. In a 640 by 480 area, (10,
    // 20) sized 30 by 40 gives 10, 20 to 40, 60; adding (100, 0) sized 50 by 10 widens it to 10, 0
    // to 150, 60, a put of 140 by 60.
    int bx0 = width, by0 = height, bx1 = 0, by1 = 0;
    for (std::size_t i = 0; i < count; ++i) {
        int x0 = std::max(0, rects[i].x), y0 = std::max(0, rects[i].y);
        int x1 = std::min(width, rects[i].x + rects[i].width), y1 = std::min(height, rects[i].y + rects[i].height);
        // Wholly outside or empty after clamping. It has to be skipped, as the subtraction below
        // would wrap round to a huge unsigned size.
        if (x0 >= x1 || y0 >= y1) continue;
        clipRects_.push_back(XRectangle{static_cast<short>(x0), static_cast<short>(y0),
                                        static_cast<unsigned short>(x1 - x0), static_cast<unsigned short>(y1 - y0)});
        bx0 = std::min(bx0, x0), by0 = std::min(by0, y0), bx1 = std::max(bx1, x1), by1 = std::max(by1, y1);
    }
    if (clipRects_.empty()) return;
    // Unsorted, because the dirty rectangles come in no promised order and may overlap.
    XSetClipRectangles(display_, gc_, 0, 0, clipRects_.data(), static_cast<int>(clipRects_.size()), Unsorted);

    if (haveShm_ && ensureShmImage(top)) {
        // The server reads the shared copy when it handles the request: wait
        // for the previous one before writing into it again.
        if (top.lastPutRequest && LastKnownRequestProcessed(display_) < top.lastPutRequest) XSync(display_, False);
        XImage* image = top.shmImage;
        for (const XRectangle& r : clipRects_) {
            // A surface that draws into this memory has its pixels there already, and the loop
            // ends at its first turn.
            if (surface.drawsInto(reinterpret_cast<unsigned char*>(image->data))) break;
            for (int y = r.y; y < r.y + r.height; ++y)
                std::memcpy(image->data + static_cast<std::size_t>(y) * image->bytes_per_line + r.x * 4,
                            pixels + static_cast<std::size_t>(y) * stride + r.x * 4, static_cast<std::size_t>(r.width) * 4);
        }
        // Puts the bounding box, which the clip cuts down to the dirty parts. The final True asks
        // for a completion event; dispatch has no use for it, but reading it moves on the serial
        // that LastKnownRequestProcessed returns.
        XShmPutImage(display_, top.window, gc_, image, bx0, by0, bx0, by0, bx1 - bx0, by1 - by0, True);
        // The serial of the put just queued. Once the server has got that far, the memory may be
        // drawn into again.
        top.lastPutRequest = NextRequest(display_) - 1;
    } else {
        XImage* image = XCreateImage(display_, visual_, depth_, ZPixmap, 0,
                                     reinterpret_cast<char*>(const_cast<unsigned char*>(pixels)), surface.width(),
                                     surface.height(), 32, stride);
        if (image) {
            // Without shared memory the pixels travel in the request: only the rectangles' own.
            for (const XRectangle& r : clipRects_) XPutImage(display_, top.window, gc_, image, r.x, r.y, r.x, r.y, r.width, r.height);
            image->data = nullptr;  // the surface's own pixels
            XDestroyImage(image);
        }
    }
    // gc_ is shared by all windows, so the clip may not stay behind.
    XSetClipMask(display_, gc_, None);
    XFlush(display_);
}

void X11Backend::present(SurfaceId id, Surface& surface) {
    // Taken before any check, so a hidden surface's list is fetched as well. Its pixels come up
    // later through the Expose event that mapping brings.
    const std::vector<PixelRect>& rects = surface.takeDirty();
    auto it = tops_.find(id);
    if (it == tops_.end()) return;
    TopLevel& top = it->second;
    top.surface = &surface;
    if (!top.mapped || !top.window || rects.empty()) return;
    putRects(top, rects.data(), rects.size());
}

// ---- cursor, bell ----

void X11Backend::cursorPos(int& x, int& y) {
    // While the saver window covers the screen every pointer movement comes
    // to it as an event, so the position is known without a round trip to
    // the server at every frame; otherwise ask.
    if (!pointerKnown_ || !screenShown()) {
        Window rootReturn, child;
        int winX, winY;
        unsigned mask;
        pointerX_ = pointerY_ = 0;
        XQueryPointer(display_, root_, &rootReturn, &child, &pointerX_, &pointerY_, &winX, &winY, &mask);
        // The answer is kept only while a saver window is up; from then on notePointer keeps it
        // current.
        pointerKnown_ = screenShown();
    }
    x = pointerX_;
    y = pointerY_;
}

// Leaves pointerKnown_ alone: after a warp or a change of windows cursorPos still asks the server
// once, whatever events came in between.
void X11Backend::notePointer(int x, int y) {
    pointerX_ = x;
    pointerY_ = y;
}

void X11Backend::updateBlankCursor() {
    // Besides hiding the cursor everywhere (XFixes), the saver window itself
    // wears an empty cursor, so a server without XFixes shows none either.
    for (auto& [id, top] : tops_)
        if (top.window && top.role == SurfaceRole::Screen)
            XDefineCursor(display_, top.window, cursorHidden_ ? blankCursor_ : None);
}

void X11Backend::setCursorVisible(bool visible) {
    bool hide = !visible;
    // The server counts a client's hide requests, so each hide must be matched by one show.
    // Returning when nothing changes keeps the two in balance.
    if (hide == cursorHidden_) return;
    cursorHidden_ = hide;
    if (haveXfixes_) {
        if (hide)
            XFixesHideCursor(display_, root_);
        else
            XFixesShowCursor(display_, root_);
    }
    updateBlankCursor();
    XFlush(display_);
}

void X11Backend::confineCursor(const ScreenRect* rect) { hold_.confine(rect); }

void X11Backend::warpCursor(int x, int y) {
    pointerKnown_ = false;  // a confinement may stop the pointer short: ask next time
    // With no source window the move is unconditional, and the root as destination makes x and y
    // screen coordinates.
    XWarpPointer(display_, None, root_, 0, 0, 0, 0, x, y);
    XFlush(display_);
}

void X11Backend::beep() {
    XBell(display_, 0);
    XFlush(display_);
}

// False means that the hold is not complete yet. wait() keeps retrying for as long as hold_ says
// that a retry is pending.
bool X11Backend::holdInput(bool on) {
    if (!on) {
        hold_.release();
        return true;
    }
    return hold_.hold();
}

// ---- clock and waiting ----

std::uint32_t X11Backend::now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Whole milliseconds: 5 s and 250,000,000 ns give 5250. The 32-bit value starts again from
    // zero after about 49.7 days, so times must be compared by their difference, as wait() does.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ts.tv_sec) * 1000u + ts.tv_nsec / 1000000);
}

void X11Backend::acceptHandOff() {
    HandOffMessage message;
    while (handOff_.receive(message)) {
        InputEvent event;
        event.kind = EventKind::HandOff;
        event.message = message.message;
        event.wParam = message.wParam;
        event.lParam = message.lParam;
        ready_.push_back(event);
    }
}

void X11Backend::wait(std::optional<std::uint32_t> deadline) {
    // Events that Xlib has already read no longer make the socket readable; polling now could
    // sleep with work waiting.
    if (!ready_.empty() || XEventsQueued(display_, QueuedAlready)) return;
    // Buffered requests must leave before the sleep, or the server would not act on them until
    // something else woke the program.
    XFlush(display_);
    int timeout = -1;
    if (deadline) {
        // The signed difference survives the wrap of the clock: a deadline of 5 seen at 4294967290
        // gives 11 ms left, not a time long past.
        std::int32_t left = static_cast<std::int32_t>(*deadline - now());
        if (left <= 0) return;
        timeout = left;
    }
    constexpr int RETRY_MS = 100;
    // While a grab is still to be had, the sleep is capped: 250 ms to the deadline becomes 100.
    // The call may therefore return early with no event, and the caller has to check its deadline
    // again.
    if (hold_.retryPending()) timeout = timeout < 0 ? RETRY_MS : std::min(timeout, RETRY_MS);
    pollfd fds[3] = {{ConnectionNumber(display_), POLLIN, 0}, {signalPipe[0], POLLIN, 0},
                     {handOff_.listenFd(), POLLIN, 0}};
    // Without a listening socket the third entry is not passed to poll, and its revents stays 0
    // for the test below.
    int n = poll(fds, handOff_.listenFd() >= 0 ? 3 : 2, timeout);
    if (n < 0) return;  // a signal: the pipe tells which
    if (fds[1].revents & POLLIN) {
        // Stopped by a signal: give the desktop back before going.
        hold_.confine(nullptr);
        hold_.release();
        if (haveXfixes_ && cursorHidden_) XFixesShowCursor(display_, root_);
        // _exit runs no destructor, so the desktop is restored by hand here. The sync waits until
        // the server has carried the requests out before the process ends.
        XSync(display_, False);
        handOff_.removeSocketFile();
        _exit(0);
    }
    // A hang-up is read as well: Xlib finds the connection broken and calls onXIOError.
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) XEventsQueued(display_, QueuedAfterReading);
    if (fds[2].revents & POLLIN) acceptHandOff();
    if (hold_.retryPending()) hold_.retry();
}

bool X11Backend::nextEvent(InputEvent& event) {
    if (ready_.empty()) {
        // Only what Xlib has read already: wait() reads the connection and
        // takes the hand-off, so that taking a message costs no system call.
        while (ready_.empty() && XEventsQueued(display_, QueuedAlready)) {
            XEvent xevent;
            XNextEvent(display_, &xevent);
            dispatch(xevent);
        }
    }
    if (ready_.empty()) return false;
    event = ready_.front();
    ready_.pop_front();
    return true;
}

bool X11Backend::postToRunningInstance(std::uint16_t message, std::uint16_t wParam, std::int32_t lParam) {
    return handOff_.post({message, wParam, lParam});
}

// ---- events ----

void X11Backend::dispatch(XEvent& event) {
    // Checked before the table, which covers core events only.
    if (randrEventBase_ >= 0 && event.type == randrEventBase_ + RRScreenChangeNotify) {
        // Xlib keeps its own copy of the screen's size, and this call brings it up to date.
        XRRUpdateConfiguration(&event);
        auto& change = reinterpret_cast<XRRScreenChangeNotifyEvent&>(event);
        onRootResized(change.width, change.height);
        return;
    }
    // Extension events such as a finished shared-memory put have numbers from LASTEvent up and
    // must not index the table.
    if (event.type >= 0 && event.type < LASTEvent && handlers_[event.type]) handlers_[event.type](*this, event);
}

void X11Backend::toScreen(Window window, int x, int y, int& sx, int& sy) {
    // Window-relative through the layer's own idea of where its window is,
    // so that a dialog that the window manager moved still takes its clicks.
    if (TopLevel* top = byWindow(window)) {
        sx = top->where.x + x;
        sy = top->where.y + y;
    }
}

void X11Backend::keyEvent(XKeyEvent& key, EventKind kind) {
    InputEvent event;
    event.kind = kind;
    // Looks the key up without modifiers, so that Shift does not change the virtual key: a and A
    // give the same one. The text below does take the modifiers into account.
    event.vk = VirtualKeyOf(XkbKeycodeToKeysym(display_, static_cast<KeyCode>(key.keycode), 0, 0));
    event.alt = (key.state & Mod1Mask) != 0;
    // Text goes with a press only, and not while Control is down, so that a shortcut does not type
    // a letter as well.
    if (kind == EventKind::KeyDown && !(key.state & ControlMask)) {
        char ignored[16];
        KeySym typed = NoSymbol;
        XLookupString(&key, ignored, sizeof ignored, &typed, nullptr);
        TextOf(typed, event.text, sizeof event.text);
    }
    event.x = key.x_root;
    event.y = key.y_root;
    ready_.push_back(event);
}

void X11Backend::onKeyPress(XEvent& event) { keyEvent(event.xkey, EventKind::KeyDown); }
void X11Backend::onKeyRelease(XEvent& event) { keyEvent(event.xkey, EventKind::KeyUp); }

void X11Backend::onButtonPress(XEvent& event) {
    XButtonEvent& b = event.xbutton;
    if (b.button < 1 || b.button > 3) return;  // wheel and extra buttons: no such thing here
    static const MouseButton BUTTONS[] = {MouseButton::Left, MouseButton::Middle, MouseButton::Right};
    InputEvent in;
    in.kind = EventKind::ButtonDown;
    in.button = BUTTONS[b.button - 1];
    in.x = b.x_root;
    in.y = b.y_root;
    toScreen(b.window, b.x, b.y, in.x, in.y);
    notePointer(in.x, in.y);
    // The button must match too. After a completed pair the stored button is 0, which no accepted
    // button equals, so the next press counts as single.
    in.doubleClick = lastClickButton_ == b.button && b.time - lastClickTime_ <= DOUBLE_CLICK_MS &&
                     std::abs(in.x - lastClickX_) <= DOUBLE_CLICK_DISTANCE &&
                     std::abs(in.y - lastClickY_) <= DOUBLE_CLICK_DISTANCE;
    // A double click ends the sequence: a third click starts a new one.
    lastClickButton_ = in.doubleClick ? 0 : b.button;
    lastClickTime_ = b.time;
    lastClickX_ = in.x;
    lastClickY_ = in.y;
    in.alt = (b.state & Mod1Mask) != 0;
    ready_.push_back(in);
}

void X11Backend::onButtonRelease(XEvent& event) {
    XButtonEvent& b = event.xbutton;
    // The same filter as for presses, so that no release arrives without its press.
    if (b.button < 1 || b.button > 3) return;
    static const MouseButton BUTTONS[] = {MouseButton::Left, MouseButton::Middle, MouseButton::Right};
    InputEvent in;
    in.kind = EventKind::ButtonUp;
    in.button = BUTTONS[b.button - 1];
    in.x = b.x_root;
    in.y = b.y_root;
    toScreen(b.window, b.x, b.y, in.x, in.y);
    notePointer(in.x, in.y);
    ready_.push_back(in);
}

void X11Backend::onMotion(XEvent& event) {
    // Only the newest of a run of motions over the same window matters.
    while (XCheckTypedWindowEvent(display_, event.xmotion.window, MotionNotify, &event)) {
    }
    // Bound after the loop above, which overwrites the event with each newer motion.
    XMotionEvent& m = event.xmotion;
    InputEvent in;
    in.kind = EventKind::MouseMove;
    in.x = m.x_root;
    in.y = m.y_root;
    toScreen(m.window, m.x, m.y, in.x, in.y);
    notePointer(in.x, in.y);
    ready_.push_back(in);
}

void X11Backend::onCrossing(XEvent& event) {
    // The server sends a crossing event in this mode when a pointer grab ends. hold_ is told, so
    // that it can act on the loss.
    if (event.xcrossing.window == root_ && event.xcrossing.mode == NotifyUngrab) hold_.grabLost();
}

void X11Backend::onFocusChange(XEvent& event) {
    // The keyboard's counterpart: the end of a keyboard grab shows as a focus event in
    // NotifyUngrab mode.
    if (event.xfocus.window == root_ && event.xfocus.mode == NotifyUngrab) hold_.grabLost();
}

void X11Backend::onExpose(XEvent& event) {
    TopLevel* top = byWindow(event.xexpose.window);
    // A late Expose can arrive after hideSurface has cleared the surface pointer; there is nothing
    // to draw from then.
    if (!top || !top->surface || !top->mapped) return;
    PixelRect rect{event.xexpose.x, event.xexpose.y, event.xexpose.width, event.xexpose.height};
    putRects(*top, &rect, 1);
}

void X11Backend::onVisibility(XEvent& event) {
    TopLevel* top = byWindow(event.xvisibility.window);
    // Dialogs may be covered, as their stacking is the window manager's business. A box of the
    // program's own over the saver window also ends up here, and keepOnTop then finds all in
    // place.
    if (top && top->role != SurfaceRole::Normal && event.xvisibility.state != VisibilityUnobscured) keepOnTop();
}

void X11Backend::onStacking(XEvent& event) {
    // Someone else's window mapped or restacked while the display is up.
    Window window = event.type == MapNotify ? event.xmap.window : event.xcirculate.window;
    // The program's own windows are left out, because mapping them already goes through
    // showSurface, which restacks when needed.
    if (!ownWindow(window) && screenShown()) keepOnTop();
}

bool X11Backend::ownWindow(Window window) { return byWindow(window) != nullptr; }

void X11Backend::onConfigure(XEvent& event) {
    XConfigureEvent& c = event.xconfigure;
    if (c.window == root_) {
        onRootResized(c.width, c.height);
    } else if (!ownWindow(c.window) && screenShown()) {
        // Another client that raises its window shows up as a configure event, not as a circulate
        // one, so this is the usual way to notice it.
        keepOnTop();
    }
}

void X11Backend::onRootResized(int width, int height) {
    // One change of size can be reported twice, by RandR and by the root's ConfigureNotify. The
    // second finds the size already stored and stops here, so the layer gets one ScreenChanged.
    if (width <= 0 || height <= 0 || (width == rootWidth_ && height == rootHeight_)) return;
    rootWidth_ = width;
    rootHeight_ = height;
    // Cover the new area at once, black, before the layer redraws at the new size.
    for (auto& [id, top] : tops_) {
        if (top.role != SurfaceRole::Screen || !top.window) continue;
        // where has to follow the window, since putRects clips to it and toScreen adds it to
        // pointer positions.
        top.where = {0, 0, width, height};
        XMoveResizeWindow(display_, top.window, 0, 0, width, height);
    }
    keepOnTop();
    XFlush(display_);
    InputEvent in;
    in.kind = EventKind::ScreenChanged;
    // For this kind of event x and y carry the new width and height, not a position.
    in.x = width;
    in.y = height;
    ready_.push_back(in);
}

void X11Backend::onMapping(XEvent& event) {
    // Xlib caches the key table; without the refresh, keyEvent would go on translating by the old
    // layout.
    XRefreshKeyboardMapping(&event.xmapping);
    // A change of the modifier or pointer mapping is not passed on to hold_.
    if (event.xmapping.request == MappingKeyboard) hold_.keymapChanged();
}

void X11Backend::onClientMessage(XEvent& event) {
    XClientMessageEvent& m = event.xclient;
    // Other clients can send messages of many kinds; only a WM_PROTOCOLS message whose first item
    // is WM_DELETE_WINDOW counts as a close.
    if (m.message_type != wmProtocols_ || static_cast<Atom>(m.data.l[0]) != wmDeleteWindow_) return;
    // The window manager's close button: what Escape does in a dialog.
    for (EventKind kind : {EventKind::KeyDown, EventKind::KeyUp}) {
        // Both halves of the stroke are queued, so that the layer never sees Escape as still held
        // down.
        InputEvent in;
        in.kind = kind;
        in.vk = VK_ESCAPE_KEY;
        ready_.push_back(in);
    }
}

void X11Backend::onGeneric(XEvent& event) {
    XGenericEventCookie& cookie = event.xcookie;
    // The event's data is fetched separately, and only a successful fetch has to be freed.
    // Returning here on failure leaves nothing behind.
    if (cookie.extension != xiOpcode_ || !XGetEventData(display_, &cookie)) return;
    if (cookie.evtype == XI_RawKeyPress) {
        auto* raw = static_cast<XIRawEvent*>(cookie.data);
        InputEvent in;
        in.kind = EventKind::GlobalKey;
        // In a raw event detail is the keycode. It is translated without modifiers, as in
        // keyEvent, so both kinds of event name a key alike.
        in.vk = VirtualKeyOf(XkbKeycodeToKeysym(display_, static_cast<KeyCode>(raw->detail), 0, 0));
        ready_.push_back(in);
    }
    // Reached for other event types too, since their data was fetched as well.
    XFreeEventData(display_, &cookie);
}

}  // namespace win16::backend
