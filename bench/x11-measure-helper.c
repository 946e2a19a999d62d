/* Helpers of bench/x11-measure, compiled by it into a folder of its own.
 *
 * Built with -DCOUNTER_SHIM -shared -fPIC it is a preload library that
 * counts, in the shared file of measure-counters.h, the calls of the client
 * it is loaded into:
 *   [0] frames of velvet-shadow, of the floor client and of the figures
 *       client: flushes (XFlush) that send an image put (XShmPutImage,
 *       XPutImage), a rectangle fill (XFillRectangles) or a wide line or arc
 *       (XDrawLines, XDrawArc); a flush with nothing drawn since the last
 *       one is no frame;
 *   [1] XDrawLines: a frame of qix (one figure, hollow);
 *   [2] select: qix's sleeps (two a frame);
 *   [3] bytes sent to the X server (writev and sendmsg on the display's
 *       connections, as libxcb sends its requests).
 *
 * Built plainly it is the floor client: `floor FPS` maps a full-screen
 * window and, woken FPS times a second on an absolute clock, puts one
 * 32x32 tile into it, the least a saver drawing at that rate can do.
 *
 * `figures PATTERN FPS` is the server-drawn counterpart of a pattern: the
 * same kind of figures in the same trail (a ring of figures, each frame the
 * newest in colour and the oldest in black, corners bouncing at the
 * pattern's speeds on the logical 10000 x 10000 square), sent as wide lines
 * (CapRound, JoinRound, the pattern's pen width in device pixels) on the
 * window itself. PATTERN is a pattern's name; "Circles-arcs", "Arc-arcs",
 * "Chord-arcs" and "Pie-arcs" send their curves as wide arcs (PolyArc)
 * instead of as chords cut within a tenth of a pixel. It prints the request
 * bytes of one frame on average to stderr at the end (SIGTERM). */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <dlfcn.h>
#include <math.h>
#include <signal.h>
#include <string.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/select.h>
#include <time.h>
#include <unistd.h>

#ifdef COUNTER_SHIM

#include "measure-counters.h"

#define NEXT(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

static int drawn;  /* an image put or a fill since the last flush */

int XFlush(Display* d) {
    static __typeof__(&XFlush) next;
    if (!next) next = NEXT(XFlush);
    if (drawn) {
        drawn = 0;
        count(0);
    }
    return next(d);
}

int XFillRectangles(Display* d, Drawable w, GC gc, XRectangle* rects, int n) {
    static __typeof__(&XFillRectangles) next;
    if (!next) next = NEXT(XFillRectangles);
    drawn = 1;
    return next(d, w, gc, rects, n);
}

Bool XShmPutImage(Display* d, Drawable w, GC gc, XImage* im, int sx, int sy, int dx, int dy, unsigned width,
                  unsigned height, Bool send_event) {
    static __typeof__(&XShmPutImage) next;
    if (!next) next = NEXT(XShmPutImage);
    drawn = 1;
    return next(d, w, gc, im, sx, sy, dx, dy, width, height, send_event);
}

int XPutImage(Display* d, Drawable w, GC gc, XImage* im, int sx, int sy, int dx, int dy, unsigned width,
              unsigned height) {
    static __typeof__(&XPutImage) next;
    if (!next) next = NEXT(XPutImage);
    drawn = 1;
    return next(d, w, gc, im, sx, sy, dx, dy, width, height);
}

int XDrawLines(Display* d, Drawable w, GC gc, XPoint* points, int n, int mode) {
    static __typeof__(&XDrawLines) next;
    if (!next) next = NEXT(XDrawLines);
    drawn = 1;
    count(1);
    return next(d, w, gc, points, n, mode);
}

int XDrawArc(Display* d, Drawable w, GC gc, int x, int y, unsigned width, unsigned height, int a1, int a2) {
    static __typeof__(&XDrawArc) next;
    if (!next) next = NEXT(XDrawArc);
    drawn = 1;
    return next(d, w, gc, x, y, width, height, a1, a2);
}

/* The display connections' descriptors, marked as they are opened. */
static unsigned char xfd[1024];

