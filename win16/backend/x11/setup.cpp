// Setting up the X11 backend: connecting to the display, the X error
// handlers, the signal pipe that ends a wait, the extensions, the visual, the
// atoms, the integer scale and the input method. Also what the program asks
// of the display as a whole: its size, whether a mouse is there, whether a
// window manager runs and what it supports.
#include <X11/Xatom.h>
#include <X11/Xproto.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "win16/backend/x11/process.h"
#include "win16/backend/x11/x11_backend.h"
#include "win16/backend/x11/x_errors.h"
#include "win16/gdi/surface.h"

namespace win16::backend {
namespace {

// Root window: others' windows coming and going or restacking, the root's own
// size, and the focus and crossing events that tell of a broken grab.
constexpr unsigned ROOT_EVENTS = SubstructureNotifyMask | StructureNotifyMask | FocusChangeMask | EnterWindowMask |
                                 LeaveWindowMask;
constexpr int MAX_SCALE = 8;
constexpr double BASE_DPI = 96.0;

// What the X error handler needs: whether an X error is being trapped.
bool trappingErrors = false;
bool trappedError = false;

// Errors that come from racing other clients (a window gone by the time a
// request reaches it, focus on a window that is no longer viewable) are
// harmless; the rest are reported and the program goes on.
int OnXError(Display* display, XErrorEvent* error) {
    if (trappingErrors) {
        trappedError = true;
        return 0;
    }
    bool harmless = error->error_code == BadWindow || error->error_code == BadDrawable ||
                    (error->request_code == X_SetInputFocus && error->error_code == BadMatch) ||
                    (error->request_code == X_ConfigureWindow && error->error_code == BadMatch) ||
                    (error->request_code == X_GrabButton && error->error_code == BadAccess) ||
                    (error->request_code == X_GrabKey && error->error_code == BadAccess);
    if (harmless) {
        return 0;
    }
    char text[160];
    XGetErrorText(display, error->error_code, text, sizeof text);
    std::fprintf(stderr, "velvet-shadow: X error: %s (request %d.%d)\n", text, error->request_code,
                 error->minor_code);
    return 0;
}

int OnXIOError(Display*) { Die("lost the connection to the X display"); }

// A 24-bit true-colour visual whose pixels are laid out as cairo's ARGB32.
bool FindVisual(Display* display, int screen, Visual*& visual, int& depth) {
    XVisualInfo info;
    if (!XMatchVisualInfo(display, screen, 24, TrueColor, &info)) {
        return false;
    }
    if (info.red_mask != 0xFF0000 || info.green_mask != 0xFF00 || info.blue_mask != 0xFF) {
        return false;
    }
    int count = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
    bool fourBytes = false;
    for (int i = 0; i < count; ++i) {
        if (formats[i].depth == 24 && formats[i].bits_per_pixel == 32) {
            fourBytes = true;
        }
    }
    XFree(formats);
    std::uint32_t one = 1;
    bool littleEndianHost = *reinterpret_cast<unsigned char*>(&one) == 1;
    if (!fourBytes || (ImageByteOrder(display) == LSBFirst) != littleEndianHost) {
        return false;
    }
    visual = info.visual;
    depth = 24;
    return true;
}

// VELVET_SHADOW_SCALE, when it is a whole number from 1 to MAX_SCALE.
std::optional<int> ScaleFromEnvironment() {
    const char* value = std::getenv("VELVET_SHADOW_SCALE");
    if (!value || !*value) {
        return std::nullopt;
    }
    int scale = 0;
    for (const char* p = value; *p; ++p) {
        if (*p < '0' || *p > '9' || scale > MAX_SCALE) {
            scale = 0;
            break;
        }
        scale = scale * 10 + (*p - '0');
    }
    if (scale < 1 || scale > MAX_SCALE) {
        std::fprintf(stderr, "velvet-shadow: VELVET_SHADOW_SCALE=%s is not a whole number from 1 to %d; ignored\n",
                     value, MAX_SCALE);
        return std::nullopt;
    }
    return scale;
}

// Xft.dpi of the display's resource database (what desktops set for HiDPI
// screens) as a multiple of 96 dpi, rounded, at least 1.
std::optional<int> ScaleFromResources(Display* display) {
    const char* resources = XResourceManagerString(display);
    if (!resources) {
        return std::nullopt;
    }
    XrmInitialize();
    XrmDatabase database = XrmGetStringDatabase(resources);
    if (!database) {
        return std::nullopt;
    }
    std::optional<int> scale;
    char* type = nullptr;
    XrmValue value{};
    if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) {
        std::string text(value.addr, strnlen(value.addr, value.size));
        char* end = nullptr;
        double dpi = std::strtod(text.c_str(), &end);
        if (end != text.c_str() && dpi > 0 && std::isfinite(dpi)) {
            scale = static_cast<int>(std::lround(std::fmin(dpi / BASE_DPI, MAX_SCALE)));
            scale = std::max(1, *scale);
        }
    }
    XrmDestroyDatabase(database);
    return scale;
}

// XWayland names its RandR outputs XWAYLAND0, XWAYLAND1 and so on; servers
// before 23.1 have no XWAYLAND extension to tell it by.
bool HasXwaylandOutputs(Display* display, Window root) {
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
    if (!resources) {
        return false;
    }
    bool found = false;
    for (int i = 0; i < resources->noutput && !found; ++i) {
        if (XRROutputInfo* output = XRRGetOutputInfo(display, resources, resources->outputs[i])) {
            found = std::strncmp(output->name, "XWAYLAND", 8) == 0;
            XRRFreeOutputInfo(output);
        }
    }
    XRRFreeScreenResources(resources);
    return found;
}

}  // namespace

