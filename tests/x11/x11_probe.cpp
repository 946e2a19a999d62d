// A small X client for the X11 tests: looks at the server's state the way
// another program on the desktop would, and plays the other program that
// keys are typed into. One subcommand a run; results on standard output.
//
//   windows            mapped top-level windows of velvet-shadow, bottom to top, inside a window
//                      manager's frames too: "id x y w h override|managed" (x, y on the root)
//   focus              the window that has the keyboard focus: "id"
//   close ID           asks to close window ID as a window manager's close button does: through
//                      the window manager (_NET_CLOSE_WINDOW) when one runs, else WM_DELETE_WINDOW
//   root               the root window's size: "w h"
//   top                "ours" when the topmost mapped window is velvet-shadow's, else "other"
//   cursor             "blank" when the cursor shown now has no visible pixel, else "visible"
//   zapkeys            how many keys of the core keyboard end the server (XKB Terminate action): "N"
//   attack ACTION [box]  does ACTION (unmap, move, resize, reparent, destroy) to velvet-shadow's
//                      full-screen window (or, with "box", to its topmost smaller unmanaged window),
//                      then waits up to 3 s for a window of velvet-shadow to stand as that one did:
//                      viewable, a child of the root, at its old place and size, with no window of
//                      another client above it. "restored MS" (how long it took), or "not-restored"
//   trygrab            whether another client can grab: "keyboard <status> pointer <status>"
//   colors             pixels of the root window: "nonblack N distinct K" then the commonest colours
//   resize             takes "W H" lines: resizes the screen (and its CRTC) to each through RandR,
//                      printing "resized" once the root window has that size; ends at end of input
//   cover              maps a window of its own over everything, prints "ours-on-top" once
//                      velvet-shadow's window is above it again (within 5 s), else "still-covered"
//   keysink FILE       a focused window that appends each key pressed in it, or on the root
//                      window, to FILE ("window KEYSYM" / "root KEYSYM"); "ready" once mapped
//   frames SECONDS [root]  counts the updates of velvet-shadow's full-screen window (or of the root
//                      window) over SECONDS: each time it goes from undamaged to damaged is one
//   grab               holds the keyboard as a busy program would: "grabbed", then waits for the
//                      end of standard input
//   saverwatch SECONDS  watches the X server's own screen saver for SECONDS: "on N longest MS", how
//                      often it came on and the longest it stayed on (one still on at the end counts
//                      until then); "ready" first, once it watches
//   devices            the XInput devices
//   kill ID|screen     XKillClient on window ID (or velvet-shadow's full-screen window), then looks,
//                      as fast as it can, until a full-screen window of velvet-shadow other than the
//                      one on top before stands on top and another client can grab neither keyboard
//                      nor pointer: "held MS exposed MS looks N" (MS after the kill; the time from
//                      the first of the N looks that saw the desktop open), or "not-held" when the
//                      desktop stayed open for 1 s (or the old window for 10 s)
//   signal SIG PID     sends signal SIG to process PID, then watches as kill does
//   pixel X Y          the colour the screen shows at X, Y: "rrggbb"
//   slowwm             a window manager that says it moves windows (_NET_WM_MOVERESIZE) but never
//                      takes the pointer: it maps and places what it is asked to, prints "ready",
//                      then "moveresize ID DIRECTION" for each move asked of it
//   synth ID key KEYSYM...  sends window ID a press and a release of each key (XSendEvent, as any client
//                      may): made-up input, not the devices'
//   synth ID button N  sends window ID a made-up press and release of button N at its middle
//   intrude screen|box [reparent]  makes a white window of its own inside velvet-shadow's full-screen
//                      window (or its topmost smaller unmanaged window), or makes it on the root and
//                      moves it inside, and maps it; then waits up to 3 s for it to be gone or no
//                      longer viewable: "removed MS", or "stays"
//   instance           whether a start of velvet-shadow owns the display's selection: "owned" or "none"
//   steal selection|destroy|socket  takes velvet-shadow's selection _VELVET_SHADOW_S<screen> for a window
//                      of its own, or destroys the selection's owner window, or names another socket
//                      on it; then waits up to 3 s for velvet-shadow to own the selection again with
//                      its own socket named: "taken-back MS", or "lost"
//   synth ID configure W H  sends everyone who watches window ID ("root" for the root) a made-up report
//                      that it now is W x H
//   synth ID destroyed  sends everyone who watches the root's children a made-up report that window ID
//                      was destroyed
//   spread N MS        N pictures of the root MS apart, one line each: "home H mirrors M matching K dead D":
//                      non-black pixels on the first RandR monitor (H), on the others (M), of those the
//                      ones whose colour is that of the first monitor's pixel at the same place of its
//                      picture stretched over theirs (K), and non-black pixels where no monitor shows (D)
//   steps MS STEP...   does each STEP in turn, SIG:PID (sends signal SIG to PID), xkill:ID (XKillClient
//                      on window ID, or "screen": velvet-shadow's full-screen window on top), sleep:MS,
//                      newchild:PARENT,OLD (waits, up to 2 s, for a child of PARENT other than OLD),
//                      looking all along and for MS ms after the last whether the desktop is covered
//                      (velvet-shadow's full-screen window on top) and held (another client can grab
//                      neither keyboard nor pointer): "longest-open MS stretches N looks L end
//                      covered|open" (each stretch from its first open look to the next closed one)
//   unmapped           velvet-shadow's unmapped top-level windows of the root's size: "id" each
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/scrnsaver.h>
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

