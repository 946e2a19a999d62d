/* Helpers of bench/x11-measure, compiled by it into a folder of its own.
 *
 * Built with -DCOUNTER_SHIM -shared -fPIC it is a preload library that
 * counts, in the shared file of measure-counters.h, the calls of the client
 * it is loaded into:
 *   [0] frames of velvet-shadow and of the floor client: flushes (XFlush)
 *       that send an image put (XShmPutImage, XPutImage) or a rectangle fill
 *       (XFillRectangles), as a present does; a flush with nothing drawn
 *       since the last one is no frame;
 *   [1] XDrawLines: a frame of qix (one figure, hollow);
 *   [2] select: qix's sleeps (two a frame).
 *
 * Built plainly it is the floor client: `floor FPS` maps a full-screen
 * window and, woken FPS times a second on an absolute clock, puts one
 * 32x32 tile into it, the least a saver drawing at that rate can do. */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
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
    count(1);
    return next(d, w, gc, points, n, mode);
}

int select(int n, fd_set* r, fd_set* w, fd_set* e, struct timeval* t) {
    static __typeof__(&select) next;
    if (!next) next = NEXT(select);
    count(2);
    return next(n, r, w, e, t);
}

#else

int main(int argc, char** argv) {
    if (argc != 3 || argv[1][0] != 'f') {
        fputs("usage: x11-measure-helper floor FPS\n", stderr);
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
