/*
 * Draws a surface's polylines and filled rectangles straight onto its X window while the surface
 * has no pixels of its own. drawOn() attaches to one surface at a time; from then on each accepted
 * figure is drawn at once and kept, in window coordinates, so that redraw() can paint a damaged
 * area again. When the surface needs real pixels, handBack() detaches and replays the kept figures
 * into them in the same order. A false return from a drawing call leaves that figure to the
 * caller.
 */
#include "win16/backend/x11/server_outlines.h"

#include <algorithm>
#include <utility>

#include "win16/gdi/objects.h"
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

// The colour conversion in polyline() and fillRect() has these masks built in, so any other visual
// would show wrong colours.
bool ServerOutlines::Usable(const Visual* visual, int depth) {
    return depth == 24 && visual->c_class == TrueColor && visual->red_mask == 0xFF0000 &&
           visual->green_mask == 0xFF00 && visual->blue_mask == 0xFF;
}

ServerOutlines::~ServerOutlines() {
    drop();
}

// True means the server draws this surface, false that its pixels must. Kept figures have the old
// offset and clip baked in, so a changed placement cannot be carried over and ends server drawing.
bool ServerOutlines::drawOn(Surface& surface, Window window, int ox, int oy, const XRectangle& clip) {
    if (holds(surface)) {
        if (window == window_ && ox == ox_ && oy == oy_ && SameRect(clip, shown_)) {
            return true;  // placed anew as it was: the picture stays
        }
        stop();  // the figures' places on the window change: the pixels take them
        return false;
    }
    drop();  // a surface it drew for before is replaced: its picture goes with it
    if (surface.hasPixels() || surface.outlineDriver() != nullptr) {
        return false;
    }
    gc_ = XCreateGC(display_, window, 0, nullptr);
    surface_ = &surface;
    window_ = window;
    ox_ = ox;
    oy_ = oy;
    shown_ = clip;
    surface.setOutlineDriver(this);
    return true;
}

void ServerOutlines::stop() {
    if (surface_ && window_) {
        // Its image, made now, draws the picture in (handBack).
        surface_->image();
    }
    drop();
}

// Can be called repeatedly and in any state. The clip flag, width -1 and pixel ~0 match no real
// figure, so the first draw() with the next GC sets everything it needs.
void ServerOutlines::drop() {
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
}

void ServerOutlines::surfaceGone(const Surface& surface) {
    if (&surface == surface_) {
        // Cleared first so that drop() makes no call into a surface that is going away.
        surface_ = nullptr;
        drop();
    }
}

void ServerOutlines::handBack(Surface& surface) {
    if (&surface != surface_) {
        return;
    }
    // Into black pixels, the figures as the server drew them; all of it
    // goes up once, so that the screen is the pixels even where a server's
    // wide lines differ from the stroker's.
    std::deque<Figure> figures = std::move(figures_);
    const int ox = ox_;
    const int oy = oy_;
    // drop() empties figures_, which is why the list was moved out before it. The surface is also
    // detached by the time the replay paints into it.
    drop();
    if (pixelsFor_) {
        pixelsFor_(surface);
    }
    for (const Figure& figure : figures) {
        // Back from window to surface coordinates: with ox = 100, a clip at x = 130 lies at 30 in
        // the surface.
        const PixelRect clip{figure.clip.x - ox, figure.clip.y - oy, figure.clip.width, figure.clip.height};
        if (figure.points.empty()) {
            gdi::FillBox(surface, clip, clip, figure.rgb);
            continue;
        }
        gdi::Stroker stroker(surface, clip, figure.rgb, figure.width / 2.0);
        std::vector<gdi::StrokePoint> at;
        at.reserve(figure.points.size());
        for (const XPoint& p : figure.points) {
            // The half puts each point at the centre of its pixel: window x 110 with ox = 100
            // becomes 10.5.
            at.push_back({p.x - ox + 0.5, p.y - oy + 0.5});
        }
        stroker.polyline(at.data(), static_cast<int>(at.size()));
    }
    surface.markAll();
}

// Reading the flag also clears it, so each answer covers only the time since the previous call.
bool ServerOutlines::takeDrawn() {
    const bool drawn = drawn_;
    drawn_ = false;
    return drawn;
}

// Blackens the exposed part, then repeats the figures oldest first, since later ones may lie over
// earlier ones. Each is cut to the area, leaving the rest of the window untouched.
void ServerOutlines::redraw(const XRectangle& area) {
    if (!window_) {
        return;
    }
    const XRectangle shown = Intersect(area, shown_);
    if (shown.width == 0 || shown.height == 0) {
        return;
    }
    Figure black;
    black.clip = shown;
    black.width = width_ < 0 ? 1 : width_;
    draw(black, shown);
    for (const Figure& figure : figures_) {
        const XRectangle clip = Intersect(figure.clip, shown);
        if (clip.width > 0 && clip.height > 0) {
            draw(figure, clip);
        }
    }
}