Display* display;
Window root;

bool isOurs(Window w) {
    XClassHint hint{};
    if (!XGetClassHint(display, w, &hint)) return false;
    bool ours = hint.res_name && std::strcmp(hint.res_name, "velvet-shadow") == 0;
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return ours;
}

std::vector<Window> children() {
    Window r, p, *list = nullptr;
    unsigned n = 0;
    XQueryTree(display, root, &r, &p, &list, &n);
    std::vector<Window> out(list, list + n);
    if (list) XFree(list);
    return out;
}

bool mapped(Window w, XWindowAttributes& a) { return XGetWindowAttributes(display, w, &a) && a.map_state == IsViewable; }

// The mapped window of velvet-shadow that `w` is or holds (a frame), 0 for none.
Window ourWindowIn(Window w, XWindowAttributes& a) {
    if (!mapped(w, a)) return 0;
    if (isOurs(w)) return w;
    Window r, p, *list = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (XQueryTree(display, w, &r, &p, &list, &n)) {
        for (unsigned i = 0; i < n && !found; ++i) found = ourWindowIn(list[i], a);
    }
    if (list) XFree(list);
    return found;
}

int windows() {
    for (Window frame : children()) {
        XWindowAttributes a;
        Window w = ourWindowIn(frame, a);
        if (!w) continue;
        int x, y;
        Window child;
        XTranslateCoordinates(display, w, root, 0, 0, &x, &y, &child);
        std::printf("0x%lx %d %d %d %d %s\n", w, x, y, a.width, a.height, a.override_redirect ? "override" : "managed");
    }
    return 0;
}

int focus() {
    Window w;
    int revert;
    XGetInputFocus(display, &w, &revert);
    std::printf("0x%lx\n", w);
    return 0;
}

bool windowManagerRuns() {
    Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    bool runs = XGetWindowProperty(display, root, check, 0, 1, False, XA_WINDOW, &type, &format, &n, &after, &data) ==
                    Success &&
                data && n == 1;
    if (data) XFree(data);
    return runs;
}

int close(Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.format = 32;
    e.xclient.window = w;
    if (windowManagerRuns()) {
        e.xclient.message_type = XInternAtom(display, "_NET_CLOSE_WINDOW", False);
        e.xclient.data.l[1] = 2;  // from a pager or taskbar: the user's own wish
        XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    } else {
        e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        e.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, w, False, NoEventMask, &e);
    }
    XSync(display, False);
    return 0;
}

int top() {
    std::vector<Window> all = children();
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        XWindowAttributes a;
        if (!mapped(*it, a) || a.c_class == InputOnly) continue;
        std::puts(isOurs(*it) ? "ours" : "other");
        return 0;
    }
    std::puts("none");
    return 0;
}

int cursor() {
    XFixesCursorImage* image = XFixesGetCursorImage(display);
    if (!image) return 1;
    bool visible = false;
    for (int i = 0; i < image->width * image->height; ++i)
        if ((image->pixels[i] >> 24) & 0xFF) visible = true;
    XFree(image);
    std::puts(visible ? "visible" : "blank");
    return 0;
}

const char* status(int s) {
    switch (s) {
        case GrabSuccess: return "GrabSuccess";
        case AlreadyGrabbed: return "AlreadyGrabbed";
        case GrabFrozen: return "GrabFrozen";
        case GrabNotViewable: return "GrabNotViewable";
        default: return "GrabInvalidTime";
    }
}

