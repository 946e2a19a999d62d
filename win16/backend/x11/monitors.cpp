// The desktop's monitors and the full-screen window on them. The saver
// window is one window over the whole root, black: what no monitor shows
// stays black, and a monitor plugged in is covered at once. The layer's
// surface shows on its home monitor (the primary, where the layer maximises
// it), clipped to it, and each other monitor shows a mirror of it stretched to
// its own size (win16/gdi/mirror.h), put from memory of its own, so that
// nothing of the picture runs across a seam. The window stands at the root's
// origin, so its coordinates are the root's.
#include <X11/extensions/Xrandr.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstring>

#include "win16/backend/monitor_layout.h"
#include "win16/backend/x11/x11_backend.h"
#include "win16/backend/x11/x_errors.h"
#include "win16/gdi/surface.h"

namespace win16::backend {
namespace {

// The intersection with the root; empty when nothing of it is there.
ScreenRect OnRoot(ScreenRect r, int width, int height) {
    int x0 = std::max(0, r.x);
    int y0 = std::max(0, r.y);
    int x1 = std::min(width, r.x + r.width);
    int y1 = std::min(height, r.y + r.height);
    return ScreenRect{x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

}  // namespace

bool X11Backend::readMonitors() {
    std::vector<ScreenRect> found;
    if (haveMonitors_) {
        int count = 0;
        XRRMonitorInfo* info = XRRGetMonitors(display_, root_, True, &count);
        for (int i = 0; i < count; ++i) {
            ScreenRect r = OnRoot(ScreenRect{info[i].x, info[i].y, info[i].width, info[i].height}, rootWidth_,
                                  rootHeight_);
            if (r.width <= 0 || r.height <= 0) {
                continue;
            }
            // The primary first: a maximised window goes there.
            found.insert(info[i].primary ? found.begin() : found.end(), r);
        }
        if (info) {
            XRRFreeMonitors(info);
        }
    }
    if (found.empty()) {
        found.push_back(ScreenRect{0, 0, rootWidth_, rootHeight_});
    }
    auto same = [](const ScreenRect& a, const ScreenRect& b) {
        return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
    };
    bool changed = found.size() != monitors_.size() || !std::equal(found.begin(), found.end(), monitors_.begin(), same);
    monitors_ = std::move(found);
    return changed;
}

void X11Backend::surfaceOrigin(const TopLevel& top, int& x, int& y) const {
    // Other windows are where their surface is; a Screen window is the root.
    x = top.role == SurfaceRole::Screen ? top.picture.x - top.where.x : 0;
    y = top.role == SurfaceRole::Screen ? top.picture.y - top.where.y : 0;
}

PixelRect X11Backend::shownPart(const TopLevel& top) const {
    int width = top.surface ? top.surface->width() : 0;
    int height = top.surface ? top.surface->height() : 0;
    if (top.role != SurfaceRole::Screen) {
        return PixelRect{0, 0, std::min(width, top.where.width), std::min(height, top.where.height)};
    }
    int ox = 0;
    int oy = 0;
    surfaceOrigin(top, ox, oy);
    int x0 = std::max(0, top.home.x - top.where.x - ox);
    int y0 = std::max(0, top.home.y - top.where.y - oy);
    int x1 = std::min(width, top.home.x - top.where.x + top.home.width - ox);
    int y1 = std::min(height, top.home.y - top.where.y + top.home.height - oy);
    return PixelRect{x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

void X11Backend::dropMirrors(TopLevel& top) {
    for (MirrorView& view : top.mirrors) {
        view.mirror.reset();
        if (view.image) {
            if (view.shm) {
                XShmDetach(display_, view.shm.get());
                XSync(display_, False);
                shmdt(view.shm->shmaddr);
            }
            view.image->data = nullptr;
            XDestroyImage(view.image);
        }
    }
    top.mirrors.clear();
}

void X11Backend::layOutScreen(TopLevel& top) {
    // What showed the picture before and shows nothing now goes black: a
    // monitor unplugged leaves no stale picture where none shows any more.
    std::vector<PixelRect> before;
    for (const MirrorView& view : top.mirrors) {
        before.push_back(view.mirror->target());
    }
    const ScreenRect oldHome = top.home;
    const bool hadPicture = top.window && top.mapped && oldHome.width > 0;
    dropMirrors(top);
    if (top.role != SurfaceRole::Screen) {
        return;
    }
    MonitorLayout layout = LayOut(monitors_, top.picture);
    top.home = layout.home;
    auto same = [](const PixelRect& a, const ScreenRect& b) {
        return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
    };
    const bool homeMoved = !same(PixelRect{oldHome.x, oldHome.y, oldHome.width, oldHome.height}, top.home);
    if (hadPicture) {
        before.push_back(PixelRect{oldHome.x, oldHome.y, oldHome.width, oldHome.height});
        for (const PixelRect& r : before) {
            bool stillShown = same(r, top.home) && !homeMoved;
            for (const MirrorPlan& plan : layout.mirrors) {
                stillShown = stillShown || same(r, plan.target);
            }
            if (!stillShown) {
                XClearArea(display_, top.window, r.x, r.y, static_cast<unsigned>(r.width),
                           static_cast<unsigned>(r.height), False);
            }
        }
    }
    if (!top.surface || !top.mapped) {
        return;
    }
    if (hadPicture && homeMoved) {
        if (outlines_ && outlines_->holds(*top.surface)) {
            outlines_->stop();  // its figures lie where the picture was
        }
        const PixelRect all = shownPart(top);
        putRects(top, &all, 1);
    }
    for (const MirrorPlan& plan : layout.mirrors) {
        MirrorView view;
        const int width = plan.target.width;
        const int height = plan.target.height;
        unsigned char* pixels = nullptr;
        int stride = 0;
        if (haveShm_) {
            auto shm = std::make_unique<XShmSegmentInfo>();
            XImage* image = XShmCreateImage(display_, visual_, depth_, ZPixmap, nullptr, shm.get(), width, height);
            if (image) {
                shm->shmid =
                    shmget(IPC_PRIVATE, static_cast<std::size_t>(image->bytes_per_line) * height, IPC_CREAT | 0600);
                void* at = shm->shmid >= 0 ? shmat(shm->shmid, nullptr, 0) : reinterpret_cast<void*>(-1);
                bool attached = false;
                if (at != reinterpret_cast<void*>(-1)) {
                    shm->shmaddr = image->data = static_cast<char*>(at);
                    shm->readOnly = True;
                    TrapXErrors(display_);
                    attached = XShmAttach(display_, shm.get());
                    attached = !UntrapXErrors(display_) && attached;
                }
                if (shm->shmid >= 0) {
                    // Removed once both sides have detached, even after a crash.
                    shmctl(shm->shmid, IPC_RMID, nullptr);
                }
                if (attached) {
                    view.image = image;
                    view.shm = std::move(shm);
                    pixels = reinterpret_cast<unsigned char*>(image->data);
                    stride = image->bytes_per_line;
                } else {
                    if (at != reinterpret_cast<void*>(-1)) {
                        shmdt(at);
                    }
                    image->data = nullptr;
                    XDestroyImage(image);
                }
            }
        }
        const ScreenRect& from = plan.source;
        const ScreenRect& to = plan.target;
        view.mirror = std::make_unique<Mirror>(PixelRect{from.x, from.y, from.width, from.height},
                                               PixelRect{to.x, to.y, to.width, to.height},
                                               pixels, stride);
        if (!view.image) {
            // Plain XPutImage from the mirror's own memory.
            cairo_surface_t* own = view.mirror->image();
            view.image = XCreateImage(display_, visual_, depth_, ZPixmap, 0,
                                      reinterpret_cast<char*>(cairo_image_surface_get_data(own)), width, height, 32,
                                      cairo_image_surface_get_stride(own));
        }
        if (!view.image) {
            continue;
        }
        view.mirror->refresh(*top.surface);
        top.mirrors.push_back(std::move(view));
        putMirror(top, top.mirrors.back(), top.mirrors.back().mirror->changed());
    }
    drawOutlinesOnServer(top);
    XFlush(display_);
}

bool X11Backend::serverWillDraw(const TopLevel& top) const {
    return outlines_ && top.role == SurfaceRole::Screen && top.surface && !top.surface->hasPixels() &&
           !top.pictureHandedBack && LayOut(monitors_, top.picture).mirrors.empty();
}

void X11Backend::drawOutlinesOnServer(TopLevel& top) {
    // The mirrors stretch the surface's own pixels: with any, the outlines
    // must be there, and the stroker draws them.
    if (!outlines_ || !top.surface || !top.mapped || !top.mirrors.empty()) {
        stopServerOutlines(top);
        return;
    }
    int ox = 0;
    int oy = 0;
    surfaceOrigin(top, ox, oy);
    const PixelRect shown = shownPart(top);
    const XRectangle clip{static_cast<short>(shown.x + ox), static_cast<short>(shown.y + oy),
                          static_cast<unsigned short>(shown.width), static_cast<unsigned short>(shown.height)};
    // A surface with pixels of its own keeps them: the stroker draws there.
    outlines_->drawOn(*top.surface, top.window, ox, oy, clip);
}

void X11Backend::stopServerOutlines(const TopLevel& top) {
    if (outlines_ && outlines_->window() == top.window) {
        outlines_->stop();
    }
}

void X11Backend::presentMirrors(TopLevel& top, const std::vector<PixelRect>& rects,
                                const std::vector<PixelSpan>& spans) {
    for (MirrorView& view : top.mirrors) {
        view.mirror->update(*top.surface, rects, spans);
        // The dirty tiles come in bands, rows of runs; the runs after them do not.
        putMirror(top, view, view.mirror->changed(), spans.empty());
    }
}

void X11Backend::putMirror(TopLevel& top, MirrorView& view, const std::vector<PixelRect>& rects, bool banded) {
    if (rects.empty() || !top.window) {
        return;
    }
    const PixelRect& at = view.mirror->target();
    clipRects_.clear();
    int bx0 = at.width, by0 = at.height, bx1 = 0, by1 = 0;
    for (const PixelRect& r : rects) {
        clipRects_.push_back(XRectangle{static_cast<short>(r.x), static_cast<short>(r.y),
                                        static_cast<unsigned short>(r.width), static_cast<unsigned short>(r.height)});
        bx0 = std::min(bx0, r.x);
        by0 = std::min(by0, r.y);
        bx1 = std::max(bx1, r.x + r.width);
        by1 = std::max(by1, r.y + r.height);
    }
    if (view.shm) {
        XSetClipRectangles(display_, gc_, at.x, at.y, clipRects_.data(), static_cast<int>(clipRects_.size()),
                           banded ? YXBanded : Unsorted);
        XShmPutImage(display_, top.window, gc_, view.image, bx0, by0, at.x + bx0, at.y + by0, bx1 - bx0, by1 - by0,
                     False);
        XSetClipMask(display_, gc_, None);
    } else {
        for (const XRectangle& r : clipRects_) {
            XPutImage(display_, top.window, gc_, view.image, r.x, r.y, at.x + r.x, at.y + r.y, r.width, r.height);
        }
    }
    XFlush(display_);
}

void X11Backend::exposeScreen(TopLevel& top, const PixelRect& area) {
    int ox = 0;
    int oy = 0;
    surfaceOrigin(top, ox, oy);
    if (outlines_ && top.surface && outlines_->holds(*top.surface)) {
        // The picture is the server's own: drawn again there.
        outlines_->redraw(XRectangle{static_cast<short>(area.x), static_cast<short>(area.y),
                                     static_cast<unsigned short>(area.width), static_cast<unsigned short>(area.height)});
        XFlush(display_);
    } else {
        PixelRect own{area.x - ox, area.y - oy, area.width, area.height};
        putRects(top, &own, 1);
    }
    for (MirrorView& view : top.mirrors) {
        const PixelRect& at = view.mirror->target();
        int x0 = std::max(area.x, at.x) - at.x;
        int y0 = std::max(area.y, at.y) - at.y;
        int x1 = std::min(area.x + area.width, at.x + at.width) - at.x;
        int y1 = std::min(area.y + area.height, at.y + at.height) - at.y;
        if (x0 < x1 && y0 < y1) {
            putMirror(top, view, {PixelRect{x0, y0, x1 - x0, y1 - y0}});
        }
    }
}

}  // namespace win16::backend
