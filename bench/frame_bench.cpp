// What one frame costs: PaintFrame for every pattern on the headless
// surface at three screen sizes, beside a baseline that draws the same
// figures straight with cairo on an image of the same size; and whether a
// frame costs more after many frames. The table at the end gives the ratio
// of ours to the baseline.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "patterns/patterns.h"
#include "shell/saver.h"
#include "shell/shell.h"
#include "win16/backend/headless/headless.h"
#include "win16/gdi/surface.h"
#include "win16/host.h"
#include "win16/windows.h"

namespace {

// Passed by value into each benchmark. Both sides hold pixels, and SizeName turns the pair into
// part of the benchmark names.
struct ScreenSize {
    int width;
    int height;
};
constexpr ScreenSize SIZES[] = {{640, 480}, {1920, 1080}, {3840, 2160}};
// Set on the desktop before StartPattern, so a recording session and a timed session start the
// pattern from the same tick count and can draw the same figures.
constexpr std::uint32_t START_CLOCK = 4242;
// Shared by Record and PaintFrameBench: the recording's length and the restart interval must
// agree, or the two sides of the ratio would average different figures.
constexpr int RECORDED_FRAMES = 600;

LRESULT PlainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

// The layer on a headless screen with the saver's pens, a full-screen
// window, its device context, and the pattern started.
class Session {
public:
    // The layer has to run before any window call, and the window has to exist before its device
    // context and surface can be fetched. The pattern and speed are stored before StartPattern
    // runs.
    Session(PatternKind kind, ScreenSize size, std::FILE* trace = nullptr)
        : desktop_(size.width, size.height, true) {
        win16::StartLayer(desktop_);
        ResetProgram();
        const HINSTANCE instance = win16::NewInstance();
        WNDCLASS wc{};
        wc.lpfnWndProc = PlainProc;
        wc.hInstance = instance;
        wc.lpszClassName = "Bench";
        RegisterClass(&wc);
        saverState.saverWindow =
            CreateWindow("Bench", "", WS_POPUP, 0, 0, size.width, size.height, 0, 0, instance, nullptr);
        saverState.screenHeight = static_cast<std::int16_t>(size.height);
        CreatePenSet();
        ShowWindow(saverState.saverWindow, SW_SHOWMAXIMIZED);
        saverSettings.pattern = kind;
        saverSettings.speed = 50;
        desktop_.setClock(START_CLOCK);
        StartPattern();
        hdc_ = GetDC(saverState.saverWindow);
        surface_ = win16::WindowSurface(saverState.saverWindow);
        // Attached last, so window creation, the pens and StartPattern stay out of the trace and
        // Record reads only what the frames themselves call.
        if (trace != nullptr) {
            win16::SetTrace({trace, true});
        }
    }
    // Detaches the trace first, so ReleaseDC is not written to it and the caller may close the
    // file afterwards. The layer stops while desktop_ still exists, since members are destroyed
    // after this body.
    ~Session() {
        win16::SetTrace({});
        ReleaseDC(saverState.saverWindow, hdc_);
        win16::StopLayer();
    }

