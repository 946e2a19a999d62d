// Bitmaps and memory device contexts: the program's 16-colour bitmap
// resources, LoadBitmap and GetObject, memory device contexts that draw into
// a selected bitmap, the inverse mapping DPtoLP, the block transfers BitBlt
// and StretchBlt (nearest pixel, never smoothed), and DrawIcon.
#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "win16/expect.h"
#include "win16/gdi/gdi_internal.h"
#include "win16/gdi/objects.h"
#include "win16/metrics.h"
#include "win16/resource_registry.h"
#include "win16/text_codec.h"
#include "win16/trace.h"
#include "win16/windows.h"

namespace win16::gdi {
namespace {

// The standard 16-colour palette, by index.
constexpr std::array<COLORREF, 16> PALETTE = {
    RGB(0, 0, 0),       RGB(128, 0, 0),   RGB(0, 128, 0),   RGB(128, 128, 0),
    RGB(0, 0, 128),     RGB(128, 0, 128), RGB(0, 128, 128), RGB(192, 192, 192),
    RGB(128, 128, 128), RGB(255, 0, 0),   RGB(0, 255, 0),   RGB(255, 255, 0),
    RGB(0, 0, 255),     RGB(255, 0, 255), RGB(0, 255, 255), RGB(255, 255, 255),
};

// One byte per pixel, each a palette index below 16, with the rows packed from the top down and no
// padding between them.
struct BitmapImage {
    int width;
    int height;
    std::vector<BYTE> indices;
};

std::map<std::string, BitmapImage> images;  // by lower-case name
HBITMAP defaultBitmap = 0;

std::unique_ptr<Bitmap> MakeBitmap(int width, int height) {
    auto bitmap = std::make_unique<Bitmap>();
    bitmap->pixels = std::make_unique<Surface>(std::max(width, 1), std::max(height, 1));
    return bitmap;
}

// Copies `src` onto `dst`'s box, scaled by nearest pixel; a box given with a
// negative width or height (through the logical sizes) mirrors.
bool Transfer(DeviceContext& dst, int x, int y, int width, int height, DeviceContext& src, int srcX, int srcY,
              int srcWidth, int srcHeight) {
    if (dst.surface == nullptr || src.surface == nullptr || width == 0 || height == 0 || srcWidth == 0 ||
        srcHeight == 0) {
        return false;
    }
    // Device corners, in the order given: their differences carry the mirroring.
    const double dx0 = dst.originX + DeviceX(dst, x);
    const double dy0 = dst.originY + DeviceY(dst, y);
    const double dx1 = dst.originX + DeviceX(dst, x + width);
    const double dy1 = dst.originY + DeviceY(dst, y + height);
    const double sx0 = src.originX + DeviceX(src, srcX);
    const double sy0 = src.originY + DeviceY(src, srcY);
    const double sx1 = src.originX + DeviceX(src, srcX + srcWidth);
    const double sy1 = src.originY + DeviceY(src, srcY + srcHeight);
    // Nonzero logical sizes can still map to one device coordinate. The scales below divide by the
    // destination differences, and a source difference of 0 would give a matrix that cairo cannot
    // invert.
    if (dx0 == dx1 || dy0 == dy1 || sx0 == sx1 || sy0 == sy1) {
        return false;
    }
    const PixelRect box = SurfaceBox(dst, x, y, x + width, y + height);
    const PixelRect clip = Intersect(Intersect(box, dst.clip), {0, 0, dst.surface->width(), dst.surface->height()});
    if (clip.width <= 0 || clip.height <= 0) {
        // A box that is clipped away entirely counts as success; false is kept for arguments that
        // describe no transfer.
        return true;
    }
    // A copy within one surface reads from a snapshot of it.
    cairo_surface_t* image = src.surface->image();
    cairo_surface_t* snapshot = nullptr;
    // Without the snapshot an overlapping copy, such as a scroll by one row, could read pixels it
    // has already written.
    if (src.surface == dst.surface) {
        cairo_surface_flush(image);
        snapshot = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, src.surface->width(), src.surface->height());
        cairo_t* copy = cairo_create(snapshot);
        cairo_set_source_surface(copy, image, 0, 0);
        cairo_set_operator(copy, CAIRO_OPERATOR_SOURCE);
        cairo_paint(copy);
        cairo_destroy(copy);
        image = snapshot;
    }
    cairo_t* cr = BeginDrawing(*dst.surface, clip);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(image);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
    // Padding repeats the edge pixels for a sample that falls outside the source. With cairo's
    // default such a sample is transparent, and the SOURCE operator would write that into the
    // destination.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    // The pattern's matrix takes destination pixels to source pixels.
    const double scaleX = (sx1 - sx0) / (dx1 - dx0);
    const double scaleY = (sy1 - sy0) / (dy1 - dy0);
    cairo_matrix_t matrix;
    // Source 0 to 10 onto 100 to 120 gives a scale of 0.5 and an offset of 0 - 100 * 0.5 = -50, so
    // 110 reads source 5. Mirrored, with the corners given as 120 and 100, the scale is -0.5 and
    // the offset 60: 100 reads 10 and 120 reads 0.
    cairo_matrix_init(&matrix, scaleX, 0, 0, scaleY, sx0 - dx0 * scaleX, sy0 - dy0 * scaleY);
    cairo_pattern_set_matrix(pattern, &matrix);
    cairo_set_source(cr, pattern);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_rectangle(cr, clip.x, clip.y, clip.width, clip.height);
    cairo_fill(cr);
    // The context is not destroyed here, so its operator and source are put back for later
    // drawing. Replacing the source also drops the context's reference to the pattern, and through
    // it to the snapshot, before both are released below.
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_pattern_destroy(pattern);
    if (snapshot != nullptr) {
        cairo_surface_destroy(snapshot);
    }
    dst.surface->markRect(clip.x, clip.y, clip.x + clip.width, clip.y + clip.height);
    return true;
}

// Both block transfers end here; a raster operation other than SRCCOPY draws nothing and returns
// FALSE. The caller's trace entry comes in as c, so the result is recorded with the call the
// program made.
BOOL TracedTransfer(trace::Call& c, HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY,
                    int srcWidth, int srcHeight, DWORD rop) {
    BOOL result = FALSE;
    DeviceContext* dst = LookupDc(dest);
    DeviceContext* from = LookupDc(src);
    if (dst != nullptr && from != nullptr && rop == SRCCOPY) {
        result = Transfer(*dst, x, y, width, height, *from, srcX, srcY, srcWidth, srcHeight) ? TRUE : FALSE;
    }
    return c.result(result);
}

}  // namespace