Display* XOpenDisplay(const char* name) {
    static __typeof__(&XOpenDisplay) next;
    if (!next) next = NEXT(XOpenDisplay);
    Display* d = next(name);
    if (d && ConnectionNumber(d) >= 0 && ConnectionNumber(d) < (int)sizeof xfd) xfd[ConnectionNumber(d)] = 1;
    return d;
}

static void countBytes(int fd, ssize_t sent) {
    if (counters && sent > 0 && fd >= 0 && fd < (int)sizeof xfd && xfd[fd])
        count_by(3, (uint64_t)sent);
}

ssize_t writev(int fd, const struct iovec* iov, int n) {
    static __typeof__(&writev) next;
    if (!next) next = NEXT(writev);
    ssize_t sent = next(fd, iov, n);
    countBytes(fd, sent);
    return sent;
}

ssize_t sendmsg(int fd, const struct msghdr* msg, int flags) {
    static __typeof__(&sendmsg) next;
    if (!next) next = NEXT(sendmsg);
    ssize_t sent = next(fd, msg, flags);
    countBytes(fd, sent);
    return sent;
}

int select(int n, fd_set* r, fd_set* w, fd_set* e, struct timeval* t) {
    static __typeof__(&select) next;
    if (!next) next = NEXT(select);
    count(2);
    return next(n, r, w, e, t);
}

#else

/* ---- figures: a pattern's trail drawn by the server ---- */

enum { EXTENT = 10000, PEN = 20, MOST_POINTS = 4096, MOST_COORDS = 10 };

static int screenW, screenH;
static int deviceX(int x) { return (int)lround((double)x * screenW / EXTENT); }
static int deviceY(int y) { return (int)lround((double)y * screenH / EXTENT); }

struct Trail {
    const char* name;
    int coords;  /* moving coordinates */
    int slots;   /* figures in the ring */
    const short* start;  /* start velocities */
};
static const short TWO[] = {-85, -135, -75, 125};
static const short TRI[] = {-125, -175, -135, 125, 165, 135};
static const short DRA[] = {-125, -175, -135, -145, -155, 125, 165, 135, 115, 195};
static const short CUBE[] = {125, 125, 145, 145, -125, -125, -145, -145};

static XPoint points[MOST_POINTS];
static int npoints;
static unsigned long frameBytes, frames;

/* The chords of the ellipse in the device box (l, t, r, b) from angle t0
 * over sweep, as DrawArcFigure cuts them, rounded to pixels. */
static void addArc(int l, int t, int r, int b, double t0, double sweep) {
    double cx = (l + r - 1) / 2.0, cy = (t + b - 1) / 2.0;
    double rx = fmax((r - l - 1) / 2.0, 0), ry = fmax((b - t - 1) / 2.0, 0);
    double radius = fmax(rx, ry);
    double step = radius > 0.1 ? 2 * acos(1 - 0.1 / radius) : M_PI / 2;
    int chords = (int)ceil(sweep / step - 1e-9);
    if (chords < 1) chords = 1;
    for (int i = 0; i <= chords && npoints < MOST_POINTS; ++i) {
        double a = t0 + sweep * i / chords;
        points[npoints].x = (short)lround(cx + rx * cos(a));
        points[npoints].y = (short)lround(cy - ry * sin(a));
        ++npoints;
    }
}

static void sendLines(Display* d, Window w, GC gc) {
    XDrawLines(d, w, gc, points, npoints, CoordModeOrigin);
    frameBytes += 12 + 4 * npoints;
    npoints = 0;
}

static void point(int x, int y) {
    points[npoints].x = (short)x;
    points[npoints].y = (short)y;
    ++npoints;
}

static void sendArc(Display* d, Window w, GC gc, int l, int t, int r, int b, int a0, int a1) {
    XDrawArc(d, w, gc, l, t, (unsigned)(r - l - 1), (unsigned)(b - t - 1), a0, a1);
    frameBytes += 24;
}