std::unique_ptr<X11Backend> X11Backend::open() {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) {
        Die("DISPLAY is not set: there is no X display to run on");
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        Die("cannot open the X display \"%s\"", name);
    }
    XSetErrorHandler(OnXError);
    XSetIOErrorHandler(OnXIOError);
    return std::unique_ptr<X11Backend>(new X11Backend(display));
}

X11Backend::X11Backend(Display* display)
    : display_(display),
      screen_(DefaultScreen(display)),
      root_(RootWindow(display, screen_)),
      rootWidth_(DisplayWidth(display, screen_)),
      rootHeight_(DisplayHeight(display, screen_)) {
    if (!FindVisual(display_, screen_, visual_, depth_)) {
        Die("the X display offers no 24-bit true-colour visual");
    }
    colormap_ = visual_ == DefaultVisual(display_, screen_) ? DefaultColormap(display_, screen_)
                                                            : XCreateColormap(display_, root_, visual_, AllocNone);

    if (ServerOutlines::Usable(visual_, depth_)) {
        outlines_ = std::make_unique<ServerOutlines>(display_, [this](Surface& surface) {
            // The shared image now: the picture goes straight into it.
            for (auto& [id, top] : tops_) {
                if (top.surface == &surface && top.mapped && haveShm_) {
                    top.pictureHandedBack = true;
                    ensureShmImage(top);
                }
            }
        });
    }
    int major, minor, event, error;
    Bool sharedPixmaps;
    haveShm_ = XShmQueryVersion(display_, &major, &minor, &sharedPixmaps);
    if (XFixesQueryExtension(display_, &event, &error)) {
        major = 4;
        minor = 0;
        XFixesQueryVersion(display_, &major, &minor);
        haveXfixes_ = major >= 4;
    }
    int opcode;
    if (XQueryExtension(display_, "XInputExtension", &opcode, &event, &error)) {
        major = 2;
        minor = 2;
        if (XIQueryVersion(display_, &major, &minor) == Success) {
            xiOpcode_ = opcode;
            unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
            XISetMask(bits, XI_RawKeyPress);
            // Clicks too: the input that resets the server's idle time (desktop_idle.cpp).
            XISetMask(bits, XI_RawButtonPress);
            XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
            XISelectEvents(display_, root_, &mask, 1);
        }
    }
    if (XRRQueryExtension(display_, &event, &error)) {
        randrEventBase_ = event;
        XRRSelectInput(display_, root_, RRScreenChangeNotifyMask);
        // Monitors, as RandR 1.5 has them (xrandr --setmonitor); before it, the screen is one.
        major = 1;
        minor = 5;
        haveMonitors_ = XRRQueryVersion(display_, &major, &minor) && (major > 1 || minor >= 5);
    }
    readMonitors();
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // A Wayland session: no hold on the input (input_hold.cpp), so no lock.
    xwayland_ = (wayland && *wayland) || XQueryExtension(display_, "XWAYLAND", &opcode, &event, &error) ||
                (randrEventBase_ >= 0 && HasXwaylandOutputs(display_, root_));

    XSelectInput(display_, root_, ROOT_EVENTS);
    XkbSetDetectableAutoRepeat(display_, True, nullptr);
    internAtoms();
    std::optional<int> scale = ScaleFromEnvironment();
    if (!scale) {
        scale = ScaleFromResources(display_);
    }
    scale_ = scale.value_or(1);

    static const char emptyBits[1] = {0};
    Pixmap empty = XCreateBitmapFromData(display_, root_, emptyBits, 1, 1);
    XColor black{};
    blankCursor_ = XCreatePixmapCursor(display_, empty, empty, &black, &black, 0, 0);
    XFreePixmap(display_, empty);

    // The input method opens at the first key (keys.cpp): its compose
    // table is most of a megabyte, which a display that only runs until a key
    // or the mouse never needs.
    if (xwayland_) {
        bus_.refuseLocks(WAYLAND_CANNOT_LOCK, SayWaylandCannotLock);
    }
    hold_.attach(display_, root_, xwayland_);
    claim_.attach(display_, screen_, root_);
    otherScreens_.attach(display_, screen_, blankCursor_);
    SetExitChannel(&handOff_);
    signalFd_ = InstallStopSignalPipe(0);
    if (signalFd_ < 0) {
        Die("cannot make a pipe: %s", std::strerror(errno));
    }
    XFlush(display_);
}