int trygrab() {
    int k = XGrabKeyboard(display, root, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (k == GrabSuccess) XUngrabKeyboard(display, CurrentTime);
    int p = XGrabPointer(display, root, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    if (p == GrabSuccess) XUngrabPointer(display, CurrentTime);
    XSync(display, False);
    std::printf("keyboard %s pointer %s\n", status(k), status(p));
    return 0;
}

int colors() {
    XWindowAttributes a;
    XGetWindowAttributes(display, root, &a);
    XImage* image = XGetImage(display, root, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!image) return 1;
    std::map<unsigned long, long> counts;
    long nonBlack = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            unsigned long p = XGetPixel(image, x, y) & 0xFFFFFF;
            ++counts[p];
            if (p) ++nonBlack;
        }
    XDestroyImage(image);
    std::printf("nonblack %ld distinct %zu\n", nonBlack, counts.size());
    std::vector<std::pair<long, unsigned long>> byCount;
    for (auto& [pixel, n] : counts) byCount.push_back({n, pixel});
    std::sort(byCount.rbegin(), byCount.rend());
    for (std::size_t i = 0; i < byCount.size() && i < 16; ++i)
        std::printf("%06lx %ld\n", byCount[i].second, byCount[i].first);
    return 0;
}

struct Area {
    int x, y, w, h;
    bool holds(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
};

int spread(int count, int ms) {
    int n = 0;
    XRRMonitorInfo* info = XRRGetMonitors(display, root, True, &n);
    std::vector<Area> monitors;
    for (int i = 0; i < n; ++i) monitors.push_back({info[i].x, info[i].y, info[i].width, info[i].height});
    if (info) XRRFreeMonitors(info);
    if (monitors.empty()) return 1;
    XWindowAttributes a;
    XGetWindowAttributes(display, root, &a);
    const Area& home = monitors[0];
    for (int shot = 0; shot < count; ++shot) {
        if (shot > 0) usleep(static_cast<useconds_t>(ms) * 1000);
        XImage* image = XGetImage(display, root, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
        if (!image) return 1;
        long onHome = 0, onMirrors = 0, matching = 0, dead = 0;
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x) {
                unsigned long p = XGetPixel(image, x, y) & 0xFFFFFF;
                if (!p) continue;
                const Area* on = nullptr;
                for (const Area& m : monitors)
                    if (m.holds(x, y)) {
                        on = &m;
                        break;
                    }
                if (!on) {
                    ++dead;
                } else if (on == &home) {
                    ++onHome;
                } else {
                    ++onMirrors;
                    // The pixel under this one's centre, at the same place of the first
                    // monitor's picture (a centre on an edge takes the later pixel).
                    int hx = home.x + (2 * (x - on->x) + 1) * home.w / (2 * on->w);
                    int hy = home.y + (2 * (y - on->y) + 1) * home.h / (2 * on->h);
                    if ((XGetPixel(image, hx, hy) & 0xFFFFFF) == p) ++matching;
                }
            }
        XDestroyImage(image);
        std::printf("home %ld mirrors %ld matching %ld dead %ld\n", onHome, onMirrors, matching, dead);
        std::fflush(stdout);
    }
    return 0;
}

// A mode of w x h on the first output, made when the server has none.
RRMode modeFor(XRRScreenResources* res, RROutput output, int w, int h) {
    for (int i = 0; i < res->nmode; ++i)
        if (static_cast<int>(res->modes[i].width) == w && static_cast<int>(res->modes[i].height) == h)
            return res->modes[i].id;
    char name[32];
    std::snprintf(name, sizeof name, "%dx%d", w, h);
    XRRModeInfo info{};
    info.width = w;
    info.height = h;
    info.name = name;
    info.nameLength = std::strlen(name);
    RRMode mode = XRRCreateMode(display, root, &info);
    XRRAddOutputMode(display, output, mode);
    return mode;
}

// Resizes as a monitor change does: the screen and its one CRTC. Growing, the
// screen first; shrinking, the CRTC first (a CRTC may not stick out).
int resize(int w, int h) {
    int event, error;
    if (!XRRQueryExtension(display, &event, &error)) return 2;
    int minW, minH, maxW, maxH;
    XRRGetScreenSizeRange(display, root, &minW, &minH, &maxW, &maxH);
    if (w < minW || w > maxW || h < minH || h > maxH) {
        std::printf("outside %dx%d..%dx%d\n", minW, minH, maxW, maxH);
        return 3;
    }
    XRRScreenResources* res = XRRGetScreenResources(display, root);
    if (!res || res->ncrtc < 1 || res->noutput < 1) return 2;
    RROutput output = res->outputs[0];
    RRCrtc crtc = res->crtcs[0];
    RRMode mode = modeFor(res, output, w, h);
    int screen = DefaultScreen(display);
    int mmW = std::max(1, DisplayWidthMM(display, screen) * w / std::max(1, DisplayWidth(display, screen)));
    int mmH = std::max(1, DisplayHeightMM(display, screen) * h / std::max(1, DisplayHeight(display, screen)));
    XWindowAttributes a;
    XGetWindowAttributes(display, root, &a);
    bool growing = w > a.width || h > a.height;
    if (growing) XRRSetScreenSize(display, root, w, h, mmW, mmH);
    XRRSetCrtcConfig(display, res, crtc, CurrentTime, 0, 0, mode, RR_Rotate_0, &output, 1);
    if (!growing) XRRSetScreenSize(display, root, w, h, mmW, mmH);
    XRRFreeScreenResources(res);
    XSync(display, False);
    for (int i = 0; i < 100; ++i) {
        XGetWindowAttributes(display, root, &a);
        if (a.width == w && a.height == h) {
            std::puts("resized");
            return 0;
        }
        poll(nullptr, 0, 20);
    }
    std::puts("unchanged");
    return 1;
}

int cover() {
    XWindowAttributes ra;
    XGetWindowAttributes(display, root, &ra);
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.background_pixel = WhitePixel(display, DefaultScreen(display));
    Window w = XCreateWindow(display, root, 0, 0, ra.width, ra.height, 0, CopyFromParent, InputOutput,
                             CopyFromParent, CWOverrideRedirect | CWBackPixel, &attrs);
    XMapRaised(display, w);
    XSync(display, False);
    for (int i = 0; i < 250; ++i) {
        std::vector<Window> all = children();
        for (auto it = all.rbegin(); it != all.rend(); ++it) {
            XWindowAttributes a;
            if (!mapped(*it, a) || a.c_class == InputOnly) continue;
            if (isOurs(*it)) {
                std::puts("ours-on-top");
                return 0;
            }
            break;
        }
        poll(nullptr, 0, 20);
    }
    std::puts("still-covered");
    return 1;
}

struct Place {
    int x, y, w, h;
    bool operator==(const Place&) const = default;
};

// Whether one of velvet-shadow's windows stands at `want` as a child of the
// root, with no window of another client above it.
bool standsAt(const Place& want) {
    std::vector<Window> all = children();
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        XWindowAttributes a;
        if (!mapped(*it, a) || a.c_class == InputOnly) continue;
        if (!isOurs(*it)) return false;  // someone else's window is on top
        if (Place{a.x, a.y, a.width, a.height} == want) return true;
    }
    return false;
}

int attack(const std::string& action, bool box) {
    XWindowAttributes ra;
    XGetWindowAttributes(display, root, &ra);
    Window target = 0;
    Place place{};
    for (Window w : children()) {
        XWindowAttributes a;
        if (!mapped(w, a) || !a.override_redirect || !isOurs(w)) continue;
        bool full = a.x == 0 && a.y == 0 && a.width == ra.width && a.height == ra.height;
        if (full != box) {
            target = w;
            place = {a.x, a.y, a.width, a.height};
        }
    }
    if (!target) {
        std::puts("no-target");
        return 1;
    }
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    if (action == "unmap") {
        XUnmapWindow(display, target);
    } else if (action == "move") {
        XMoveWindow(display, target, place.x + 100, place.y + 80);
    } else if (action == "resize") {
        XResizeWindow(display, target, place.w / 3, place.h / 3);
    } else if (action == "reparent") {
        XSetWindowAttributes attrs{};
        attrs.override_redirect = True;
        Window holder = XCreateWindow(display, root, 0, 0, 50, 50, 0, CopyFromParent, InputOutput, CopyFromParent,
                                      CWOverrideRedirect, &attrs);
        XMapWindow(display, holder);
        XReparentWindow(display, target, holder, 0, 0);
    } else if (action == "destroy") {
        XDestroyWindow(display, target);
    } else {
        return 2;
    }
    XSync(display, False);
    for (;;) {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        double ms = (now.tv_sec - start.tv_sec) * 1e3 + (now.tv_nsec - start.tv_nsec) / 1e6;
        if (standsAt(place)) {
            std::printf("restored %.1f\n", ms);
            return 0;
        }
        if (ms > 3000) {
            std::puts("not-restored");
            return 1;
        }
        poll(nullptr, 0, 1);
    }
}

double msSince(const timespec& start) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start.tv_sec) * 1e3 + (now.tv_nsec - start.tv_nsec) / 1e6;
}