    // One frame, and what presenting it does to the surface.
    void frame() {
        PaintFrame(hdc_);
        surface_->takeDirty();
    }

private:
    win16::backend::HeadlessBackend desktop_;
    HDC hdc_ = 0;
    // Borrowed from the layer, not owned; frame() uses it only between the constructor and
    // StopLayer.
    win16::Surface* surface_ = nullptr;
};

// One drawing call of a frame, already in device pixels.
struct Op {
    // The kind decides how many values v holds: two for Move and Line, four for Rectangle and
    // Ellipse (two opposite corners), eight for Arc, Chord and Pie (the corners, then the start
    // and end points), two per point for Polyline.
    enum Kind { Move, Line, Rectangle, Ellipse, Arc, Chord, Pie, Polyline } kind;
    std::vector<double> v;  // coordinates, pixel centres
    double r = 0, g = 0, b = 0;
    double width = 1;
};
using Frame = std::vector<Op>;

// Splits at commas; strtol skips the blank after each one, so "5000, 2500" gives 5000 and 2500. An
// empty string gives an empty list.
std::vector<long> Numbers(const std::string& args) {
    std::vector<long> out;
    std::istringstream in(args);
    for (std::string item; std::getline(in, item, ',');) {
        out.push_back(std::strtol(item.c_str(), nullptr, 10));
    }
    return out;
}

// The frames the pattern draws from its start, read back from the trace.
std::vector<Frame> Record(PatternKind kind, ScreenSize size) {
    char* text = nullptr;
    std::size_t length = 0;
    std::FILE* trace = ::open_memstream(&text, &length);
    {
        Session session(kind, size, trace);
        for (int i = 0; i < RECORDED_FRAMES; ++i) {
            session.frame();
            // The leading "0 " stands where a traced line has its first word, because the parser
            // below drops everything up to the first space.
            std::fprintf(trace, "0 frame\n");
        }
    }
    std::fclose(trace);
    // Starts with one empty frame, and each marker opens another. After 600 markers there are 601,
    // the last one empty, which is why it is popped at the end.
    std::vector<Frame> frames(1);
    std::istringstream in(std::string(text, length));
    std::free(text);
    Op pen{};
    // Traced coordinates are ten-thousandths of the screen's width or height. On a 640 pixel wide
    // screen 5000 becomes 320, plus 0.5 for the pixel centre: 320.5.
    auto x = [&](long v) { return std::lround(v * size.width / 10000.0) + 0.5; };
    auto y = [&](long v) { return std::lround(v * size.height / 10000.0) + 0.5; };
    for (std::string line; std::getline(in, line);) {
        const std::string call = line.substr(line.find(' ') + 1);
        if (call == "frame") {
            frames.emplace_back();
            continue;
        }
        const std::string::size_type open = call.find('(');
        const std::string name = call.substr(0, open);
        if (name == "SelectObject") {
            unsigned w = 0, c = 0;
            // Only a selected pen matches both fields; any other object leaves the current pen as
            // it was. The colour has red in its low byte, so 0x8000ff reads as full red, no green
            // and about half blue.
            if (std::sscanf(call.c_str(), "SelectObject(hdc, pen(%u, 0x%x))", &w, &c) == 2) {
                pen.r = (c & 0xFF) / 255.0;
                pen.g = ((c >> 8) & 0xFF) / 255.0;
                pen.b = ((c >> 16) & 0xFF) / 255.0;
                // Pen widths scale with the screen width but never fall below one pixel: 4 on 640
                // pixels rounds to 0 and becomes 1, while 10 on 3840 pixels becomes 4.
                pen.width = std::max(1L, std::lround(w * size.width / 10000.0));
            }
            continue;
        }
        static const std::map<std::string, Op::Kind> KINDS = {
            {"MoveTo", Op::Move}, {"LineTo", Op::Line}, {"Rectangle", Op::Rectangle}, {"Ellipse", Op::Ellipse},
            {"Arc", Op::Arc},     {"Chord", Op::Chord}, {"Pie", Op::Pie},             {"Polyline", Op::Polyline}};
        const auto kindIt = KINDS.find(name);
        if (kindIt == KINDS.end()) {
            continue;
        }
        // For "LineTo(hdc, 5000, 2500)" open is 6, so the arguments start at 12 and run for 22 - 6
        // - 6 = 10 characters: "5000, 2500".
        const std::string args = call.substr(open + 6, call.find(')', open) - open - 6);  // after "(hdc, "
        std::vector<long> n = Numbers(args);
        if (kindIt->second == Op::Polyline) {
            n.pop_back();  // the count
        }
        // Copies the colour and width of the pen in force at this call; pen.v is never filled, so
        // the coordinates start empty.
        Op op = pen;
        op.kind = kindIt->second;
        for (std::size_t i = 0; i < n.size(); ++i) {
            op.v.push_back(i % 2 == 0 ? x(n[i]) : y(n[i]));
        }
        frames.back().push_back(std::move(op));
    }
    frames.pop_back();
    return frames;
}

// The elliptic arc through cairo's own circle, scaled: counter-clockwise
// on the screen from the ray through (sx, sy) to the one through (ex, ey).
void EllipsePath(cairo_t* cr, const std::vector<double>& v, bool partial, bool fromCentre) {
    const double left = std::min(v[0], v[2]), right = std::max(v[0], v[2]);
    const double top = std::min(v[1], v[3]), bottom = std::max(v[1], v[3]);
    const double rx = (right - left) / 2, ry = (bottom - top) / 2;
    const double cx = left + rx, cy = top + ry;
    // A box this flat is drawn as a line from corner to corner: scaling by a zero radius would put
    // the cairo context into an error state that stops all later drawing.
    if (rx < 0.5 || ry < 0.5) {
        if (fromCentre) {
            cairo_line_to(cr, left, top);
        } else {
            cairo_move_to(cr, left, top);
        }
        cairo_line_to(cr, right, bottom);
        return;
    }
    double a0 = 0, a1 = 2 * std::numbers::pi;
    if (partial) {
        // Dividing by the radii turns the ray into an angle on the unit circle that is scaled
        // below. With radii 100 and 50, a point 100 right of and 50 below the centre gives
        // atan2(1, 1), 45 degrees, where the ray really meets the ellipse.
        a0 = std::atan2((v[5] - cy) / ry, (v[4] - cx) / rx);
        a1 = std::atan2((v[7] - cy) / ry, (v[6] - cx) / rx);
    }
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, rx, ry);
    if (!fromCentre) {
        // Without a new sub-path cairo would draw a line from the previous current point to the
        // start of the arc; a pie wants exactly that line as its first side.
        cairo_new_sub_path(cr);
    }
    if (partial) {
        // Angles grow clockwise on the screen because y points down, so the negative direction
        // runs counter-clockwise. From 0 to 90 degrees it therefore covers the long way, three
        // quarters of the circle.
        cairo_arc_negative(cr, 0, 0, 1, a0, a1);
    } else {
        cairo_arc(cr, 0, 0, 1, a0, a1);
    }
    // Undoes the scaling before the stroke, which would otherwise stretch the pen with the
    // ellipse. The path itself survives the restore.
    cairo_restore(cr);
}

