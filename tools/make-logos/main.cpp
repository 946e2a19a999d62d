// velvet-shadow-make-logos: draws the settings dialog's three logo bitmaps
// and writes them as the run-length rows of resources/logo_data.cpp. Each
// logo is a trail of one of the program's own patterns, drawn by the
// pattern engine on the headless desktop and toned down to the dark half of
// the 16 colours, with the name "Velvet Shadow" over it in a bold face and a
// shadow. scripts/make-logos builds and runs it; the output is kept in the
// tree, so the program itself never draws its logo.
//
// With --icon DIR it draws the desktop icon instead (scripts/make-icon): a
// trail of the same pattern in its own bright colours on a black tile with
// rounded corners, written as DIR/SIZE/velvet-shadow.png for each icon size.
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "patterns/patterns.h"
#include "shell/shell.h"
#include "win16/backend/headless/headless.h"
#include "win16/gdi/surface.h"
#include "win16/host.h"
#include "win16/resource_registry.h"

namespace {

constexpr int WIDTH = 280;
constexpr int MARGIN = 10;  // pixels left free beside the name
// Tall enough for the coloured pens (shorter screens draw in white only).
constexpr std::int16_t PEN_SCREEN_HEIGHT = 480;

struct Logo {
    const char* name;
    int height;
    PatternKind pattern;
    int frames;
    std::uint32_t clock;  // the tick count that seeds the pattern's start
    double fontSize;      // pixels
};

const Logo LOGOS[] = {
    {"LOGO", 88, PATTERN_BUTTERFLY, 160, 9999, 36},
    {"EGA", 69, PATTERN_CIRCLES, 160, 9999, 31},
    {"CGA", 39, PATTERN_CIRCLES, 160, 2000, 24},
};

// The 16 colours in palette order, as 0xRRGGBB.
constexpr std::uint32_t PALETTE[16] = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};
constexpr int BLACK = 0;
constexpr int DARK_GREY = 8;
constexpr int LIGHT_GREY = 7;
constexpr int WHITE = 15;

// The pattern behind the name: bright colours give way to their dark
// halves, so that the name stands out.
constexpr int TONED_DOWN[16] = {0, 1, 2, 3, 4, 5, 6, 8, 8, 1, 2, 3, 4, 5, 6, 7};

[[noreturn]] void Die(const std::string& message) {
    std::fprintf(stderr, "velvet-shadow-make-logos: %s\n", message.c_str());
    std::exit(2);
}

