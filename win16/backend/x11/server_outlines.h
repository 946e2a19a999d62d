// The saver window's straight outlines drawn by the X server: wide lines
// (CapRound, JoinRound) on the window itself, the same pixels as the
// layer's stroker lights wherever the server follows the protocol, and a
// figure and its erase always drawn the same way. The surface's own pixels
// lack these outlines (its fills it has too), so the driver keeps, in order,
// the figures that may still show and the puts of the surface's pixels
// between them; an Expose puts the surface's pixels and then plays the list
// again over the exposed area. A figure goes from the list when its erase in
// black comes (the erase covers exactly its pixels); an erase once nothing
// but black puts and erases lie before it, a put once nothing does (both then
// lie on what an Expose puts first); a fill over all the window shows empties
// it. Exact while the outlines lie on black, as the patterns' do. A trail of
// N figures keeps about 2N; past MOST_FIGURES the list is let go, and an
// Expose shows the surface's pixels alone, which leaves no ghost either.
// With mirrors on other monitors (stretched from the surface's pixels) the
// driver stays off.
#pragma once
#include <X11/Xlib.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "win16/gdi/surface.h"

namespace win16::backend {

class ServerOutlines : public OutlineDriver {
public:
    // Whether the server can take the outlines: the visual's pixels are
    // 0x00RRGGBB, and a few wide lines drawn by the server and by the
    // stroker light the same pixels (a server with a wide-line code of its
    // own keeps the stroker; one round trip at start).
    static bool Usable(Display* display, Window root, const Visual* visual, int depth);

    explicit ServerOutlines(Display* display) : display_(display) {}
    ~ServerOutlines() override;
    ServerOutlines(const ServerOutlines&) = delete;
    ServerOutlines& operator=(const ServerOutlines&) = delete;

    // Draws `surface`'s outlines on `window` from now on, the surface's
    // pixel (0, 0) at (ox, oy) of the window; `clip` the window's pixels
    // where the surface shows, within which every figure's own clip
    // applies. The window's picture so far is the surface's pixels.
    void drawOn(Surface& surface, Window window, int ox, int oy, const XRectangle& clip);
    // Draws nothing more: the surface's own pixels take its outlines again.
    void stop();
    Window window() const { return window_; }
    // Whether it drew since last asked.
    bool takeDrawn();
    // The surface's pixels went onto `rects` (surface pixels at (ox, oy) of
    // the window), `black` if they are all black: kept in their place among
    // the outlines.
    void pixelsPut(const XRectangle* rects, std::size_t count, int ox, int oy, bool black);
    // Whether it keeps outlines to draw again: a put's pixels are worth
    // looking at only then (a black one lies under the erases behind it).
    bool keepsOutlines() const;
    // Draws the outlines that show again over `area` of the window, just
    // restored from the surface's pixels, with the puts between them in
    // their places (`putBack` puts a rectangle of the window again).
    void redraw(const XRectangle& area, const std::function<void(const XRectangle&)>& putBack);

    bool polyline(const Surface& surface, const PixelRect& clip, const int* xy, int count, int width,
                  std::uint32_t rgb) override;
    bool fillRect(const Surface& surface, const PixelRect& rect, std::uint32_t rgb) override;
    void surfaceGone(const Surface& surface) override;

private:
    // A polyline, or with no points a put of the surface's pixels onto
    // `puts` (drawn as a fill of its clip when only fills are at hand).
    struct Figure {
        std::vector<XPoint> points;
        std::vector<XRectangle> puts;  // on the window
        XRectangle clip;  // on the window
        XRectangle box;   // the pixels it may light, within the clip
        int width = 0;
        unsigned long pixel = 0;
        bool black = false;  // a put of black pixels only
    };
    // Past this many figures kept the list is let go (pixelsPut's case).
    static constexpr std::size_t MOST_FIGURES = 512;

    void keep(Figure&& figure);
    void draw(const Figure& figure, const XRectangle& clip);

    Display* display_;
    Surface* surface_ = nullptr;
    Window window_ = 0;
    GC gc_ = nullptr;
    int ox_ = 0;
    int oy_ = 0;
    XRectangle shown_{};
    XRectangle clip_{};        // the GC's clip
    bool clipSet_ = false;
    int width_ = -1;           // the GC's line width
    unsigned long pixel_ = ~0ul;  // and its foreground
    bool drawn_ = false;
    bool listTrue_ = true;     // the list and the surface's pixels make the picture
    std::deque<Figure> figures_;
};

}  // namespace win16::backend