// A figure without points is a fill of its clip. The GC's clip, width and colour are remembered,
// so a request goes out only when one changes; code that alters gc_ elsewhere must update these
// fields too.
void ServerOutlines::draw(const Figure& figure, const XRectangle& clip) {
    if (!clipSet_ || !SameRect(clip, clip_)) {
        XRectangle r = clip;
        XSetClipRectangles(display_, gc_, 0, 0, &r, 1, Unsorted);
        clip_ = clip;
        clipSet_ = true;
    }
    if (!figure.points.empty() && figure.width != width_) {
        XSetLineAttributes(display_, gc_, static_cast<unsigned>(std::max(figure.width, 1)), LineSolid, CapRound,
                           JoinRound);
        width_ = figure.width;
    }
    if (figure.pixel != pixel_) {
        XSetForeground(display_, gc_, figure.pixel);
        pixel_ = figure.pixel;
    }
    if (figure.points.empty()) {
        XFillRectangle(display_, window_, gc_, clip.x, clip.y, clip.width, clip.height);
    } else {
        XDrawLines(display_, window_, gc_, const_cast<XPoint*>(figure.points.data()),
                   static_cast<int>(figure.points.size()), CoordModeOrigin);
    }
    drawn_ = true;
}

// Keeps the list short when outlines are drawn and then erased in black. With red A and red B
// kept, erasing A leaves red B, black A; the black stays because it may cut through B. Erasing B
// then leaves only black at the head, and the list empties.
void ServerOutlines::keep(Figure&& figure) {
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
    // Black at the head of the list paints black on black.
    while (!figures_.empty() && figures_.front().pixel == 0) {
        figures_.pop_front();
    }
    // The newest figure is already in the list, so it reaches the pixels with the others.
    if (figures_.size() > MOST_FIGURES) {
        stop();
    }
}

bool ServerOutlines::polyline(const Surface& surface, const PixelRect& clip, const int* xy, int count, int width,
                              std::uint32_t rgb) {
    if (!holds(surface) || count < 1) {
        return false;
    }
    // Points beyond what a request can carry stay with the stroker.
    constexpr int FAR = 30000;
    Figure figure;
    figure.points.reserve(static_cast<std::size_t>(std::max(count, 2)));
    for (int i = 0; i < count; ++i) {
        const int x = xy[2 * i] + ox_;
        const int y = xy[2 * i + 1] + oy_;
        // Checked for every point before anything is drawn, so a refused polyline leaves no
        // partial trace. The limit also keeps the casts to short from wrapping.
        if (x < -FAR || x > FAR || y < -FAR || y > FAR) {
            return false;
        }
        figure.points.push_back(XPoint{static_cast<short>(x), static_cast<short>(y)});
    }
    if (count == 1) {
        // A single point becomes a zero-length line, which the round caps turn into a dot.
        figure.points.push_back(figure.points[0]);
    }
    // The figure's clip on the window, within where the surface shows.
    const XRectangle own{static_cast<short>(clip.x + ox_), static_cast<short>(clip.y + oy_),
                         static_cast<unsigned short>(clip.width), static_cast<unsigned short>(clip.height)};
    figure.clip = Intersect(own, shown_);
    figure.width = width;
    // For example 0x00112233 becomes 0x332211: the outer bytes swap and the middle one stays.
    figure.rgb = rgb;
    // COLORREF 0x00BBGGRR as the visual's 0x00RRGGBB.
    figure.pixel = ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
    if (figure.clip.width == 0 || figure.clip.height == 0) {
        return true;  // nothing shows
    }
    // Drawing comes first: keep() takes the figure over and may call stop(), which frees the GC.
    draw(figure, figure.clip);
    keep(std::move(figure));
    return true;
}

bool ServerOutlines::fillRect(const Surface& surface, const PixelRect& rect, std::uint32_t rgb) {
    if (!holds(surface)) {
        return false;
    }
    const XRectangle own{static_cast<short>(rect.x + ox_), static_cast<short>(rect.y + oy_),
                         static_cast<unsigned short>(rect.width), static_cast<unsigned short>(rect.height)};
    Figure fill;
    fill.clip = Intersect(own, shown_);
    fill.rgb = rgb;
    fill.pixel = ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
    if (fill.clip.width == 0 || fill.clip.height == 0) {
        return true;
    }
    draw(fill, fill.clip);
    // A fill over the whole shown area hides all earlier figures. If it is black, keep() discards
    // it too and the list ends up empty.
    if (SameRect(fill.clip, shown_)) {
        figures_.clear();  // nothing before it shows
    }
    keep(std::move(fill));
    return true;
}

}  // namespace win16::backend