HBITMAP DefaultBitmap() {
    if (defaultBitmap == 0) {
        GetStockObject(WHITE_BRUSH);  // the stock objects keep the lowest handles
        auto bitmap = MakeBitmap(1, 1);
        bitmap->bitsPixel = 1;
        bitmap->stockIndex = LAYER_OWNED;
        FillBox(*bitmap->pixels, {0, 0, 1, 1}, {0, 0, 1, 1}, RGB(255, 255, 255));
        defaultBitmap = AllocHandle(HandleKind::Bitmap, std::move(bitmap));
    }
    return defaultBitmap;
}

void ResetBitmaps() {
    images.clear();
    // The handle is forgotten here and not freed; the next DefaultBitmap call allocates a new one.
    // Clearing the images does not touch bitmaps already loaded, since LoadBitmap gives each its
    // own pixels.
    defaultBitmap = 0;
}

}  // namespace win16::gdi

namespace win16 {

void AddBitmapResource(const char* name, int width, int height, const BYTE* indices) {
    Expect(name != nullptr && width > 0 && height > 0 && indices != nullptr, "a bitmap resource without a name or pixels");
    gdi::BitmapImage& image = gdi::images[text::FoldedName(name)];
    image.width = width;
    image.height = height;
    // The pixels are copied, so the caller's array need not outlive the call. The factors are
    // widened first because their product could overflow an int.
    image.indices.assign(indices, indices + static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (BYTE index : image.indices) {
        // LoadBitmap looks the index up in the 16-entry PALETTE without a check of its own, so a
        // larger one has to stop here.
        Expect(index < 16, "a bitmap resource's palette index is above 15");
    }
}

}  // namespace win16

using namespace win16;
using namespace win16::gdi;

// Each successful call makes a separate bitmap, so drawing into one changes neither the resource
// nor another copy. A null, integer or unknown name gives 0.
HBITMAP LoadBitmap(HINSTANCE instance, LPCSTR name) {
    trace::Call c("LoadBitmap", true);
    c.args(instance, trace::Name(name));
    HBITMAP result = 0;
    if (name != nullptr && !IS_INTRESOURCE(name)) {
        if (auto it = images.find(text::FoldedName(name)); it != images.end()) {
            const BitmapImage& image = it->second;
            GetStockObject(WHITE_BRUSH);  // the stock objects keep the lowest handles
            auto bitmap = MakeBitmap(image.width, image.height);
            Surface& pixels = *bitmap->pixels;
            // cairo requires a flush before its pixels are touched directly and a mark_dirty
            // afterwards, or it may go on with stale contents.
            cairo_surface_flush(pixels.image());
            unsigned char* data = cairo_image_surface_get_data(pixels.image());
            const int stride = cairo_image_surface_get_stride(pixels.image());
            for (int y = 0; y < image.height; ++y) {
                // The stride is in bytes and may exceed 4 * width, so the row is found before the
                // cast to 32-bit pixels. The resource's rows are packed: at width 10, pixel 3 of
                // row 2 is index 23.
                auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
                for (int x = 0; x < image.width; ++x) {
                    row[x] = Opaque(PALETTE[image.indices[static_cast<std::size_t>(y) * image.width + x]]);
                }
            }
            cairo_surface_mark_dirty(pixels.image());
            result = AllocHandle(HandleKind::Bitmap, std::move(bitmap));
        }
    }
    return c.result(result, trace::Object(result));
}

// Answers for bitmaps; another kind of object gives 0. The result is the number of bytes copied,
// cut to the caller's size if that is smaller than a BITMAP.
int GetObject(HGDIOBJ object, int size, void* out) {
    trace::Call c("GetObject", true);
    c.args(trace::Object(object), size);
    int result = 0;
    const Bitmap* bitmap = LookupAs<Bitmap>(object, HandleKind::Bitmap);
    if (bitmap != nullptr && out != nullptr && size > 0) {
        BITMAP bm{};
        bm.bmType = 0;
        // The width also sets the row size below: 17 pixels at 4 bits are 68 bits, (68 + 15) / 16
        // = 5 words, 10 bytes.
        bm.bmWidth = bitmap->pixels->width();
        bm.bmHeight = bitmap->pixels->height();
        // Rows are whole 16-bit words.
        bm.bmWidthBytes = (bm.bmWidth * bitmap->bitsPixel + 15) / 16 * 2;
        bm.bmPlanes = 1;
        bm.bmBitsPixel = static_cast<BYTE>(bitmap->bitsPixel);
        bm.bmBits = nullptr;
        result = std::min(size, static_cast<int>(sizeof bm));
        std::memcpy(out, &bm, static_cast<std::size_t>(result));
    }
    return c.result(result);
}

// The given context is checked but nothing is read from it: 0 is accepted, and a handle that is
// not found gives 0.
HDC CreateCompatibleDC(HDC hdc) {
    trace::Call c("CreateCompatibleDC", true);
    c.args(trace::Dc(hdc));
    HDC result = 0;
    if (hdc == 0 || LookupDc(hdc) != nullptr) {
        const HBITMAP first = DefaultBitmap();
        Bitmap* bitmap = LookupAs<Bitmap>(first, HandleKind::Bitmap);
        // The context starts on the default bitmap's surface with a clip of its one pixel, so it
        // has a valid target before the program selects a bitmap.
        result = CreateDeviceContext(bitmap->pixels.get(), 0, 0, {0, 0, 1, 1}, 0);
        if (DeviceContext* dc = LookupDc(result)) {
            dc->memory = true;
            SelectObject(result, first);
        }
    }
    return c.result(result, trace::Dc(result));
}

BOOL DeleteDC(HDC hdc) {
    trace::Call c("DeleteDC", true);
    c.args(trace::Dc(hdc));
    BOOL result = FALSE;
    // Window device contexts go back through ReleaseDC or EndPaint.
    if (DeviceContext* dc = LookupDc(hdc); dc != nullptr && dc->memory) {
        DeleteDeviceContext(hdc);
        result = TRUE;
    }
    return c.result(result);
}

BOOL DPtoLP(HDC hdc, POINT* points, int count) {
    trace::Call c("DPtoLP", true);
    c.args(trace::Dc(hdc), trace::Points(points, count), count);
    BOOL result = FALSE;
    if (DeviceContext* dc = LookupDc(hdc); dc != nullptr && points != nullptr && count >= 0) {
        for (int i = 0; i < count; ++i) {
            // Converted in place and cut to 16 bits, where a result of 40000 would become -25536.
            points[i].x = static_cast<std::int16_t>(LogicalX(*dc, points[i].x));
            points[i].y = static_cast<std::int16_t>(LogicalY(*dc, points[i].y));
        }
        result = TRUE;
    }
    if (result) {
        c.args(trace::Points(points, count));  // converted
    }
    return c.result(result);
}

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop) {
    trace::Call c("BitBlt", true);
    c.args(trace::Dc(dest), x, y, width, height, trace::Dc(src), srcX, srcY, static_cast<long>(rop));
    // The source rectangle has the same logical size in the source's own
    // units; two different mappings stretch, as StretchBlt would.
    return TracedTransfer(c, dest, x, y, width, height, src, srcX, srcY, width, height, rop);
}

