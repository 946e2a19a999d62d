// The pixels of one top-level window: a cairo ARGB32 image and the set of
// small tiles that drawing has touched since the backend last presented it.
// Tiles rather than one bounding box: a long diagonal line spans the whole
// screen but touches only a few tiles.
#pragma once
#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace win16 {

struct PixelRect {
    int x;
    int y;
    int width;
    int height;
};

// The pixels [x0, x1) of the rows [row, row + rows), all of one opaque colour.
struct PixelSpan {
    int row;
    int rows;
    int x0;
    int x1;
    std::uint32_t argb;
};

class Surface;

// Where a surface's outlines and plain fills may go instead of its pixels: a
// display that draws them itself by the stroker's rule (each segment a
// capsule, round ends and joins, a pixel lit when its centre lies inside,
// the X protocol's wide line). A figure and its erase in black both go
// through it, so the erase removes exactly what the figure lit.
class OutlineDriver {
public:
    virtual ~OutlineDriver() = default;
    // The polyline through `count` points of `surface` (whole pixels, x and
    // y each: the pixels whose centres the outline joins) with a pen `width`
    // pixels wide in `rgb` (a COLORREF, 0x00BBGGRR), only inside `clip`
    // (surface pixels, within the surface). False when it did not draw it:
    // the surface's own pixels must.
    virtual bool polyline(const Surface& surface, const PixelRect& clip, const int* xy, int count, int width,
                          std::uint32_t rgb) = 0;
    // Fills `rect` (surface pixels, within the surface) with `rgb`; false
    // when it did not. Unless the driver holds the picture, the surface's
    // pixels are filled as well (unmarked where the driver filled), as the
    // picture under the outlines.
    virtual bool fillRect(const Surface& surface, const PixelRect& rect, std::uint32_t rgb) = 0;
    // Whether it holds all of `surface`'s picture: the surface then has no
    // pixels, and draws nothing into them.
    virtual bool holdsPicture(const Surface& surface) const {
        (void)surface;
        return false;
    }
    // The surface needs its pixels after all, for something it draws
    // itself: the driver lets the surface go and draws its picture into
    // them (black at first, in memory of the surface's own unless the
    // driver's backend hands it some through usePixels meanwhile).
    virtual void handBack(Surface& surface) { (void)surface; }
    // The surface it draws for is being destroyed.
    virtual void surfaceGone(const Surface& surface) = 0;
};

class Surface {
public:
    // Small tiles: a figure's outline is a few pixels wide, and the display
    // copies whole tiles.
    static constexpr int TILE = 8;

    Surface(int width, int height);
    ~Surface();
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    // The image is made when first asked for (opaque black, or the picture
    // of a driver that held it), so that a backend can hand a new surface its
    // memory before anything draws.
    cairo_surface_t* image() {
        ensureImage();
        return image_;
    }
    // A cairo context on the image, antialiasing off; owned by the surface.
    cairo_t* cr() {
        ensureImage();
        return cr_;
    }

    // Draws into `pixels` from now on (`stride` bytes a row, at least
    // width x 4), the present picture copied there: a backend can hand the
    // surface memory that the display reads directly. The surface's own
    // memory goes meanwhile. `leavePixels` goes back to memory of its own, if
    // it draws into `pixels`: with the picture copied back when
    // `keepPicture`, otherwise as a fresh black surface made when next drawn into.
    void usePixels(unsigned char* pixels, int stride);
    void leavePixels(const unsigned char* pixels, bool keepPicture = true);
    bool drawsInto(const unsigned char* pixels) const { return pixels != nullptr && external_ == pixels; }
    // Whether it has pixels yet.
    bool hasPixels() const { return image_ != nullptr; }
    // Bytes of pixel memory the surface holds itself: none while it draws
    // into handed memory or before anything asked for its image.
    std::size_t ownBytes() const;

    // The pixels to write into directly (`stride` in pixels), after cairo's
    // pending drawing; call pixelsChanged() once done writing.
    std::uint32_t* pixels(int& stride);
    void pixelsChanged();

    // The driver that draws this surface's outlines, if any: set by
    // the backend that shows it, for the windows it draws on itself.
    void setOutlineDriver(OutlineDriver* driver) { outlineDriver_ = driver; }
    OutlineDriver* outlineDriver() const { return outlineDriver_; }

    // Marks the tiles that the pixel box [x0, x1) x [y0, y1) overlaps; clipped to the surface.
    void markRect(int x0, int y0, int x1, int y1);
    // A run of pixels of one colour just written (`rows` rows from `row`),
    // kept in drawing order instead of marking its tiles; a run that covers
    // the same pixels of the rows below in the same colour as the run before
    // it lengthens that one. For outlines along the rows or the columns: a
    // display that fills these few rectangles itself does less than copying
    // their tiles.
    void recordSpan(int row, int x0, int x1, std::uint32_t argb, int rows = 1);
    // The runs recorded since the last take, handed to a backend that draws
    // them itself before it copies the dirty tiles (which hold the final
    // pixels wherever both touch). A backend that does not take them finds
    // their tiles in takeDirty().
    const std::vector<PixelSpan>& takeSpans();

    // Marks the tiles of the pixels [x0, x1) of one row, all inside the surface.
    void markRow(int row, int x0, int x1) {
        const int ty = row / TILE;
        rowDirty_[ty] = 1;
        std::uint8_t* tiles = &dirty_[static_cast<std::size_t>(ty) * tilesX_];
        std::size_t fresh = 0;
        for (int tx = x0 / TILE; tx <= (x1 - 1) / TILE; ++tx) {
            fresh += tiles[tx] ^ 1u;
            tiles[tx] = 1;
        }
        dirtyCount_ += fresh;
    }
    void markAll();
    bool anyDirty() const { return dirtyCount_ > 0 || !spans_.empty(); }
    // Recorded runs count as their tiles here.
    std::size_t dirtyTileCount() {
        foldSpans();
        return dirtyCount_;
    }
    bool tileDirty(int tx, int ty) {
        foldSpans();
        return dirty_[ty * tilesX_ + tx] != 0;
    }
    int tilesX() const { return tilesX_; }
    int tilesY() const { return tilesY_; }

    // The dirty tiles as rectangles (runs of tiles along each tile row), then
    // cleared. The vector is the surface's own and reused, so presenting
    // allocates nothing once it has grown.
    const std::vector<PixelRect>& takeDirty();

private:
    int width_;
    int height_;
    int tilesX_;
    int tilesY_;
    void ensureImage();
    void bind(cairo_surface_t* image);
    void release();

    cairo_surface_t* image_ = nullptr;
    cairo_t* cr_ = nullptr;
    const unsigned char* external_ = nullptr;  // the memory drawn into, when not the surface's own
    OutlineDriver* outlineDriver_ = nullptr;
    std::vector<std::uint8_t> dirty_;
    std::vector<std::uint8_t> rowDirty_;  // a tile row with any tile marked
    std::size_t dirtyCount_ = 0;
    std::vector<PixelRect> runs_;
    // Past this many runs a frame they go on as marked tiles.
    static constexpr std::size_t MOST_SPANS = 4096;
    void foldSpans();
    std::vector<PixelSpan> spans_;
    std::vector<PixelSpan> takenSpans_;
};

}  // namespace win16
