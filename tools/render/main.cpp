// velvet-shadow-render: draws a pattern without a display, into a PNG of the
// screen after the last frame or an animated GIF of the frames, and can write
// the frames' drawing calls as a trace. Start reading at main().
#include <cairo.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>

#include "tools/output.h"
#include "tools/render/gif_writer.h"
#include "tools/render/options.h"
#include "tools/render/renderer.h"

namespace {

// Ends the process with status 2, so callers carry on as if whatever they tested had succeeded.
// std::exit still flushes the open stdio streams but does not destroy main's locals.
[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "velvet-shadow-render: %s\n", message.c_str());
    std::exit(2);
}

// Never returns null, as a failed open ends the program here. An existing file is emptied at once.
std::FILE* OpenForWriting(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        Fail("cannot write " + path + ": " + std::strerror(errno));
    }
    return file;
}

// Reads errno, so it has to be asked before another library call changes it; zero gives a general
// wording instead.
std::string Why() {
    return errno != 0 ? std::strerror(errno) : "write error";
}

// Compares a lower-cased copy of the last four characters, so "walk.GIF" counts. The length test
// keeps the start of the substr from wrapping below zero.
bool EndsWithGif(const std::string& path) {
    if (path.size() < 4) {
        return false;
    }
    std::string ext = path.substr(path.size() - 4);
    for (char& c : ext) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return ext == ".gif";
}

// Called by cairo for each piece of the PNG; a short write becomes an error status, which WritePng
// sees as the result of the whole stream.
cairo_status_t WriteToFile(void* closure, const unsigned char* data, unsigned int length) {
    return std::fwrite(data, 1, length, static_cast<std::FILE*>(closure)) == length ? CAIRO_STATUS_SUCCESS
                                                                                    : CAIRO_STATUS_WRITE_ERROR;
}

// The screen as an opaque PNG.
bool WritePng(win16::Surface& screen, std::FILE* file) {
    cairo_surface_t* rgb = cairo_image_surface_create(CAIRO_FORMAT_RGB24, screen.width(), screen.height());
    cairo_t* cr = cairo_create(rgb);
    cairo_set_source_surface(cr, screen.image(), 0, 0);
    // Copies the pixels as they are instead of blending them over the new surface, so it must be
    // set before the paint.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    const bool ok = cairo_surface_write_to_png_stream(rgb, WriteToFile, file) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(rgb);
    // fclose stands first so that the file is closed even when the PNG failed, and buffered data
    // that cannot be written still counts as a failure.
    return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    const std::optional<render::Options> parsed = render::ParseOptions(argc, argv, error);
    if (!parsed) {
        Fail(error + " (see --help)");
    }
    const render::Options& options = *parsed;
    if (options.help) {
        std::fputs(render::USAGE, stdout);
        return 0;
    }

    // Unwritable files fail before any drawing.
    std::FILE* out = options.out.empty() ? nullptr : OpenForWriting(options.out);
    std::FILE* trace = nullptr;
    if (options.trace == "-") {
        trace = stdout;
    } else if (!options.trace.empty()) {
        trace = OpenForWriting(options.trace);
    }
    // ParseOptions lets only .png and .gif through, so a file that is not a GIF here is a PNG.
    const bool gif = out != nullptr && EndsWithGif(options.out);

    bool ok = true;
    {
        // The block ends the renderer, and with it the layer, before the trace is finished below.
        render::Renderer renderer(options, trace);
        // The frames of a GIF go to the file as they come.
        std::unique_ptr<render::GifWriter> animation;
        if (gif) {
            animation = std::make_unique<render::GifWriter>(options.width, options.height);
            // The writer owns the file from this call on, even if it fails, so main must not close
            // it.
            ok = animation->open(out, error);
        }
        // Pictures left out lengthen the ones kept: speed 50 gives a period of 50 ms, and with
        // --every 3 each picture is shown for 150 ms.
        const int delay = renderer.framePeriod() * options.every;
        if (ok) {
            renderer.run([&](int frame, std::uint32_t, win16::Surface& screen) {
                // With --every 3 this takes frames 0, 3, 6 and so on. A failed addFrame turns ok
                // false, which ends the run.
                if (animation != nullptr && frame % options.every == 0) {
                    ok = animation->addFrame(screen, delay, error);
                }
                return ok;
            });
        }
        if (animation != nullptr) {
            std::string closing;
            // Called even after a failure, so that the file gets closed; its own string keeps the
            // first error from being overwritten.
            if (!animation->finish(closing) && ok) {
                ok = false;
                error = closing;
            }
        } else if (out != nullptr) {
            ok = WritePng(renderer.screen(), out);
            error = std::strerror(errno);
        }
    }
    // Comes before the picture's result, so if both failed only the trace is reported.
    if (trace != nullptr && !tools::FinishOutput(trace)) {
        Fail("cannot write " + (trace == stdout ? std::string("the trace to standard output") : options.trace) +
             ": " + Why());
    }
    if (!ok) {
        Fail("cannot write " + options.out + ": " + error);
    }
    return 0;
}