// The two sizes are independent: under equal mappings, 10 by 10 onto 20 by 20 doubles each pixel
// both ways, and a negative width on one side mirrors the picture.
BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
                int srcHeight, DWORD rop) {
    trace::Call c("StretchBlt", true);
    c.args(trace::Dc(dest), x, y, width, height, trace::Dc(src), srcX, srcY, srcWidth, srcHeight,
           static_cast<long>(rop));
    return TracedTransfer(c, dest, x, y, width, height, src, srcX, srcY, srcWidth, srcHeight, rop);
}

BOOL DrawIcon(HDC hdc, int x, int y, HICON icon) {
    trace::Call c("DrawIcon", true);
    c.args(trace::Dc(hdc), x, y, icon);
    BOOL result = FALSE;
    int width = 0;
    int height = 0;
    const std::uint32_t* pixels = nullptr;
    DeviceContext* dc = LookupDc(hdc);
    if (dc != nullptr && IconPixels(icon, width, height, pixels) && width > 0 && height > 0) {
        // Set before clipping, so an icon wholly outside the clip, or a context without a surface,
        // still returns TRUE.
        result = TRUE;
        // The drawn size comes from the metrics and not from the icon, whose pixels are stretched
        // to fit it.
        const int size = metrics::IconSize();
        const int tall = metrics::IconHeight();
        const int left = dc->originX + DeviceX(*dc, x);
        const int top = dc->originY + DeviceY(*dc, y);
        const PixelRect box{left, top, size, tall};
        const PixelRect clip =
            dc->surface != nullptr
                ? Intersect(Intersect(box, dc->clip), {0, 0, dc->surface->width(), dc->surface->height()})
                : PixelRect{0, 0, 0, 0};
        if (clip.width > 0 && clip.height > 0) {
            // The icon's pixels premultiplied, as cairo's ARGB32 wants them.
            cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
            unsigned char* data = cairo_image_surface_get_data(image);
            const int stride = cairo_image_surface_get_stride(image);
            for (int row = 0; row < height; ++row) {
                auto* out = reinterpret_cast<std::uint32_t*>(data + row * stride);
                for (int col = 0; col < width; ++col) {
                    const std::uint32_t p = pixels[static_cast<std::size_t>(row) * width + col];
                    const std::uint32_t a = p >> 24;
                    // Rounds to the nearest: a channel of 200 at alpha 128 gives (25600 + 127) /
                    // 255 = 100. Alpha 255 keeps the channel as it is. The division is done before
                    // the shift, which puts the byte back in its place.
                    auto channel = [&](int shift) { return (((p >> shift) & 0xFF) * a + 127) / 255 << shift; };
                    out[col] = (a << 24) | channel(16) | channel(8) | channel(0);
                }
            }
            cairo_surface_mark_dirty(image);
            cairo_t* cr = BeginDrawing(*dc->surface, clip);
            cairo_pattern_t* pattern = cairo_pattern_create_for_surface(image);
            cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
            cairo_matrix_t matrix;
            // Takes destination pixels to icon pixels: a 32-wide icon drawn 64 wide at left 100
            // has a scale of 0.5 and an offset of -50, so 110 reads column 5.
            cairo_matrix_init(&matrix, static_cast<double>(width) / size, 0, 0, static_cast<double>(height) / tall,
                              -left * static_cast<double>(width) / size, -top * static_cast<double>(height) / tall);
            cairo_pattern_set_matrix(pattern, &matrix);
            cairo_set_source(cr, pattern);
            cairo_rectangle(cr, clip.x, clip.y, clip.width, clip.height);
            // This fill counts on the OVER operator, which Transfer puts back after its own; under
            // SOURCE the icon's transparent pixels would erase the background.
            cairo_fill(cr);
            cairo_set_source_rgb(cr, 0, 0, 0);
            cairo_pattern_destroy(pattern);
            cairo_surface_destroy(image);
            dc->surface->markRect(clip.x, clip.y, clip.x + clip.width, clip.y + clip.height);
        }
    }
    return c.result(result);
}