int Nearest(std::uint32_t argb) {
    int r = static_cast<int>((argb >> 16) & 0xFF);
    int g = static_cast<int>((argb >> 8) & 0xFF);
    int b = static_cast<int>(argb & 0xFF);
    int best = 0;
    long bestDistance = -1;
    for (int i = 0; i < 16; ++i) {
        int dr = r - static_cast<int>((PALETTE[i] >> 16) & 0xFF);
        int dg = g - static_cast<int>((PALETTE[i] >> 8) & 0xFF);
        int db = b - static_cast<int>(PALETTE[i] & 0xFF);
        long d = static_cast<long>(dr) * dr + static_cast<long>(dg) * dg + static_cast<long>(db) * db;
        if (bestDistance < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

// The pattern's trail after `frames` frames on a width x height window, as
// palette indices (black where nothing was drawn).
std::vector<int> DrawPattern(int width, int height, PatternKind pattern, int frames, std::uint32_t clock) {
    win16::backend::HeadlessBackend desktop(width, height, true);
    desktop.setClock(clock);
    win16::StartLayer(desktop);
    ResetProgram();
    HINSTANCE instance = win16::NewInstance();
    win16::SetCurrentInstance(instance);
    win16::AddStringResource(18, "VS");
    saverState.instance = instance;
    saverState.screenHeight = PEN_SCREEN_HEIGHT;
    saverSettings.speed = 50;
    saverSettings.pattern = pattern;
    if (!RegisterSaverClass(instance)) {
        Die("cannot register the saver window's class");
    }
    // Its WM_CREATE makes the pens; the client area is the whole picture.
    saverState.saverWindow = CreateWindow("VS", "", WS_POPUP, 0, 0, width, height, 0, 0, instance, nullptr);
    if (saverState.saverWindow == 0) {
        Die("cannot create the drawing window");
    }
    ShowWindow(saverState.saverWindow, SW_SHOW);
    StartPattern();
    for (int i = 0; i < frames; ++i) {
        HDC dc = GetDC(saverState.saverWindow);
        PaintFrame(dc);
        ReleaseDC(saverState.saverWindow, dc);
    }
    win16::Surface* surface = win16::WindowSurface(saverState.saverWindow);
    if (surface == nullptr) {
        Die("the drawing window has no surface");
    }
    cairo_surface_flush(surface->image());
    const unsigned char* data = cairo_image_surface_get_data(surface->image());
    int stride = cairo_image_surface_get_stride(surface->image());
    std::vector<int> out(static_cast<std::size_t>(width * height), BLACK);
    for (int y = 0; y < height && y < surface->height(); ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
        for (int x = 0; x < width && x < surface->width(); ++x) {
            bool painted = (row[x] >> 24) != 0;
            out[static_cast<std::size_t>(y * width + x)] = painted ? Nearest(row[x]) : BLACK;
        }
    }
    win16::StopLayer();
    return out;
}

// A one-bit mask of the name set in a bold face, centred, shifted by (dx, dy).
std::vector<bool> NameMask(const Logo& logo, int dx, int dy, int grow) {
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_A8, WIDTH, logo.height);
    cairo_t* cr = cairo_create(image);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_FULL);
    cairo_set_font_options(cr, options);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    const char* name = "Velvet Shadow";
    cairo_text_extents_t extents;
    // The largest size up to the logo's own that leaves a margin either side.
    for (double size = logo.fontSize;; size -= 0.5) {
        cairo_set_font_size(cr, size);
        cairo_text_extents(cr, name, &extents);
        if (extents.width <= WIDTH - 2 * MARGIN || size <= 6) {
            break;
        }
    }
    double x = (WIDTH - extents.width) / 2 - extents.x_bearing + dx;
    double y = (logo.height - extents.height) / 2 - extents.y_bearing + dy;
    cairo_move_to(cr, x, y);
    cairo_text_path(cr, name);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_fill_preserve(cr);
    if (grow > 0) {
        cairo_set_line_width(cr, 2.0 * grow);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_stroke(cr);
    }
    cairo_new_path(cr);
    cairo_surface_flush(image);
    const unsigned char* data = cairo_image_surface_get_data(image);
    int stride = cairo_image_surface_get_stride(image);
    std::vector<bool> mask(static_cast<std::size_t>(WIDTH * logo.height));
    for (int py = 0; py < logo.height; ++py) {
        for (int px = 0; px < WIDTH; ++px) {
            mask[static_cast<std::size_t>(py * WIDTH + px)] = data[py * stride + px] >= 128;
        }
    }
    cairo_font_options_destroy(options);
    cairo_destroy(cr);
    cairo_surface_destroy(image);
    return mask;
}

std::vector<int> DrawLogo(const Logo& logo) {
    std::vector<int> pixels = DrawPattern(WIDTH, logo.height, logo.pattern, logo.frames, logo.clock);
    for (int& pixel : pixels) {
        pixel = TONED_DOWN[pixel];
    }
    int shadowOffset = logo.height >= 60 ? 3 : 2;
    std::vector<bool> outline = NameMask(logo, 0, 0, 2);
    std::vector<bool> shadow = NameMask(logo, shadowOffset, shadowOffset, 1);
    std::vector<bool> name = NameMask(logo, 0, 0, 0);
    std::vector<bool> nameAbove = NameMask(logo, 0, -1, 0);  // set where the pixel below is in the name
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        if (outline[i] || shadow[i]) {
            pixels[i] = shadow[i] ? DARK_GREY : BLACK;
        }
        if (name[i]) {
            // The lower edge of each stroke in grey: a little depth.
            pixels[i] = nameAbove[i] ? WHITE : LIGHT_GREY;
        }
    }
    return pixels;
}

std::string RunLengthRow(const std::vector<int>& pixels, int y) {
    std::string out;
    for (int x = 0; x < WIDTH;) {
        int colour = pixels[static_cast<std::size_t>(y * WIDTH + x)];
        int run = 1;
        while (x + run < WIDTH && pixels[static_cast<std::size_t>(y * WIDTH + x + run)] == colour) {
            ++run;
        }
        if (run > 1) {
            out += std::to_string(run);
        }
        out += static_cast<char>('a' + colour);
        x += run;
    }
    return out;
}

void WritePng(const std::vector<int>& pixels, int height, const std::string& path) {
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, WIDTH, height);
    cairo_surface_flush(image);
    unsigned char* data = cairo_image_surface_get_data(image);
    int stride = cairo_image_surface_get_stride(image);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
        for (int x = 0; x < WIDTH; ++x) {
            row[x] = PALETTE[pixels[static_cast<std::size_t>(y * WIDTH + x)]];
        }
    }
    cairo_surface_mark_dirty(image);
    if (cairo_surface_write_to_png(image, path.c_str()) != CAIRO_STATUS_SUCCESS) {
        Die("cannot write " + path);
    }
    cairo_surface_destroy(image);
}

