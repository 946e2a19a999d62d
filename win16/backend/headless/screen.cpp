// Pictures of the headless screen: the shown surfaces composed back to
// front over the desktop, with the cursor where it is when it shows.
#include <cairo.h>

#include "win16/backend/headless/headless.h"
#include "win16/gdi/mirror.h"
#include "win16/gdi/surface.h"
#include "win16/host.h"

namespace win16 {

namespace {

// The tip of the arrow is the point (x, y). The half-pixel shift puts the one-pixel outline on
// whole pixels: at x = 10 the left edge runs along 10.5 and its stroke covers 10 to 11, where an
// edge on 10 would blur over two columns.
void DrawArrow(cairo_t* cr, int x, int y) {
    static const double shape[][2] = {{0, 0}, {0, 16}, {4, 12}, {7, 18}, {9, 17}, {6, 11}, {11, 11}};
    cairo_save(cr);
    cairo_translate(cr, x + 0.5, y + 0.5);
    cairo_move_to(cr, shape[0][0], shape[0][1]);
    for (const auto& p : shape) {
        cairo_line_to(cr, p[0], p[1]);
    }
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    // Keeps the path for the outline; a plain fill would clear it and leave the stroke nothing to
    // draw.
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    cairo_restore(cr);
}

}  // namespace

namespace backend {

void HeadlessBackend::compose(cairo_t* cr) const {
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    for (const auto& shown : shownSurfaces()) {
        cairo_surface_flush(shown.surface->image());
        if (shown.role != SurfaceRole::Screen) {
            cairo_set_source_surface(cr, shown.surface->image(), shown.where.x, shown.where.y);
            cairo_paint(cr);
            continue;
        }
        // Black hides whatever was drawn before, and stays where no monitor shows the surface or a
        // mirror.
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_paint(cr);
        ScreenRect home = homeMonitorOf(shown.id);
        // The clip cuts off what reaches past the home monitor. It has to be undone before the
        // mirrors are drawn, since they lie on other monitors.
        cairo_save(cr);
        cairo_rectangle(cr, home.x, home.y, home.width, home.height);
        cairo_clip(cr);
        cairo_set_source_surface(cr, shown.surface->image(), shown.where.x, shown.where.y);
        cairo_paint(cr);
        cairo_restore(cr);
        for (Mirror* mirror : mirrorsOf(shown.id)) {
            cairo_set_source_surface(cr, mirror->image(), mirror->target().x, mirror->target().y);
            cairo_rectangle(cr, mirror->target().x, mirror->target().y, mirror->target().width,
                            mirror->target().height);
            cairo_fill(cr);
        }
    }
    cairo_restore(cr);
}

}  // namespace backend

// False when the current backend is not the headless one or the PNG cannot be written. A failed
// cairo creation also ends here as false, because cairo carries the error along to the write.
bool SaveScreenPng(const std::string& path) {
    auto* headless = dynamic_cast<backend::HeadlessBackend*>(&CurrentBackend());
    if (headless == nullptr) {
        return false;
    }
    backend::Size size = headless->screenSize();
    cairo_surface_t* screen = cairo_image_surface_create(CAIRO_FORMAT_RGB24, size.width, size.height);
    cairo_t* cr = cairo_create(screen);
    cairo_set_source_rgb(cr, 0.0, 0.5, 0.5);  // the desktop
    cairo_paint(cr);
    headless->compose(cr);
    // Drawn last, so that the arrow lies above every surface.
    if (headless->mousePresent() && headless->cursorVisible()) {
        int x = 0;
        int y = 0;
        headless->cursorPos(x, y);
        DrawArrow(cr, x, y);
    }
    cairo_destroy(cr);
    bool ok = cairo_surface_write_to_png(screen, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(screen);
    return ok;
}

}  // namespace win16