void TrapXErrors(Display* display) {
    XSync(display, False);
    trappingErrors = true;
    trappedError = false;
}

bool UntrapXErrors(Display* display) {
    XSync(display, False);
    trappingErrors = false;
    return trappedError;
}

X11Backend::~X11Backend() {
    outlines_.reset();
    hold_.confine(nullptr);
    hold_.release();
    for (auto& [id, top] : tops_) {
        dropShmImage(top);
        if (top.window) {
            XDestroyWindow(display_, top.window);
        }
    }
    if (inputContext_) {
        XDestroyIC(inputContext_);
    }
    if (inputMethod_) {
        XCloseIM(inputMethod_);
    }
    if (haveXfixes_ && cursorHidden_) {
        XFixesShowCursor(display_, root_);
    }
    restoreServerSaver();
    if (gc_) {
        XFreeGC(display_, gc_);
    }
    SetExitChannel(nullptr);
    handOff_.removeSocketFile();
    XCloseDisplay(display_);
}

void X11Backend::internAtoms() {
    struct Name {
        const char* name;
        Atom Atoms::*field;
    };
    static constexpr Name NAMES[] = {
        {"WM_PROTOCOLS", &Atoms::wmProtocols},
        {"WM_DELETE_WINDOW", &Atoms::wmDeleteWindow},
        {"UTF8_STRING", &Atoms::utf8String},
        {"_NET_WM_NAME", &Atoms::netWmName},
        {"_NET_WM_PID", &Atoms::netWmPid},
        {"_NET_WM_WINDOW_TYPE", &Atoms::netWmWindowType},
        {"_NET_WM_WINDOW_TYPE_DIALOG", &Atoms::netWmWindowTypeDialog},
        {"_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", &Atoms::netWmWindowTypeDropdownMenu},
        {"_MOTIF_WM_HINTS", &Atoms::motifWmHints},
        {"_NET_SUPPORTING_WM_CHECK", &Atoms::netSupportingWmCheck},
        {"_NET_SUPPORTED", &Atoms::netSupported},
        {"_NET_ACTIVE_WINDOW", &Atoms::netActiveWindow},
        {"_NET_WM_MOVERESIZE", &Atoms::netWmMoveresize},
        {"_NET_WM_STATE", &Atoms::netWmState},
        {"_NET_WM_STATE_MODAL", &Atoms::netWmStateModal},
    };
    constexpr std::size_t COUNT = sizeof NAMES / sizeof NAMES[0];
    char* names[COUNT];
    Atom atoms[COUNT];
    for (std::size_t i = 0; i < COUNT; ++i) {
        names[i] = const_cast<char*>(NAMES[i].name);
    }
    XInternAtoms(display_, names, static_cast<int>(COUNT), False, atoms);
    for (std::size_t i = 0; i < COUNT; ++i) {
        atoms_.*NAMES[i].field = atoms[i];
    }
}

