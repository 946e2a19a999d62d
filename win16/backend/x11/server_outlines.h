// The saver window's outlines and fills drawn by the X server: wide lines
// (CapRound, JoinRound) and filled rectangles on the window itself, the same
// pixels as the layer's stroker lights wherever the server follows the
// protocol, and a figure and its erase always drawn the same way, on any.
//
// The driver holds the surface's whole picture: the surface has no pixels
// of its own meanwhile (no screen-sized image in the program), and the
// picture is black under the figures the driver keeps, in order, for an
// Expose. A figure goes from the list when its erase in black comes (the
// erase covers exactly its pixels); black at the head of the list lies on
// black; a fill over all the window empties the list. A trail of N figures
// keeps about 2N. Should the surface need pixels after all (a figure the
// driver does not draw, a mirror that stretches them over another monitor,
// or a list past MOST_FIGURES), the driver draws its list into them by the
// stroker's rule and lets the surface go: the stroker draws from then on.
#pragma once
#include <X11/Xlib.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

#include "win16/gdi/surface.h"

namespace win16::backend {

class ServerOutlines : public OutlineDriver {
public:
    // Whether the server can take the picture: the visual's pixels are
    // 0x00RRGGBB. A server whose wide lines follow the protocol (mi's, in
    // Xorg, Xvfb and XWayland) lights the stroker's pixels; one with a
    // wide-line code of its own still shows a figure and its erase alike.
    static bool Usable(const Visual* visual, int depth);

    // `pixelsFor` is called when a surface takes its picture back, before
    // it is drawn in: the backend may hand the surface the memory it will
    // show from (Surface::usePixels).
    ServerOutlines(Display* display, std::function<void(Surface&)> pixelsFor)
        : display_(display), pixelsFor_(std::move(pixelsFor)) {}
    ~ServerOutlines() override;
    ServerOutlines(const ServerOutlines&) = delete;
    ServerOutlines& operator=(const ServerOutlines&) = delete;

    // Draws `surface`'s picture on `window` from now on, the surface's pixel
    // (0, 0) at (ox, oy) of the window; `clip` the window's pixels where the
    // surface shows, within which every figure's own clip applies. Only a
    // surface without pixels yet (black) is taken: false otherwise.
    bool drawOn(Surface& surface, Window window, int ox, int oy, const XRectangle& clip);
    // The same picture on another window (the first was destroyed): it
    // shows there at its first Expose.
    void moveTo(Window window) { window_ = window; }
    // Draws nothing more; the surface gets its picture as pixels.
    void stop();
    // Draws nothing more, and the picture goes (the window is hidden or gone).
    void drop();
    Window window() const { return window_; }
    bool holds(const Surface& surface) const { return window_ && &surface == surface_; }
    // Whether it drew since last asked.
    bool takeDrawn();
    // Draws the picture again over `area` of the window: black, then the figures.
    void redraw(const XRectangle& area);

    bool polyline(const Surface& surface, const PixelRect& clip, const int* xy, int count, int width,
                  std::uint32_t rgb) override;
    bool fillRect(const Surface& surface, const PixelRect& rect, std::uint32_t rgb) override;
    bool holdsPicture(const Surface& surface) const override { return holds(surface); }
    void handBack(Surface& surface) override;
    void surfaceGone(const Surface& surface) override;

private:
    // A polyline, or with no points a fill of its clip.
    struct Figure {
        std::vector<XPoint> points;
        XRectangle clip;  // on the window
        int width = 0;
        std::uint32_t rgb = 0;    // a COLORREF, 0x00BBGGRR
        unsigned long pixel = 0;  // the visual's 0x00RRGGBB
    };
    static constexpr std::size_t MOST_FIGURES = 512;

    void keep(Figure&& figure);
    void draw(const Figure& figure, const XRectangle& clip);

    Display* display_;
    std::function<void(Surface&)> pixelsFor_;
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
    std::deque<Figure> figures_;
};

}  // namespace win16::backend