// The topmost window when it is velvet-shadow's and covers the root, else 0.
Window coverOnTop() {
    XWindowAttributes ra;
    XGetWindowAttributes(display, root, &ra);
    std::vector<Window> all = children();
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        XWindowAttributes a;
        if (!mapped(*it, a) || a.c_class == InputOnly) continue;
        bool full = a.x == 0 && a.y == 0 && a.width == ra.width && a.height == ra.height;
        return isOurs(*it) && full ? *it : 0;
    }
    return 0;
}

// After a kill at `start` of the client whose cover was `old`: until another
// cover of velvet-shadow's stands on top and the input is held again.
int watchHeld(const timespec& start, Window old) {
    double firstOpen = -1;
    int looks = 0;
    for (;;) {
        int k = XGrabKeyboard(display, root, False, GrabModeAsync, GrabModeAsync, CurrentTime);
        if (k == GrabSuccess) XUngrabKeyboard(display, CurrentTime);
        int p = XGrabPointer(display, root, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None,
                             CurrentTime);
        if (p == GrabSuccess) XUngrabPointer(display, CurrentTime);
        Window cover = coverOnTop();
        bool held = k == AlreadyGrabbed && p == AlreadyGrabbed && cover && cover != old;
        double ms = msSince(start);
        if (held) {
            std::printf("held %.1f exposed %.1f looks %d\n", ms, firstOpen < 0 ? 0.0 : ms - firstOpen, looks);
            return 0;
        }
        // Until the killed client is gone, its own cover and grabs may still stand.
        bool open = cover != old || k == GrabSuccess || p == GrabSuccess;
        if (open && firstOpen < 0) firstOpen = ms;
        looks += open;
        if ((firstOpen >= 0 && ms - firstOpen > 1000) || ms > 10000) {
            std::puts("not-held");
            return 1;
        }
        poll(nullptr, 0, 1);
    }
}

