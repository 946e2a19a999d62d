// The logo bitmaps: their run-length rows (logo_data.cpp, written by
// scripts/make-logos) decoded into palette indices and registered.
#include <cctype>
#include <vector>

#include "resources/registration.h"
#include "win16/resource_registry.h"

namespace {

constexpr int PALETTE_SIZE = 16;

// Decodes one row into `out` (`width` indices); false when the row does not
// hold exactly that many pixels or names a colour outside the palette.
bool DecodeRow(const char* row, BYTE* out, int width) {
    int x = 0;
    while (*row != '\0') {
        int count = 0;
        while (std::isdigit(static_cast<unsigned char>(*row))) {
            count = count * 10 + (*row - '0');
            if (count > width) {
                return false;
            }
            ++row;
        }
        int colour = *row - 'a';
        if (colour < 0 || colour >= PALETTE_SIZE) {
            return false;
        }
        ++row;
        if (count == 0) {
            count = 1;
        }
        if (x + count > width) {
            return false;
        }
        for (int i = 0; i < count; ++i) {
            out[x++] = static_cast<BYTE>(colour);
        }
    }
    return x == width;
}

}  // namespace

void RegisterLogoBitmaps() {
    for (int i = 0; i < LOGO_IMAGE_COUNT; ++i) {
        const LogoImage& image = LOGO_IMAGES[i];
        std::vector<BYTE> indices(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height));
        bool whole = true;
        for (int y = 0; y < image.height && whole; ++y) {
            whole = DecodeRow(image.rows[y], &indices[static_cast<std::size_t>(y) * image.width], image.width);
        }
        // A damaged picture is left out: LoadBitmap then finds no such bitmap.
        if (whole) {
            win16::AddBitmapResource(image.name, image.width, image.height, indices.data());
        }
    }
}