void DrawOps(cairo_t* cr, const Frame& frame) {
    // The current position is kept by hand because cairo_stroke clears the path and its current
    // point. It starts again at the top left pixel for each frame.
    double curX = 0.5, curY = 0.5;
    for (const Op& op : frame) {
        const auto& v = op.v;
        if (op.kind == Op::Move) {
            curX = v[0];
            curY = v[1];
            continue;
        }
        cairo_set_source_rgb(cr, op.r, op.g, op.b);
        cairo_set_line_width(cr, op.width);
        switch (op.kind) {
        case Op::Line:
            cairo_move_to(cr, curX, curY);
            cairo_line_to(cr, v[0], v[1]);
            curX = v[0];
            curY = v[1];
            break;
        case Op::Polyline:
            cairo_move_to(cr, v[0], v[1]);
            for (std::size_t i = 2; i + 1 < v.size(); i += 2) {
                cairo_line_to(cr, v[i], v[i + 1]);
            }
            break;
        case Op::Rectangle:
            // The right and bottom edges are exclusive: corners at 10.5 and 20.5 give a width of
            // 9, so the outline runs from 10.5 to 19.5.
            cairo_rectangle(cr, std::min(v[0], v[2]), std::min(v[1], v[3]), std::abs(v[2] - v[0]) - 1,
                            std::abs(v[3] - v[1]) - 1);
            break;
        case Op::Ellipse:
            EllipsePath(cr, v, false, false);
            break;
        case Op::Arc:
        case Op::Chord:
        case Op::Pie: {
            if (op.kind == Op::Pie) {
                cairo_move_to(cr, (v[0] + v[2]) / 2, (v[1] + v[3]) / 2);
            }
            EllipsePath(cr, v, true, op.kind == Op::Pie);
            // Closing joins a chord's two ends directly and leads a pie back to the centre; an arc
            // stays open.
            if (op.kind != Op::Arc) {
                cairo_close_path(cr);
            }
            break;
        }
        case Op::Move:
            break;
        }
        // Strokes per figure, since each may have its own pen, and leaves an empty path for the
        // next.
        cairo_stroke(cr);
    }
}

// The baseline cycles through the recorded frames; for the same figures
// the pattern starts again, from the same tick count, as often.
void PaintFrameBench(benchmark::State& state, PatternKind kind, ScreenSize size) {
    Session session(kind, size);
    int frame = 0;
    for (auto _ : state) {
        session.frame();
        // The restart happens inside the timed loop, so its cost is spread over the 600 frames
        // before it.
        if (++frame == RECORDED_FRAMES) {
            frame = 0;
            StartPattern();
        }
    }
}

// Frames one after the other, never restarted.
void LongRunBench(benchmark::State& state, PatternKind kind, ScreenSize size) {
    Session session(kind, size);
    for (auto _ : state) {
        session.frame();
    }
}

void CairoBench(benchmark::State& state, PatternKind kind, ScreenSize size) {
    // Recording and parsing finish before the loop and are not timed; only the replay is.
    const std::vector<Frame> frames = Record(kind, size);
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size.width, size.height);
    cairo_t* cr = cairo_create(image);
    // Hard edges with round caps and joins, as GDI draws its solid pens by default, keep the
    // baseline's work comparable.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    std::size_t next = 0;
    for (auto _ : state) {
        DrawOps(cr, frames[next]);
        next = (next + 1) % frames.size();
    }
    cairo_destroy(cr);
    cairo_surface_destroy(image);
}