int killClient(const std::string& target) {
    Window old = coverOnTop();
    Window w = target == "screen" ? old : std::strtoul(target.c_str(), nullptr, 0);
    if (!w) {
        std::puts("no-target");
        return 1;
    }
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    XKillClient(display, w);
    XSync(display, False);
    return watchHeld(start, old);
}

int sendSignal(int sig, int pid) {
    Window old = coverOnTop();
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    if (kill(pid, sig) != 0) {
        std::puts("no-process");
        return 1;
    }
    return watchHeld(start, old);
}

// Whether the desktop is covered by velvet-shadow and its input held, as another client sees it.
bool coveredAndHeld() {
    int k = XGrabKeyboard(display, root, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (k == GrabSuccess) XUngrabKeyboard(display, CurrentTime);
    int p = XGrabPointer(display, root, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    if (p == GrabSuccess) XUngrabPointer(display, CurrentTime);
    return k == AlreadyGrabbed && p == AlreadyGrabbed && coverOnTop();
}

struct OpenStretches {
    timespec start{};
    double openSince = -1;
    double longest = 0;
    int stretches = 0;
    int looks = 0;
    bool open = false;

    void look() {
        open = !coveredAndHeld();
        double ms = msSince(start);
        ++looks;
        if (open && openSince < 0) {
            openSince = ms;
            ++stretches;
        } else if (!open && openSince >= 0) {
            longest = std::max(longest, ms - openSince);
            openSince = -1;
        }
    }
    void lookFor(double ms) {
        double until = msSince(start) + ms;
        do {
            look();
            poll(nullptr, 0, 1);
        } while (msSince(start) < until);
    }
};

// Whether process `parent` has a live child other than `old`.
bool hasNewChild(int parent, int old) {
    std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), closedir);
    if (!proc) return false;
    while (dirent* entry = readdir(proc.get())) {
        int pid = std::atoi(entry->d_name);
        if (pid <= 0 || pid == old) continue;
        char path[64], stat[512];
        std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
        FILE* f = std::fopen(path, "r");
        if (!f) continue;
        std::size_t n = std::fread(stat, 1, sizeof stat - 1, f);
        std::fclose(f);
        stat[n] = 0;
        const char* close = std::strrchr(stat, ')');
        char state = 0;
        int ppid = 0;
        if (close && std::sscanf(close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent && state != 'Z') return true;
    }
    return false;
}

int steps(double watchMs, int count, char** list) {
    OpenStretches watch;
    clock_gettime(CLOCK_MONOTONIC, &watch.start);
    for (int i = 0; i < count; ++i) {
        std::string step = list[i];
        std::size_t colon = step.find(':');
        if (colon == std::string::npos) return 2;
        std::string what = step.substr(0, colon), arg = step.substr(colon + 1);
        if (what == "sleep") {
            watch.lookFor(std::atof(arg.c_str()));
        } else if (what == "newchild") {
            int parent = std::atoi(arg.c_str());
            int old = std::atoi(arg.substr(arg.find(',') + 1).c_str());
            double until = msSince(watch.start) + 2000;
            while (!hasNewChild(parent, old) && msSince(watch.start) < until) watch.look();
        } else if (what == "xkill") {
            Window w = arg == "screen" ? coverOnTop() : std::strtoul(arg.c_str(), nullptr, 0);
            if (!w) {
                std::puts("no-target");
                return 1;
            }
            XKillClient(display, w);
            XSync(display, False);
        } else if (kill(std::atoi(arg.c_str()), std::atoi(what.c_str())) != 0) {
            std::puts("no-process");
            return 1;
        }
        watch.look();
    }
    watch.lookFor(watchMs);
    if (watch.openSince >= 0) watch.longest = std::max(watch.longest, msSince(watch.start) - watch.openSince);
    std::printf("longest-open %.1f stretches %d looks %d end %s\n", watch.longest, watch.stretches, watch.looks,
                watch.open ? "open" : "covered");
    return 0;
}

int unmapped() {
    XWindowAttributes ra;
    XGetWindowAttributes(display, root, &ra);
    for (Window w : children()) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(display, w, &a) || a.map_state != IsUnmapped || a.c_class != InputOutput) continue;
        if (isOurs(w) && a.width == ra.width && a.height == ra.height) std::printf("0x%lx\n", w);
    }
    return 0;
}

int zapKeys() {
    XkbDescPtr xkb = XkbGetMap(display, XkbKeyActionsMask | XkbKeySymsMask | XkbKeyTypesMask, XkbUseCoreKbd);
    if (!xkb) return 1;
    int count = 0;
    for (int key = xkb->min_key_code; key <= xkb->max_key_code; ++key) {
        XkbAction* actions = XkbKeyHasActions(xkb, key) ? XkbKeyActionsPtr(xkb, key) : nullptr;
        for (int i = 0; actions && i < XkbKeyNumActions(xkb, key); ++i) count += actions[i].type == XkbSA_Terminate;
    }
    XkbFreeKeyboard(xkb, 0, True);
    std::printf("%d\n", count);
    return 0;
}