// The desktop icon's sizes (the hicolor theme's folders) and its pattern.
constexpr int ICON_SIZES[] = {32, 48, 64};
// Circles after 400 frames from tick 9999: rings in yellow with a red band.
constexpr PatternKind ICON_PATTERN = PATTERN_CIRCLES;
constexpr int ICON_FRAMES = 400;
constexpr std::uint32_t ICON_CLOCK = 9999;
// The pattern is drawn once at this size and scaled down to each icon size,
// so that all of them show the same picture.
constexpr int ICON_DRAWN = 192;

// `pixels`: the pattern as DrawPattern gives it, ICON_DRAWN pixels square.
void WriteIcon(const std::vector<int>& pixels, int size, const std::string& path) {
    const int drawn = ICON_DRAWN;
    cairo_surface_t* pattern = cairo_image_surface_create(CAIRO_FORMAT_RGB24, drawn, drawn);
    cairo_surface_flush(pattern);
    unsigned char* data = cairo_image_surface_get_data(pattern);
    int stride = cairo_image_surface_get_stride(pattern);
    for (int y = 0; y < drawn; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
        for (int x = 0; x < drawn; ++x) {
            row[x] = PALETTE[pixels[static_cast<std::size_t>(y * drawn + x)]];
        }
    }
    cairo_surface_mark_dirty(pattern);

    // A black tile with rounded corners and a grey rim; the pattern inside it.
    cairo_surface_t* icon = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(icon);
    const double inset = size / 32.0 + 0.5;
    const double side = size - 2 * inset;
    const double radius = size / 8.0;
    cairo_new_sub_path(cr);
    cairo_arc(cr, inset + side - radius, inset + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, inset + side - radius, inset + side - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, inset + radius, inset + side - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, inset + radius, inset + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
    cairo_save(cr);
    cairo_clip_preserve(cr);
    cairo_scale(cr, static_cast<double>(size) / drawn, static_cast<double>(size) / drawn);
    cairo_set_source_surface(cr, pattern, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(pattern);
    if (cairo_surface_write_to_png(icon, path.c_str()) != CAIRO_STATUS_SUCCESS) {
        Die("cannot write " + path);
    }
    cairo_surface_destroy(icon);
}

}  // namespace

int main(int argc, char** argv) {
    std::string out;
    std::string pngDir;
    std::string iconDir;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--png" && i + 1 < argc) {
            pngDir = argv[++i];
        } else if (arg == "--icon" && i + 1 < argc) {
            iconDir = argv[++i];
        } else if (arg.rfind("-", 0) != 0 && out.empty()) {
            out = arg;
        } else {
            Die("usage: velvet-shadow-make-logos OUT.cpp [--png DIR] | --icon DIR");
        }
    }
    if (!iconDir.empty() && out.empty() && pngDir.empty()) {
        std::vector<int> pixels = DrawPattern(ICON_DRAWN, ICON_DRAWN, ICON_PATTERN, ICON_FRAMES, ICON_CLOCK);
        for (int size : ICON_SIZES) {
            WriteIcon(pixels, size, iconDir + "/" + std::to_string(size) + "/velvet-shadow.png");
        }
        return 0;
    }
    if (out.empty() || !iconDir.empty()) {
        Die("usage: velvet-shadow-make-logos OUT.cpp [--png DIR] | --icon DIR");
    }
    std::string text =
        "// The settings dialog's logo bitmaps, one run-length text a row (see\n"
        "// resources/registration.h). Written by scripts/make-logos: do not edit.\n"
        "#include \"resources/registration.h\"\n\n"
        "namespace {\n";
    for (const Logo& logo : LOGOS) {
        std::vector<int> pixels = DrawLogo(logo);
        if (!pngDir.empty()) {
            std::string lower = logo.name;
            for (char& c : lower) {
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            WritePng(pixels, logo.height, pngDir + "/" + lower + ".png");
        }
        text += "\nconst char* const " + std::string(logo.name) + "_ROWS[] = {\n";
        for (int y = 0; y < logo.height; ++y) {
            text += "    \"" + RunLengthRow(pixels, y) + "\",\n";
        }
        text += "};\n";
    }
    text += "\n}  // namespace\n\nconst LogoImage LOGO_IMAGES[] = {\n";
    for (const Logo& logo : LOGOS) {
        text += "    {\"" + std::string(logo.name) + "\", " + std::to_string(WIDTH) + ", " + std::to_string(logo.height) +
                ", " + logo.name + "_ROWS},\n";
    }
    text += "};\nconst int LOGO_IMAGE_COUNT = " + std::to_string(std::size(LOGOS)) + ";\n";
    std::FILE* f = std::fopen(out.c_str(), "w");
    if (f == nullptr || std::fputs(text.c_str(), f) < 0 || std::fclose(f) != 0) {
        Die("cannot write " + out);
    }
    return 0;
}
