#include "win16/backend/x11/server_outlines.h"

#include <algorithm>

namespace win16::backend {

bool ServerOutlines::Usable(const Visual* visual, int depth) {
    return depth == 24 && visual->c_class == TrueColor && visual->red_mask == 0xFF0000 &&
           visual->green_mask == 0xFF00 && visual->blue_mask == 0xFF;
}

ServerOutlines::~ServerOutlines() {
    stop();
}

void ServerOutlines::drawOn(Surface& surface, Window window, int width, int height, int ox, int oy,
                            const XRectangle& clip) {
    if (surface_ != &surface) {
        stop();
    }
    dropKept();
    windowWidth_ = width;
    windowHeight_ = height;
    if (!gc_ || window_ != window) {
        if (gc_) {
            XFreeGC(display_, gc_);
        }
        gc_ = XCreateGC(display_, window, 0, nullptr);
        width_ = -1;
        pixel_ = ~0ul;
    }
    shown_ = clip;
    clip_ = PixelRect{-1, -1, 0, 0};
    surface_ = &surface;
    window_ = window;
    ox_ = ox;
    oy_ = oy;
    surface.setOutlineDriver(this);
}

void ServerOutlines::stop() {
    // A surface tells its driver when it goes: the one still drawn for lives.
    if (surface_ && surface_->outlineDriver() == this) {
        surface_->setOutlineDriver(nullptr);
    }
    surface_ = nullptr;
    window_ = 0;
    dropKept();
    if (gc_) {
        XFreeGC(display_, gc_);
        gc_ = nullptr;
    }
    if (copyGc_) {
        XFreeGC(display_, copyGc_);
        copyGc_ = nullptr;
    }
}

void ServerOutlines::dropKept() {
    if (kept_) {
        XFreePixmap(display_, kept_);
        kept_ = 0;
    }
}

void ServerOutlines::restore(int x, int y, int width, int height) {
    if (kept_ && copyGc_) {
        XCopyArea(display_, kept_, window_, copyGc_, x, y, static_cast<unsigned>(width),
                  static_cast<unsigned>(height), x, y);
    }
}

void ServerOutlines::surfaceGone(const Surface& surface) {
    if (&surface == surface_) {
        surface_ = nullptr;
        window_ = 0;
    }
}

bool ServerOutlines::takeDrawn() {
    const bool drawn = drawn_;
    drawn_ = false;
    return drawn;
}

bool ServerOutlines::polyline(const Surface& surface, const PixelRect& clip, const int* xy, int count, int width,
                              std::uint32_t rgb) {
    if (&surface != surface_ || !window_ || count < 1) {
        return false;
    }
    // Points beyond what a request can carry stay with the stroker.
    constexpr int FAR = 30000;
    points_.clear();
    for (int i = 0; i < count; ++i) {
        const int x = xy[2 * i] + ox_;
        const int y = xy[2 * i + 1] + oy_;
        if (x < -FAR || x > FAR || y < -FAR || y > FAR) {
            return false;
        }
        points_.push_back(XPoint{static_cast<short>(x), static_cast<short>(y)});
    }
    if (count == 1) {
        points_.push_back(points_[0]);
    }
    if (clip.x != clip_.x || clip.y != clip_.y || clip.width != clip_.width || clip.height != clip_.height) {
        // The figure's clip on the window, within where the surface shows.
        const int x0 = std::max(clip.x + ox_, static_cast<int>(shown_.x));
        const int y0 = std::max(clip.y + oy_, static_cast<int>(shown_.y));
        const int x1 = std::min(clip.x + clip.width + ox_, shown_.x + static_cast<int>(shown_.width));
        const int y1 = std::min(clip.y + clip.height + oy_, shown_.y + static_cast<int>(shown_.height));
        XRectangle r{static_cast<short>(x0), static_cast<short>(y0), static_cast<unsigned short>(std::max(x1 - x0, 0)),
                     static_cast<unsigned short>(std::max(y1 - y0, 0))};
        XSetClipRectangles(display_, gc_, 0, 0, &r, 1, Unsorted);
        clip_ = clip;
    }
    if (width != width_) {
        XSetLineAttributes(display_, gc_, static_cast<unsigned>(std::max(width, 1)), LineSolid, CapRound, JoinRound);
        width_ = width;
    }
    // COLORREF 0x00BBGGRR as the visual's 0x00RRGGBB.
    const unsigned long pixel = ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
    if (pixel != pixel_) {
        XSetForeground(display_, gc_, pixel);
        pixel_ = pixel;
    }
    if (!kept_) {
        // The picture until now is the window's: the surface's puts.
        if (!copyGc_) {
            XGCValues values{};
            values.graphics_exposures = False;
            copyGc_ = XCreateGC(display_, window_, GCGraphicsExposures, &values);
        }
        kept_ = XCreatePixmap(display_, window_, static_cast<unsigned>(std::max(windowWidth_, 1)),
                              static_cast<unsigned>(std::max(windowHeight_, 1)), 24);
        XCopyArea(display_, window_, kept_, copyGc_, 0, 0, static_cast<unsigned>(std::max(windowWidth_, 1)),
                  static_cast<unsigned>(std::max(windowHeight_, 1)), 0, 0);
    }
    XDrawLines(display_, window_, gc_, points_.data(), static_cast<int>(points_.size()), CoordModeOrigin);
    XDrawLines(display_, kept_, gc_, points_.data(), static_cast<int>(points_.size()), CoordModeOrigin);
    drawn_ = true;
    return true;
}

}  // namespace win16::backend