static void drawFigure(Display* d, Window w, GC gc, const char* kind, const short* c) {
    int arcs = strstr(kind, "-arcs") != NULL;
    int x1 = deviceX(c[0]), x2 = deviceX(c[1]), y1 = deviceY(c[2]), y2 = deviceY(c[3]);
    int l = x1 < x2 ? x1 : x2, r = x1 < x2 ? x2 : x1, t = y1 < y2 ? y1 : y2, b = y1 < y2 ? y2 : y1;
    if (!strcmp(kind, "Lines") || !strcmp(kind, "Butterfly")) {
        point(x1, y1), point(x2, y2), sendLines(d, w, gc);
        if (kind[0] == 'B') point(x2, y1), point(x1, y2), sendLines(d, w, gc);
    } else if (!strcmp(kind, "Squares")) {
        point(l, t), point(r - 1, t), point(r - 1, b - 1), point(l, b - 1), point(l, t), sendLines(d, w, gc);
    } else if (!strncmp(kind, "Circles", 7)) {
        if (arcs) sendArc(d, w, gc, l, t, r, b, 0, 360 * 64);
        else addArc(l, t, r, b, 0, 2 * M_PI), sendLines(d, w, gc);
    } else if (!strncmp(kind, "Arc", 3) || !strncmp(kind, "Chord", 5) || !strncmp(kind, "Pie", 3)) {
        /* half the ellipse, facing the side at x1 (as the radial points make it) */
        double t0 = x1 < x2 ? M_PI / 2 : -M_PI / 2;
        if (kind[0] == 'P') point((l + r - 1) / 2, (t + b - 1) / 2);
        if (arcs) {
            if (kind[0] == 'P') {
                sendArc(d, w, gc, l, t, r, b, (int)(t0 * 180 / M_PI * 64), 180 * 64);
                /* the two radii */
                point(x1 < x2 ? (l + r - 1) / 2 : (l + r - 1) / 2, t), sendLines(d, w, gc);
                point((l + r - 1) / 2, (t + b - 1) / 2), point((l + r - 1) / 2, b - 1), sendLines(d, w, gc);
            } else {
                sendArc(d, w, gc, l, t, r, b, (int)(t0 * 180 / M_PI * 64), 180 * 64);
                if (kind[0] == 'C') point((l + r - 1) / 2, t), point((l + r - 1) / 2, b - 1), sendLines(d, w, gc);
            }
        } else {
            addArc(l, t, r, b, t0, M_PI);
            if (kind[0] != 'A') points[npoints++] = points[0];
            sendLines(d, w, gc);
        }
    } else if (!strcmp(kind, "Triangles") || !strcmp(kind, "Dragon")) {
        int n = kind[0] == 'T' ? 3 : 5;
        for (int v = 0; v <= n; ++v) point(deviceX(c[v % n]), deviceY(c[n + v % n]));
        sendLines(d, w, gc);
    } else if (!strcmp(kind, "Cube")) {
        int fl = deviceX(c[0]), fr = deviceX(c[1]), bl = deviceX(c[2]), br = deviceX(c[3]);
        int ft = deviceY(c[4]), fb = deviceY(c[5]), bt = deviceY(c[6]), bb = deviceY(c[7]);
        point(fl, ft), point(fr - 1, ft), point(fr - 1, fb - 1), point(fl, fb - 1), point(fl, ft), sendLines(d, w, gc);
        point(bl, bt), point(br - 1, bt), point(br - 1, bb - 1), point(bl, bb - 1), point(bl, bt), sendLines(d, w, gc);
        point(fl, ft), point(bl, bt), sendLines(d, w, gc);
        point(fr, fb), point(br, bb), sendLines(d, w, gc);
        point(fr, ft), point(br, bt), sendLines(d, w, gc);
        point(fl, fb), point(bl, bb), sendLines(d, w, gc);
    }
}

static volatile sig_atomic_t stop;
static void onTerm(int sig) { (void)sig; stop = 1; }