const PatternKind DRAWN[] = {PATTERN_ARC,   PATTERN_BUTTERFLY, PATTERN_CHORD, PATTERN_CIRCLES,
                             PATTERN_CUBE,  PATTERN_DRAGON,    PATTERN_LINES, PATTERN_PIE,
                             PATTERN_SQUARES, PATTERN_TRIANGLES};

std::string SizeName(ScreenSize s) {
    return std::to_string(s.width) + "x" + std::to_string(s.height);
}

// Keeps the time per iteration of every run for the ratio table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) {
                continue;
            }
            if (run.run_type == Run::RT_Iteration) {
                // A repeated run overwrites the earlier time under the same name. The median is
                // filed under run_name, which lacks the aggregate's suffix, so time() finds either
                // one by the same name.
                times_[run.benchmark_name()] = run.GetAdjustedRealTime();
            } else if (run.aggregate_name == "median") {
                // With --benchmark_repetitions the median stands for the run.
                medians_[run.run_name.str()] = run.GetAdjustedRealTime();
            }
        }
    }
    // The time of a benchmark: its median over repetitions, or its one run.
    const double* time(const std::string& name) const {
        if (auto it = medians_.find(name); it != medians_.end()) {
            return &it->second;
        }
        if (auto it = times_.find(name); it != times_.end()) {
            return &it->second;
        }
        return nullptr;
    }

private:
    std::map<std::string, double> times_;
    std::map<std::string, double> medians_;
};

}  // namespace

int main(int argc, char** argv) {
    for (ScreenSize size : SIZES) {
        for (PatternKind kind : DRAWN) {
            // The table below rebuilds this name to look up the times; a change here has to be
            // made there too.
            const std::string tail = std::string("/") + PATTERN_NAMES[kind] + "/" + SizeName(size);
            benchmark::RegisterBenchmark(("PaintFrame" + tail).c_str(), PaintFrameBench, kind, size)
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(("Cairo" + tail).c_str(), CairoBench, kind, size)
                ->Unit(benchmark::kMicrosecond);
        }
    }
    // The cost of a frame after 1,000 and after 100,000 frames.
    for (PatternKind kind : DRAWN) {
        for (int frames : {1000, 100000}) {
            const std::string name = std::string("LongRun/") + PATTERN_NAMES[kind] + "/640x480/" +
                                     std::to_string(frames);
            benchmark::RegisterBenchmark(name.c_str(), LongRunBench, kind, ScreenSize{640, 480})
                ->Iterations(frames)
                ->Unit(benchmark::kMicrosecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nPaintFrame / cairo baseline (time per frame)\n%-10s", "pattern");
    for (ScreenSize size : SIZES) {
        std::printf(" %12s", SizeName(size).c_str());
    }
    std::printf("\n");
    for (PatternKind kind : DRAWN) {
        std::printf("%-10s", PATTERN_NAMES[kind]);
        for (ScreenSize size : SIZES) {
            const std::string tail = std::string("/") + PATTERN_NAMES[kind] + "/" + SizeName(size);
            const double* ours = reporter.time("PaintFrame" + tail);
            const double* base = reporter.time("Cairo" + tail);
            // A filtered or failed run on either side leaves a dash; 30 us against 12 us prints
            // 2.50.
            if (ours != nullptr && base != nullptr && *base > 0) {
                std::printf(" %12.2f", *ours / *base);
            } else {
                std::printf(" %12s", "-");
            }
        }
        std::printf("\n");
    }
    std::printf("\nAfter 1,000 and 100,000 frames (640x480, time per frame)\n");
    for (PatternKind kind : DRAWN) {
        const std::string base = std::string("LongRun/") + PATTERN_NAMES[kind] + "/640x480/";
        const double* few = reporter.time(base + "1000/iterations:1000");
        const double* many = reporter.time(base + "100000/iterations:100000");
        // The row is left out unless both runs have a time. Each time is an average over its whole
        // run, so a factor near 1 means that frames did not grow dearer.
        if (few != nullptr && many != nullptr) {
            std::printf("%-10s %10.2f us %10.2f us  x%.2f\n", PATTERN_NAMES[kind], *few, *many, *many / *few);
        }
    }
    return 0;
}
