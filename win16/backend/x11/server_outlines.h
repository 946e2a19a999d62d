// The saver window's straight outlines drawn by the X server: wide lines
// (CapRound, JoinRound) on the window itself, the same pixels as the
// layer's stroker lights wherever the server follows the protocol, and a
// figure and its erase always drawn the same way. From the first outline on
// the window's picture is kept in a pixmap on the server, drawn into like
// the window (the outlines and the surface's puts alike), which an Expose
// copies back: the surface's own pixels lack the outlines. With mirrors on
// other monitors (stretched from the surface's pixels) the driver stays off.
#pragma once
#include <X11/Xlib.h>

#include <cstdint>
#include <vector>

#include "win16/gdi/surface.h"

namespace win16::backend {

class ServerOutlines : public OutlineDriver {
public:
    // The visual's pixels must be 0x00RRGGBB.
    static bool Usable(const Visual* visual, int depth);

    explicit ServerOutlines(Display* display) : display_(display) {}
    ~ServerOutlines() override;
    ServerOutlines(const ServerOutlines&) = delete;
    ServerOutlines& operator=(const ServerOutlines&) = delete;

    // Draws `surface`'s outlines on `window` (`width` x `height`) from now
    // on, the surface's pixel (0, 0) at (ox, oy) of the window; `clip` the
    // window's pixels where the surface shows, within which every figure's
    // own clip applies. The window's picture so far
    // is what the surface's pixels show.
    void drawOn(Surface& surface, Window window, int width, int height, int ox, int oy, const XRectangle& clip);
    // Draws nothing more: the surface's own pixels take its outlines again.
    void stop();
    Window window() const { return window_; }
    // The pixmap that keeps `window`'s picture, once an outline went there; else none.
    Pixmap kept(Window window) const { return window == window_ ? kept_ : 0; }
    // Copies the kept picture's `area` back onto the window.
    void restore(int x, int y, int width, int height);
    // Whether it drew since last asked.
    bool takeDrawn();

    bool polyline(const Surface& surface, const PixelRect& clip, const int* xy, int count, int width,
                  std::uint32_t rgb) override;
    void surfaceGone(const Surface& surface) override;

private:
    void dropKept();

    Display* display_;
    Surface* surface_ = nullptr;
    Window window_ = 0;
    GC gc_ = nullptr;
    GC copyGc_ = nullptr;
    Pixmap kept_ = 0;
    int windowWidth_ = 0;
    int windowHeight_ = 0;
    int ox_ = 0;
    int oy_ = 0;
    XRectangle shown_{};
    PixelRect clip_{-1, -1, 0, 0};  // the GC's clip, in surface pixels
    int width_ = -1;              // the GC's line width
    unsigned long pixel_ = ~0ul;  // and its foreground
    bool drawn_ = false;
    std::vector<XPoint> points_;
};

}  // namespace win16::backend
