// Comparing a picture with a reference picture, exactly. On a difference both
// pictures and a map of the differing pixels go beside the test's output, so
// that a person can look.
#pragma once
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace test_support {

// The number of pixels that differ between two PNG files (colour only); -1
// when either cannot be read or their sizes differ.
inline long ComparePngFiles(const std::string& actualPath, const std::string& expectedPath, const std::string& name) {
    cairo_surface_t* actual = cairo_image_surface_create_from_png(actualPath.c_str());
    cairo_surface_t* expected = cairo_image_surface_create_from_png(expectedPath.c_str());
    long differ = -1;
    if (cairo_surface_status(actual) == CAIRO_STATUS_SUCCESS && cairo_surface_status(expected) == CAIRO_STATUS_SUCCESS &&
        cairo_image_surface_get_width(actual) == cairo_image_surface_get_width(expected) &&
        cairo_image_surface_get_height(actual) == cairo_image_surface_get_height(expected)) {
        int width = cairo_image_surface_get_width(actual);
        int height = cairo_image_surface_get_height(actual);
        cairo_surface_t* map = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
        const unsigned char* a = cairo_image_surface_get_data(actual);
        const unsigned char* e = cairo_image_surface_get_data(expected);
        unsigned char* m = cairo_image_surface_get_data(map);
        int sa = cairo_image_surface_get_stride(actual);
        int se = cairo_image_surface_get_stride(expected);
        int sm = cairo_image_surface_get_stride(map);
        differ = 0;
        for (int y = 0; y < height; ++y) {
            const auto* ra = reinterpret_cast<const std::uint32_t*>(a + y * sa);
            const auto* re = reinterpret_cast<const std::uint32_t*>(e + y * se);
            auto* rm = reinterpret_cast<std::uint32_t*>(m + y * sm);
            for (int x = 0; x < width; ++x) {
                bool different = (ra[x] & 0xFFFFFF) != (re[x] & 0xFFFFFF);
                differ += different ? 1 : 0;
                rm[x] = different ? 0xFF0000u : 0x202020u;
            }
        }
        cairo_surface_mark_dirty(map);
        if (differ != 0) {
            const std::string base = ::testing::TempDir() + name;
            cairo_surface_write_to_png(actual, (base + "-actual.png").c_str());
            cairo_surface_write_to_png(expected, (base + "-expected.png").c_str());
            cairo_surface_write_to_png(map, (base + "-difference.png").c_str());
            ADD_FAILURE() << differ << " pixels differ from " << expectedPath << "; pictures at " << base
                          << "-{actual,expected,difference}.png";
        }
        cairo_surface_destroy(map);
    } else {
        ADD_FAILURE() << "cannot compare " << actualPath << " with " << expectedPath;
    }
    cairo_surface_destroy(actual);
    cairo_surface_destroy(expected);
    return differ;
}

}  // namespace test_support