void X11Backend::openInputMethod() {
    if (imTried_) {
        return;
    }
    imTried_ = true;
    // The input method the locale's modifiers name (XMODIFIERS, as "@im=ibus"),
    // else Xlib's own, which knows the dead keys and compose sequences of the
    // locale. Without either, keys type what their key symbols say.
    if (!XSupportsLocale()) {
        std::fputs("velvet-shadow: warning: Xlib does not support this locale; dead keys and compose will not work\n",
                   stderr);
        return;
    }
    for (const char* modifiers : {"", "@im=none"}) {
        if (XSetLocaleModifiers(modifiers)) {
            inputMethod_ = XOpenIM(display_, nullptr, nullptr, nullptr);
        }
        if (inputMethod_) {
            break;
        }
    }
    if (!inputMethod_) {
        return;
    }
    imWindow_ = XCreateSimpleWindow(display_, root_, -1, -1, 1, 1, 0, 0, 0);
    inputContext_ = XCreateIC(inputMethod_, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow,
                              imWindow_, XNFocusWindow, imWindow_, nullptr);
    if (!inputContext_) {
        XCloseIM(inputMethod_);
        inputMethod_ = nullptr;
        return;
    }
    XSetICFocus(inputContext_);
}

X11Backend::Instance X11Backend::claimFirstInstance() {
    Instance found = claim_.find(true);
    if (found == Instance::First) {
        // The display is this start's: it watches the desktop's buses and the
        // server's idle state from now on.
        watchDesktop();
    }
    return found;
}

const char* X11Backend::cannotLockReason() const {
    return "this is a Wayland session, where an X11 program cannot keep the keyboard and mouse from other "
           "programs: the display cannot lock";
}

int X11Backend::sendCommand(std::uint16_t command) {
    constexpr std::uint16_t WM_COMMAND_MESSAGE = 0x0111;
    return handOff_.command({WM_COMMAND_MESSAGE, command, 0});
}

Size X11Backend::screenSize() { return {rootWidth_, rootHeight_}; }

bool X11Backend::mousePresent() {
    if (xiOpcode_ < 0) {
        return true;
    }
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(display_, XIAllDevices, &count);
    bool found = false;
    for (int i = 0; i < count; ++i) {
        if (devices[i].use == XISlavePointer && !std::strstr(devices[i].name, "XTEST")) {
            found = true;
        }
    }
    XIFreeDeviceInfo(devices);
    return found;
}

// A window manager that follows the EWMH names a window of its own on the
// root, which names itself back; its _NET_SUPPORTED lists what it does.
// Asked each time: window managers come and go.
bool X11Backend::windowManagerSupports(Atom feature) {
    auto windowProperty = [&](Window window, Atom property) -> Window {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        Window value = 0;
        if (XGetWindowProperty(display_, window, property, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                               &data) == Success &&
            data && format == 32 && count == 1) {
            value = static_cast<Window>(reinterpret_cast<unsigned long*>(data)[0]);
        }
        if (data) {
            XFree(data);
        }
        return value;
    };
    Window check = windowProperty(root_, atoms_.netSupportingWmCheck);
    if (!check || windowProperty(check, atoms_.netSupportingWmCheck) != check) {
        return false;
    }
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(display_, root_, atoms_.netSupported, 0, 4096, False, XA_ATOM, &type, &format, &count,
                           &after, &data) == Success &&
        data && format == 32) {
        auto* atoms = reinterpret_cast<unsigned long*>(data);
        for (unsigned long i = 0; i < count; ++i) {
            if (atoms[i] == feature) {
                found = true;
            }
        }
    }
    if (data) {
        XFree(data);
    }
    return found;
}

}  // namespace win16::backend
