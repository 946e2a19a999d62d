// Putting the layer's pixels in its X windows. The surface draws straight
// into an XShm image where the server shares memory with us, and XPutImage
// carries the pixels otherwise; either way one put request a frame, clipped to
// the dirty rectangles. Runs of outlines go up first as filled rectangles;
// Expose puts the exposed part again.
#include <X11/Xutil.h>
#include <cairo.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstring>

#include "win16/backend/x11/x11_backend.h"
#include "win16/backend/x11/x_errors.h"
#include "win16/gdi/surface.h"

namespace win16::backend {
bool X11Backend::ensureShmImage(TopLevel& top) {
    if (serverWillDraw(top) || (outlines_ && outlines_->holds(*top.surface))) {
        return false;  // no pixels: the server keeps the picture
    }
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

void X11Backend::putRects(TopLevel& top, const PixelRect* rects, std::size_t count) {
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
    if (outlines_ && outlines_->holds(surface)) {
        // Marked without pixels (a fresh surface): the server's picture there again.
        if (!rects.empty()) {
            int x0 = rects[0].x, y0 = rects[0].y, x1 = x0, y1 = y0;
            for (const PixelRect& r : rects) {
                x0 = std::min(x0, r.x);
                y0 = std::min(y0, r.y);
                x1 = std::max(x1, r.x + r.width);
                y1 = std::max(y1, r.y + r.height);
            }
            int ox = 0;
            int oy = 0;
            surfaceOrigin(*top, ox, oy);
            outlines_->redraw(XRectangle{static_cast<short>(x0 + ox), static_cast<short>(y0 + oy),
                                         static_cast<unsigned short>(x1 - x0), static_cast<unsigned short>(y1 - y0)});
        }
        if (outlines_->takeDrawn()) {
            XFlush(display_);
        }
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
    top->pictureHandedBack = false;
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