static int figures(const char* kind, double fps) {
    const struct Trail trails[] = {{"Triangles", 6, 20, TRI}, {"Dragon", 10, 20, DRA}, {"Cube", 8, 2, CUBE}};
    struct Trail trail = {kind, 4, 30, TWO};
    for (unsigned i = 0; i < sizeof trails / sizeof trails[0]; ++i)
        if (!strcmp(kind, trails[i].name)) trail = trails[i];
    Display* d = XOpenDisplay(NULL);
    if (!d) return 1;
    int s = DefaultScreen(d);
    screenW = DisplayWidth(d, s);
    screenH = DisplayHeight(d, s);
    XSetWindowAttributes a = {.background_pixel = BlackPixel(d, s), .override_redirect = True};
    Window w = XCreateWindow(d, RootWindow(d, s), 0, 0, screenW, screenH, 0, CopyFromParent, InputOutput,
                             CopyFromParent, CWBackPixel | CWOverrideRedirect, &a);
    XMapRaised(d, w);
    GC gc = XCreateGC(d, w, 0, NULL);
    XSetLineAttributes(d, gc, (unsigned)deviceX(PEN), LineSolid, CapRound, JoinRound);
    XSync(d, False);
    signal(SIGTERM, onTerm);
    static short ring[30][MOST_COORDS];
    short pos[MOST_COORDS], vel[MOST_COORDS];
    srand(1);
    for (int i = 0; i < trail.coords; ++i) pos[i] = (short)(rand() % EXTENT + 1), vel[i] = trail.start[i];
    if (!strcmp(kind, "Cube")) {
        /* two squares of the same side, their edges moving in pairs */
        short side = 2500, p[] = {1000, 1000 + side, 5500, 5500 + side, 1200, 1200 + side, 6000, 6000 + side};
        memcpy(pos, p, sizeof p);
    }
    static const unsigned long colours[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0xE6E600, 0xE600E6};
    unsigned long colour = colours[0];
    long period = (long)(1e9 / fps);
    struct timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (int slot = 0; !stop; slot = (slot + 1) % trail.slots) {
        memcpy(ring[slot], pos, sizeof pos);
        XSetForeground(d, gc, colour);
        drawFigure(d, w, gc, kind, ring[slot]);
        XSetForeground(d, gc, 0);
        drawFigure(d, w, gc, kind, ring[(slot + 1) % trail.slots]);
        frameBytes += 2 * 12;  /* the two ChangeGC */
        ++frames;
        XFlush(d);
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
        }
        for (int i = 0; i < trail.coords; ++i) {
            pos[i] = (short)(pos[i] + vel[i]);
            int paired = !strcmp(kind, "Cube");
            if (pos[i] <= 0 || pos[i] >= EXTENT) {
                pos[i] = (short)(pos[i] <= 0 ? 1 : EXTENT - 1);
                vel[i] = (short)-vel[i];
                if (paired) vel[i ^ 1] = vel[i];
                colour = colours[(unsigned)rand() % 6];
            }
        }
        next.tv_nsec += period;
        while (next.tv_nsec >= 1000000000L) {
            next.tv_nsec -= 1000000000L;
            ++next.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, NULL);
    }
    fprintf(stderr, "request bytes a frame: %.0f\n", frames ? (double)frameBytes / frames : 0.0);
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 4 && !strcmp(argv[1], "figures")) return figures(argv[2], atof(argv[3]));
    if (argc != 3 || argv[1][0] != 'f') {
        fputs("usage: x11-measure-helper floor FPS | figures PATTERN FPS\n", stderr);
        return 2;
    }
    long period = (long)(1e9 / atof(argv[2]));
    Display* d = XOpenDisplay(NULL);
    if (!d || period <= 0) return 1;
    int s = DefaultScreen(d);
    XSetWindowAttributes a = {.background_pixel = BlackPixel(d, s), .override_redirect = True};
    Window w = XCreateWindow(d, RootWindow(d, s), 0, 0, DisplayWidth(d, s), DisplayHeight(d, s), 0,
                             CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect, &a);
    XMapRaised(d, w);
    GC gc = XCreateGC(d, w, 0, NULL);
    enum { TILE = 32 };
    static uint32_t pixels[TILE * TILE];
    XImage* tile = XCreateImage(d, DefaultVisual(d, s), DefaultDepth(d, s), ZPixmap, 0, (char*)pixels, TILE, TILE,
                                32, TILE * 4);
    if (!tile) return 1;
    XSync(d, False);
    struct timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (uint32_t frame = 0;; ++frame) {
        for (int i = 0; i < TILE * TILE; ++i) pixels[i] = frame * 0x010203u;
        XPutImage(d, w, gc, tile, 0, 0, (int)(frame * TILE % 1024), 0, TILE, TILE);
        XFlush(d);
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
        }
        next.tv_nsec += period;
        while (next.tv_nsec >= 1000000000L) {
            next.tv_nsec -= 1000000000L;
            ++next.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, NULL);
    }
}

#endif
