#include "win16/backend/x11/server_outlines.h"

#include <X11/Xutil.h>

#include <algorithm>

#include "win16/gdi/stroke.h"

namespace win16::backend {
namespace {

bool SameRect(const XRectangle& a, const XRectangle& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

XRectangle Intersect(const XRectangle& a, const XRectangle& b) {
    const int x0 = std::max(a.x, b.x);
    const int y0 = std::max(a.y, b.y);
    const int x1 = std::min(a.x + a.width, b.x + b.width);
    const int y1 = std::min(a.y + a.height, b.y + b.height);
    return XRectangle{static_cast<short>(x0), static_cast<short>(y0), static_cast<unsigned short>(std::max(x1 - x0, 0)),
                      static_cast<unsigned short>(std::max(y1 - y0, 0))};
}

}  // namespace

bool ServerOutlines::Usable(Display* display, Window root, const Visual* visual, int depth) {
    if (depth != 24 || visual->c_class != TrueColor || visual->red_mask != 0xFF0000 ||
        visual->green_mask != 0xFF00 || visual->blue_mask != 0xFF) {
        return false;
    }
    // The server must light the stroker's pixels: a few figures of the
    // patterns' kinds (slopes, a sharp join, pens odd and even, a dot) drawn
    // both ways and compared.
    constexpr int SIZE = 48;
    struct Probe {
        int width;
        int count;
        XPoint points[4];
    };
    static constexpr Probe PROBES[] = {
        {4, 2, {{3, 5}, {44, 19}}},
        {8, 3, {{6, 40}, {40, 30}, {10, 12}}},
        {5, 4, {{24, 2}, {24, 20}, {30, 45}, {24, 2}}},
        {2, 2, {{12, 30}, {12, 30}}},
        {1, 2, {{2, 46}, {46, 2}}},
    };
    const Pixmap pixmap = XCreatePixmap(display, root, SIZE, SIZE, 24);
    const GC gc = XCreateGC(display, pixmap, 0, nullptr);
    XSetForeground(display, gc, 0);
    XFillRectangle(display, pixmap, gc, 0, 0, SIZE, SIZE);
    XSetForeground(display, gc, 0xFFFFFF);
    Surface surface(SIZE, SIZE);
    for (const Probe& probe : PROBES) {
        XSetLineAttributes(display, gc, static_cast<unsigned>(probe.width), LineSolid, CapRound, JoinRound);
        XPoint points[4];
        std::copy(probe.points, probe.points + probe.count, points);
        XDrawLines(display, pixmap, gc, points, probe.count, CoordModeOrigin);
        gdi::Stroker stroker(surface, PixelRect{0, 0, SIZE, SIZE}, 0xFFFFFF, probe.width / 2.0);
        gdi::StrokePoint at[4];
        for (int i = 0; i < probe.count; ++i) {
            at[i] = {probe.points[i].x + 0.5, probe.points[i].y + 0.5};
        }
        stroker.polyline(at, probe.count);
    }
    XImage* image = XGetImage(display, pixmap, 0, 0, SIZE, SIZE, AllPlanes, ZPixmap);
    XFreeGC(display, gc);
    XFreePixmap(display, pixmap);
    if (image == nullptr) {
        return false;
    }
    int stride = 0;
    const std::uint32_t* pixels = surface.pixels(stride);
    bool same = true;
    for (int y = 0; y < SIZE && same; ++y) {
        for (int x = 0; x < SIZE && same; ++x) {
            same = (XGetPixel(image, x, y) & 0xFFFFFF) == (pixels[y * stride + x] & 0xFFFFFF);
        }
    }
    XDestroyImage(image);
    return same;
}

ServerOutlines::~ServerOutlines() {
    stop();
}

void ServerOutlines::drawOn(Surface& surface, Window window, int ox, int oy, const XRectangle& clip) {
    stop();
    gc_ = XCreateGC(display_, window, 0, nullptr);
    surface_ = &surface;
    window_ = window;
    ox_ = ox;
    oy_ = oy;
    shown_ = clip;
    surface.setOutlineDriver(this);
}

void ServerOutlines::stop() {
    // A surface tells its driver when it goes: the one still drawn for lives.
    if (surface_ && surface_->outlineDriver() == this) {
        surface_->setOutlineDriver(nullptr);
    }
    surface_ = nullptr;
    window_ = 0;
    if (gc_) {
        XFreeGC(display_, gc_);
        gc_ = nullptr;
    }
    clipSet_ = false;
    width_ = -1;
    pixel_ = ~0ul;
    figures_.clear();
    listTrue_ = true;
}

void ServerOutlines::surfaceGone(const Surface& surface) {
    if (&surface == surface_) {
        surface_ = nullptr;
        stop();
    }
}

bool ServerOutlines::takeDrawn() {
    const bool drawn = drawn_;
    drawn_ = false;
    return drawn;
}

bool ServerOutlines::keepsOutlines() const {
    return listTrue_ && std::any_of(figures_.begin(), figures_.end(),
                                    [](const Figure& figure) { return !figure.points.empty(); });
}

void ServerOutlines::pixelsPut(const XRectangle* rects, std::size_t count, int ox, int oy, bool black) {
    if (!window_ || figures_.empty() || count == 0) {
        return;  // on the surface's pixels alone: what an Expose puts first
    }

    // In its place among the outlines: the surface's pixels there are this
    // put's until the next put that reaches them, which comes later in the list.
    Figure put;
    put.puts.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        XRectangle at = rects[i];
        at.x = static_cast<short>(at.x + ox);
        at.y = static_cast<short>(at.y + oy);
        put.puts.push_back(at);
    }
    put.width = 0;
    put.pixel = 0;
    put.black = black;
    keep(std::move(put));
}

void ServerOutlines::redraw(const XRectangle& area, const std::function<void(const XRectangle&)>& putBack) {
    if (!window_ || !listTrue_) {
        return;
    }
    for (const Figure& figure : figures_) {
        if (figure.black) {
            // Black pixels put: as a black fill, whatever the surface's pixels are now.
            for (const XRectangle& r : figure.puts) {
                const XRectangle both = Intersect(r, area);
                if (both.width > 0 && both.height > 0) {
                    Figure fill;
                    fill.clip = both;
                    fill.width = width_ < 0 ? 1 : width_;
                    fill.pixel = 0;
                    draw(fill, both);
                }
            }
            continue;
        }
        if (!figure.puts.empty()) {
            for (const XRectangle& r : figure.puts) {
                const XRectangle both = Intersect(r, area);
                if (both.width > 0 && both.height > 0) {
                    putBack(both);
                }
            }
            continue;
        }
        const XRectangle clip = Intersect(figure.clip, area);
        if (clip.width > 0 && clip.height > 0) {
            draw(figure, clip);
        }
    }
}

void ServerOutlines::draw(const Figure& figure, const XRectangle& clip) {
    if (!clipSet_ || !SameRect(clip, clip_)) {
        XRectangle r = clip;
        XSetClipRectangles(display_, gc_, 0, 0, &r, 1, Unsorted);
        clip_ = clip;
        clipSet_ = true;
    }
    if (figure.width != width_) {
        XSetLineAttributes(display_, gc_, static_cast<unsigned>(std::max(figure.width, 1)), LineSolid, CapRound,
                           JoinRound);
        width_ = figure.width;
    }
    if (figure.pixel != pixel_) {
        XSetForeground(display_, gc_, figure.pixel);
        pixel_ = figure.pixel;
    }
    if (figure.points.empty()) {
        XFillRectangle(display_, window_, gc_, figure.clip.x, figure.clip.y, figure.clip.width, figure.clip.height);
    } else {
        XDrawLines(display_, window_, gc_, const_cast<XPoint*>(figure.points.data()),
                   static_cast<int>(figure.points.size()), CoordModeOrigin);
    }
    drawn_ = true;
}

void ServerOutlines::keep(Figure&& figure) {
    if (!listTrue_) {
        return;
    }
    if (figure.pixel == 0 && !figure.points.empty()) {
        // An erase: the figure it erases shows no more.
        for (auto it = figures_.begin(); it != figures_.end(); ++it) {
            if (it->pixel != 0 && it->width == figure.width && SameRect(it->clip, figure.clip) &&
                it->points.size() == figure.points.size() &&
                std::equal(it->points.begin(), it->points.end(), figure.points.begin(),
                           [](const XPoint& a, const XPoint& b) { return a.x == b.x && a.y == b.y; })) {
                figures_.erase(it);
                break;
            }
        }
    }
    figures_.push_back(std::move(figure));
    // A put first in the list puts what an Expose puts before the list; an
    // erase behind nothing but black fills and erases paints black on black.
    while (!figures_.empty() && !figures_.front().puts.empty()) {
        figures_.pop_front();
    }
    for (auto it = figures_.begin(); it != figures_.end() && it->pixel == 0 && (it->puts.empty() || it->black);) {
        it = it->points.empty() ? std::next(it) : figures_.erase(it);
    }
    if (figures_.size() > MOST_FIGURES) {
        figures_.clear();
        listTrue_ = false;
    }
}

bool ServerOutlines::polyline(const Surface& surface, const PixelRect& clip, const int* xy, int count, int width,
                              std::uint32_t rgb) {
    if (&surface != surface_ || !window_ || count < 1) {
        return false;
    }
    // Points beyond what a request can carry stay with the stroker.
    constexpr int FAR = 30000;
    Figure figure;
    figure.points.reserve(static_cast<std::size_t>(std::max(count, 2)));
    for (int i = 0; i < count; ++i) {
        const int x = xy[2 * i] + ox_;
        const int y = xy[2 * i + 1] + oy_;
        if (x < -FAR || x > FAR || y < -FAR || y > FAR) {
            return false;
        }
        figure.points.push_back(XPoint{static_cast<short>(x), static_cast<short>(y)});
    }
    if (count == 1) {
        figure.points.push_back(figure.points[0]);
    }
    // The figure's clip on the window, within where the surface shows.
    const XRectangle own{static_cast<short>(clip.x + ox_), static_cast<short>(clip.y + oy_),
                         static_cast<unsigned short>(clip.width), static_cast<unsigned short>(clip.height)};
    figure.clip = Intersect(own, shown_);
    short x0 = figure.points[0].x, y0 = figure.points[0].y, x1 = x0, y1 = y0;
    for (const XPoint& p : figure.points) {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    const int reach = width / 2 + 1;
    figure.box = Intersect(figure.clip, XRectangle{static_cast<short>(x0 - reach), static_cast<short>(y0 - reach),
                                                   static_cast<unsigned short>(x1 - x0 + 2 * reach + 1),
                                                   static_cast<unsigned short>(y1 - y0 + 2 * reach + 1)});
    figure.width = width;
    // COLORREF 0x00BBGGRR as the visual's 0x00RRGGBB.
    figure.pixel = ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
    draw(figure, figure.clip);
    keep(std::move(figure));
    return true;
}

bool ServerOutlines::fillRect(const Surface& surface, const PixelRect& rect, std::uint32_t rgb) {
    if (&surface != surface_ || !window_) {
        return false;
    }
    const XRectangle own{static_cast<short>(rect.x + ox_), static_cast<short>(rect.y + oy_),
                         static_cast<unsigned short>(rect.width), static_cast<unsigned short>(rect.height)};
    const XRectangle clip = Intersect(own, shown_);
    if (clip.width == 0 || clip.height == 0) {
        return true;
    }
    Figure fill;
    fill.clip = clip;
    fill.box = clip;
    fill.width = width_ < 0 ? 1 : width_;
    fill.pixel = ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
    draw(fill, clip);
    // The surface's pixels have the fill as well: in the list it stands as
    // their put, and one over all that shows leaves nothing before it.
    if (SameRect(clip, shown_)) {
        figures_.clear();
        listTrue_ = true;
        return true;
    }
    pixelsPut(&clip, 1, 0, 0, fill.pixel == 0);
    return true;
}

}  // namespace win16::backend