XEvent madeUpEvent(Window w, int type) {
    XWindowAttributes a;
    XGetWindowAttributes(display, w, &a);
    XEvent e{};
    e.type = type;
    XKeyEvent& k = e.xkey;  // key and button events share their first fields
    k.display = display;
    k.window = w;
    k.root = root;
    k.time = CurrentTime;
    k.x = a.width / 2;
    k.y = a.height / 2;
    k.x_root = a.x + k.x;
    k.y_root = a.y + k.y;
    k.same_screen = True;
    return e;
}

int synth(Window w, const std::string& what, char** args, int count) {
    if (what == "button" && count == 1) {
        for (int type : {ButtonPress, ButtonRelease}) {
            XEvent e = madeUpEvent(w, type);
            e.xbutton.button = static_cast<unsigned>(std::atoi(args[0]));
            XSendEvent(display, w, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
        }
    } else if (what == "key") {
        for (int i = 0; i < count; ++i) {
            KeySym sym = XStringToKeysym(args[i]);
            KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
            if (!code) return 2;
            for (int type : {KeyPress, KeyRelease}) {
                XEvent e = madeUpEvent(w, type);
                e.xkey.keycode = code;
                XSendEvent(display, w, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &e);
            }
        }
    } else if (what == "configure" && count == 2) {
        XEvent e{};
        e.xconfigure.type = ConfigureNotify;
        e.xconfigure.display = display;
        e.xconfigure.event = w;
        e.xconfigure.window = w;
        e.xconfigure.width = std::atoi(args[0]);
        e.xconfigure.height = std::atoi(args[1]);
        XSendEvent(display, w, False, StructureNotifyMask, &e);
    } else if (what == "destroyed" && count == 0) {
        XEvent e{};
        e.xdestroywindow.type = DestroyNotify;
        e.xdestroywindow.display = display;
        e.xdestroywindow.event = root;
        e.xdestroywindow.window = w;
        XSendEvent(display, root, False, SubstructureNotifyMask, &e);
    } else {
        return 2;
    }
    XSync(display, False);
    return 0;
}

// velvet-shadow's full-screen unmanaged window, or with `box` its topmost smaller one.
Window ourUnmanaged(bool box) {
    XWindowAttributes ra;
    XGetWindowAttributes(display, root, &ra);
    Window target = 0;
    for (Window w : children()) {
        XWindowAttributes a;
        if (!mapped(w, a) || !a.override_redirect || !isOurs(w)) continue;
        bool full = a.x == 0 && a.y == 0 && a.width == ra.width && a.height == ra.height;
        if (full != box) target = w;
    }
    return target;
}

int intrude(bool box, bool reparent) {
    Window target = ourUnmanaged(box);
    if (!target) {
        std::puts("no-target");
        return 1;
    }
    XSetWindowAttributes attrs{};
    attrs.background_pixel = WhitePixel(display, DefaultScreen(display));
    Window w = XCreateWindow(display, reparent ? root : target, 0, 0, 200, 200, 0, CopyFromParent, InputOutput,
                             CopyFromParent, CWBackPixel, &attrs);
    if (reparent) {
        XReparentWindow(display, w, target, 0, 0);
    }
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    XMapRaised(display, w);
    XSync(display, False);
    while (msSince(start) < 3000) {
        XWindowAttributes a;
        if (!mapped(w, a)) {
            std::printf("removed %.1f\n", msSince(start));
            return 0;
        }
        poll(nullptr, 0, 1);
    }
    std::puts("stays");
    return 1;
}

// The selection's owner and the socket it names ("" for none).
Window instanceOwner(Atom selection, std::string& socket) {
    Window owner = XGetSelectionOwner(display, selection);
    socket.clear();
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    Atom property = XInternAtom(display, "_VELVET_SHADOW_SOCKET", False);
    if (owner && XGetWindowProperty(display, owner, property, 0, 1024, False, XA_STRING, &type, &format, &n, &after,
                                    &data) == Success && data) {
        socket.assign(reinterpret_cast<char*>(data), n);
    }
    if (data) XFree(data);
    return owner;
}

// Whether a start of velvet-shadow owns this display: "owned" or "none".
int instance() {
    std::string name = "_VELVET_SHADOW_S" + std::to_string(DefaultScreen(display));
    Window owner = XGetSelectionOwner(display, XInternAtom(display, name.c_str(), False));
    std::puts(owner ? "owned" : "none");
    return 0;
}

int steal(const std::string& how) {
    std::string name = "_VELVET_SHADOW_S" + std::to_string(DefaultScreen(display));
    Atom selection = XInternAtom(display, name.c_str(), False);
    std::string socket;
    Window old = instanceOwner(selection, socket);
    if (!old || socket.empty()) {
        std::puts("no-owner");
        return 1;
    }
    Window mine = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    if (how == "selection") {
        XSetSelectionOwner(display, selection, mine, CurrentTime);
    } else if (how == "destroy") {
        XDestroyWindow(display, old);
    } else if (how == "socket") {
        const char* other = "/tmp/not-velvet-shadow.sock";
        XChangeProperty(display, old, XInternAtom(display, "_VELVET_SHADOW_SOCKET", False), XA_STRING, 8,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(other), std::strlen(other));
    } else {
        return 2;
    }
    XSync(display, False);
    while (msSince(start) < 3000) {
        std::string now;
        Window owner = instanceOwner(selection, now);
        if (owner && owner != mine && now == socket) {
            std::printf("taken-back %.1f\n", msSince(start));
            return 0;
        }
        poll(nullptr, 0, 1);
    }
    std::puts("lost");
    return 1;
}

int quietExit(Display*) { _exit(0); }

// Others' windows may go while they are being looked at; any other error ends the probe.
int ignoreGoneWindows(Display* d, XErrorEvent* e) {
    if (e->error_code == BadWindow) return 0;
    char text[160];
    XGetErrorText(d, e->error_code, text, sizeof text);
    std::fprintf(stderr, "x11-probe: X error: %s (request %d)\n", text, e->request_code);
    std::exit(1);
}

int keysink(const char* file) {
    XSetIOErrorHandler(quietExit);  // the server going away ends the sink quietly
    XSetWindowAttributes attrs{};
    attrs.override_redirect = False;
    attrs.background_pixel = WhitePixel(display, DefaultScreen(display));
    attrs.event_mask = KeyPressMask | StructureNotifyMask;
    Window w = XCreateWindow(display, root, 20, 20, 200, 120, 0, CopyFromParent, InputOutput, CopyFromParent,
                             CWBackPixel | CWEventMask, &attrs);
    XStoreName(display, w, "keysink");
    XSelectInput(display, root, KeyPressMask);
    XMapRaised(display, w);
    FILE* out = std::fopen(file, "a");
    if (!out) return 1;
    for (;;) {
        XEvent e;
        XNextEvent(display, &e);
        if (e.type == MapNotify && e.xmap.window == w) {
            XSetInputFocus(display, w, RevertToPointerRoot, CurrentTime);
            XSync(display, False);
            std::puts("ready");
            std::fflush(stdout);
        } else if (e.type == KeyPress) {
            KeySym sym = XLookupKeysym(&e.xkey, 0);
            const char* name = XKeysymToString(sym);
            std::fprintf(out, "%s %s\n", e.xkey.window == w ? "window" : "root", name ? name : "?");
            std::fflush(out);
        }
    }
}

int frames(double seconds, bool onRoot) {
    Window target = onRoot ? root : 0;
    for (Window w : children()) {
        XWindowAttributes a;
        if (!target && mapped(w, a) && isOurs(w) && a.override_redirect) target = w;
    }
    int event, error;
    if (!target || !XDamageQueryExtension(display, &event, &error)) return 1;
    Damage damage = XDamageCreate(display, target, XDamageReportNonEmpty);
    XSync(display, False);
    long count = 0;
    timespec start{}, now{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        clock_gettime(CLOCK_MONOTONIC, &now);
        double elapsed = (now.tv_sec - start.tv_sec) + (now.tv_nsec - start.tv_nsec) / 1e9;
        if (elapsed >= seconds) break;
        while (XPending(display)) {
            XEvent e;
            XNextEvent(display, &e);
            if (e.type == event + XDamageNotify) {
                ++count;
                XDamageSubtract(display, damage, None, None);
            }
        }
        pollfd p{ConnectionNumber(display), POLLIN, 0};
        poll(&p, 1, static_cast<int>((seconds - elapsed) * 1000) + 1);
    }
    std::printf("%ld\n", count);
    return 0;
}

int grab() {
    int s = XGrabKeyboard(display, root, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    XSync(display, False);
    std::puts(s == GrabSuccess ? "grabbed" : status(s));
    std::fflush(stdout);
    char buffer[64];
    while (std::fgets(buffer, sizeof buffer, stdin)) {
    }
    return 0;
}

int saverWatch(double seconds) {
    int event = 0;
    int error = 0;
    if (!XScreenSaverQueryExtension(display, &event, &error)) {
        std::puts("no-extension");
        return 1;
    }
    XScreenSaverSelectInput(display, root, ScreenSaverNotifyMask);
    XSync(display, False);
    std::puts("ready");
    std::fflush(stdout);
    auto nowMs = [] {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
    };
    double end = nowMs() + seconds * 1000;
    double onSince = -1;
    double longest = 0;
    int count = 0;
    for (double now = nowMs(); now < end; now = nowMs()) {
        while (XPending(display)) {
            XEvent e;
            XNextEvent(display, &e);
            if (e.type != event + ScreenSaverNotify) continue;
            auto& notify = reinterpret_cast<XScreenSaverNotifyEvent&>(e);
            if (notify.state == ScreenSaverOn && onSince < 0) {
                ++count;
                onSince = nowMs();
            } else if (notify.state == ScreenSaverOff && onSince >= 0) {
                longest = std::max(longest, nowMs() - onSince);
                onSince = -1;
            }
        }
        pollfd p{ConnectionNumber(display), POLLIN, 0};
        poll(&p, 1, static_cast<int>(std::max(1.0, end - now)));
    }
    if (onSince >= 0) longest = std::max(longest, nowMs() - onSince);
    std::printf("on %d longest %.0f\n", count, longest);
    return 0;
}

int devices() {
    int count = 0;
    XIDeviceInfo* info = XIQueryDevice(display, XIAllDevices, &count);
    for (int i = 0; i < count; ++i) std::printf("%d %d %s\n", info[i].deviceid, info[i].use, info[i].name);
    XIFreeDeviceInfo(info);
    return 0;
}

}  // namespace

int pixel(int x, int y) {
    XImage* image = XGetImage(display, root, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 1;
    std::printf("%06lx\n", XGetPixel(image, 0, 0) & 0xFFFFFFul);
    XDestroyImage(image);
    return 0;
}

int slowWm() {
    XSetIOErrorHandler(quietExit);
    Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    Atom supported = XInternAtom(display, "_NET_SUPPORTED", False);
    Atom moveresize = XInternAtom(display, "_NET_WM_MOVERESIZE", False);
    Window own = XCreateSimpleWindow(display, root, -10, -10, 1, 1, 0, 0, 0);
    for (Window w : {root, own}) {
        XChangeProperty(display, w, check, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&own), 1);
    }
    XChangeProperty(display, root, supported, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&moveresize), 1);
    XSelectInput(display, root, SubstructureRedirectMask | SubstructureNotifyMask);
    XSync(display, False);
    std::puts("ready");
    std::fflush(stdout);
    for (;;) {
        XEvent e;
        XNextEvent(display, &e);
        if (e.type == MapRequest) {
            XMapWindow(display, e.xmaprequest.window);
        } else if (e.type == ConfigureRequest) {
            XConfigureRequestEvent& c = e.xconfigurerequest;
            XWindowChanges changes{c.x, c.y, c.width, c.height, c.border_width, c.above, c.detail};
            XConfigureWindow(display, c.window, static_cast<unsigned>(c.value_mask), &changes);
        } else if (e.type == ClientMessage && e.xclient.message_type == moveresize) {
            std::printf("moveresize 0x%lx %ld\n", e.xclient.window, e.xclient.data.l[2]);
            std::fflush(stdout);
        }
    }
}

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    display = XOpenDisplay(nullptr);
    if (!display) {
        std::fputs("x11-probe: no display\n", stderr);
        return 2;
    }
    root = DefaultRootWindow(display);
    XSetErrorHandler(ignoreGoneWindows);
    std::string cmd = argv[1];
    if (cmd == "windows") return windows();
    if (cmd == "focus") return focus();
    if (cmd == "close" && argc == 3) return close(std::strtoul(argv[2], nullptr, 0));
    if (cmd == "root") {
        XWindowAttributes a;
        XGetWindowAttributes(display, root, &a);
        std::printf("%d %d\n", a.width, a.height);
        return 0;
    }
    if (cmd == "top") return top();
    if (cmd == "cursor") return cursor();
    if (cmd == "trygrab") return trygrab();
    if (cmd == "zapkeys") return zapKeys();
    if (cmd == "attack" && argc >= 3) return attack(argv[2], argc > 3 && std::string(argv[3]) == "box");
    if (cmd == "colors") return colors();
    if (cmd == "resize") {
        // The modes it makes live as long as this client: it stays, taking
        // "W H" lines from standard input, until that closes.
        int w, h;
        while (std::scanf("%d %d", &w, &h) == 2) {
            resize(w, h);
            std::fflush(stdout);
        }
        return 0;
    }
    if (cmd == "cover") return cover();
    if (cmd == "keysink" && argc == 3) return keysink(argv[2]);
    if (cmd == "frames" && argc >= 3) return frames(std::atof(argv[2]), argc > 3 && std::string(argv[3]) == "root");
    if (cmd == "grab") return grab();
    if (cmd == "devices") return devices();
    if (cmd == "saverwatch" && argc == 3) return saverWatch(std::atof(argv[2]));
    if (cmd == "kill" && argc == 3) return killClient(argv[2]);
    if (cmd == "signal" && argc == 4) return sendSignal(std::atoi(argv[2]), std::atoi(argv[3]));
    if (cmd == "pixel" && argc == 4) return pixel(std::atoi(argv[2]), std::atoi(argv[3]));
    if (cmd == "slowwm") return slowWm();
    if (cmd == "intrude" && argc >= 3) {
        return intrude(std::string(argv[2]) == "box", argc > 3 && std::string(argv[3]) == "reparent");
    }
    if (cmd == "steal" && argc == 3) return steal(argv[2]);
    if (cmd == "instance") return instance();
    if (cmd == "synth" && argc >= 4) {
        Window w = std::string(argv[2]) == "root" ? root : std::strtoul(argv[2], nullptr, 0);
        return synth(w, argv[3], argv + 4, argc - 4);
    }
    if (cmd == "spread" && argc == 4) return spread(std::atoi(argv[2]), std::atoi(argv[3]));
    if (cmd == "steps" && argc >= 3) return steps(std::atof(argv[2]), argc - 3, argv + 3);
    if (cmd == "unmapped") return unmapped();
    return 2;
}
