// What the pattern tests share: the layer on the headless desktop with a
// full-screen window whose WM_PAINT draws one frame, the drawing calls of
// each frame as the trace writes them, and a replay of traced calls onto a
// surface of its own, to compare pixels against.
#pragma once
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "patterns/engine.h"
#include "patterns/patterns.h"
#include "shell/saver.h"
#include "shell/shell.h"
#include "win16/backend/headless/headless.h"
#include "win16/gdi/gdi_internal.h"
#include "win16/gdi/surface.h"
#include "win16/host.h"
#include "win16/windows.h"

namespace pattern_test {

// Lets a test paint pattern frames one at a time and look at them either as traced calls or as
// pixels. PatternTest::start builds the layer, window and trace, startPattern selects and starts a
// pattern, and frame forces a WM_PAINT that reaches PaintFrame through the window procedure here.
// The trace text of that paint goes through ParseCall and comes back as a list of calls. Replay
// issues such calls again on a separate surface, and ComparePixels sets that surface against the
// window's. start has to come first, since the other steps use its backend, window and trace
// stream.
inline LRESULT PaintProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        BeginPaint(hwnd, &ps);
        PaintFrame(ps.hdc);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

// A traced call split into its name and its arguments ("pen(20, 0x0000FF)"
// stays one argument); the result is dropped.
struct Call {
    std::string name;
    // The device context is the first argument, so coordinates begin at index 1.
    std::vector<std::string> args;
    std::string text;  // name(args), as traced
};

// For "MoveTo(hdc, 3, 4) -> 1" the text is "MoveTo(hdc, 3, 4)", the name "MoveTo" and the
// arguments "hdc", "3" and "4". A line without a parenthesis becomes a name with no arguments.
inline Call ParseCall(const std::string& line) {
    Call call;
    const std::string::size_type arrow = line.find(" -> ");
    call.text = arrow == std::string::npos ? line : line.substr(0, arrow);
    const std::string::size_type open = call.text.find('(');
    call.name = call.text.substr(0, open);
    if (open == std::string::npos) {
        return call;
    }
    std::string current;
    int depth = 0;
    // Ends before the last character, the closing parenthesis of the call. Only commas at depth 0
    // separate, so "SelectObject(hdc, pen(20, 0x0000FF))" yields two arguments.
    for (std::size_t i = open + 1; i + 1 < call.text.size(); ++i) {
        const char ch = call.text[i];
        if (ch == ',' && depth == 0) {
            call.args.push_back(current);
            current.clear();
            ++i;  // the space after the comma
            continue;
        }
        depth += ch == '(' ? 1 : ch == ')' ? -1 : 0;
        current += ch;
    }
    // No comma follows the last argument, so it is added here; for an empty list there is nothing
    // to add.
    if (!current.empty()) {
        call.args.push_back(current);
    }
    return call;
}

// Holds one layer, window and trace at a time. A test may call start repeatedly for other screen
// sizes, as each call first takes down the one before.
class PatternTest : public ::testing::Test {
protected:
    void TearDown() override { stop(); }

    // The layer on a headless screen of this size, the program's state as at
    // start, the saver's pens made, and a shown full-screen window.
    void start(int width, int height) {
        stop();
        backend_ = std::make_unique<win16::backend::HeadlessBackend>(width, height, true);
        win16::StartLayer(*backend_);
        ResetProgram();
        instance_ = win16::NewInstance();
        WNDCLASS wc{};
        wc.lpfnWndProc = PaintProc;
        wc.hInstance = instance_;
        wc.hbrBackground = GetStockObject(BLACK_BRUSH);
        wc.lpszClassName = "PatternTest";
        ASSERT_TRUE(RegisterClass(&wc));
        window_ = CreateWindow("PatternTest", "", WS_POPUP, 0, 0, width, height, 0, 0, instance_, nullptr);
        ASSERT_NE(window_, 0);
        saverState.instance = instance_;
        saverState.saverWindow = window_;
        // Must be set before CreatePenSet, which takes no arguments: the colours of the pens
        // depend on the screen's height.
        saverState.screenHeight = static_cast<std::int16_t>(height);
        CreatePenSet();
        ShowWindow(window_, SW_SHOWMAXIMIZED);
        // Opened only after the window is up, so the calls of the setup stay out of the trace. The
        // stream allocates the buffer and keeps the pointer and length up to date.
        traceFile_ = ::open_memstream(&traceText_, &traceLength_);
        win16::SetTrace({traceFile_, true});
        taken_ = 0;
    }

    // Does nothing without a backend, so the first start and a TearDown after a test that never
    // started may both call it. The trace is switched off before its stream closes, and the layer
    // stops before the backend it refers to is destroyed.
    void stop() {
        if (backend_ == nullptr) {
            return;
        }
        win16::SetTrace({});
        std::fclose(traceFile_);
        // The buffer of a memory stream belongs to the caller once the stream is closed.
        std::free(traceText_);
        traceText_ = nullptr;
        win16::StopLayer();
        backend_.reset();
    }

    // Starts `kind` with the tick count at `clock`.
    void startPattern(PatternKind kind, std::uint32_t clock = 0) {
        saverSettings.pattern = kind;
        // The clock has to be set first, because the start positions are seeded from the tick
        // count.
        backend_->setClock(clock);
        StartPattern();
        // Drops the calls of the start itself, so the next frame returns those of its paint alone.
        takeCalls();
    }

    // One paint of the window, as the pattern timer causes it; the calls it made.
    std::vector<Call> frame() {
        // FALSE leaves the background unerased; with TRUE the black class brush would wipe the
        // trail of earlier frames. UpdateWindow then sends WM_PAINT directly, so the frame is
        // complete when it returns.
        InvalidateRect(window_, nullptr, FALSE);
        UpdateWindow(window_);
        return takeCalls();
    }

    // The calls traced since the last take, without the window system's own.
    std::vector<Call> takeCalls() {
        // The buffer pointer and length are valid only after a flush. Later writes may move the
        // buffer, which is why the position is kept as an offset and not as a pointer.
        std::fflush(traceFile_);
        std::istringstream in(std::string(traceText_ + taken_, traceLength_ - taken_));
        taken_ = traceLength_;
        std::vector<Call> calls;
        for (std::string line; std::getline(in, line);) {
            // Cuts off the time in front of the call: "500 LineTo(hdc, 3, 4)" becomes "LineTo(hdc,
            // 3, 4)".
            Call call = ParseCall(line.substr(line.find(' ') + 1));
            static const char* const windowCalls[] = {"InvalidateRect", "UpdateWindow", "BeginPaint", "EndPaint",
                                                      "GetClientRect", "DefWindowProc"};
            bool skip = false;
            for (const char* name : windowCalls) {
                skip = skip || call.name == name;
            }
            if (!skip) {
                calls.push_back(std::move(call));
            }
        }
        return calls;
    }

    // The window's live surface, not a copy, so later frames change what the reference shows.
    win16::Surface& screen() { return *win16::WindowSurface(window_); }

    std::unique_ptr<win16::backend::HeadlessBackend> backend_;
    HINSTANCE instance_ = 0;
    HWND window_ = 0;
    std::FILE* traceFile_ = nullptr;
    char* traceText_ = nullptr;
    std::size_t traceLength_ = 0;
    // Bytes of the trace that earlier takes have already handed out.
    std::size_t taken_ = 0;
};

// Plays traced drawing calls onto a surface of its own through the same GDI.
class Replay {
public:
    Replay(int width, int height) : surface_(width, height) {
        hdc_ = win16::gdi::CreateDeviceContext(&surface_, 0, 0, {0, 0, width, height}, 0);
    }
    // The body runs before the members are destroyed, so the device context goes while the surface
    // it draws on still exists.
    ~Replay() { win16::gdi::DeleteDeviceContext(hdc_); }

    // All calls share one device context, so the selected pen, the mapping and the current point
    // carry over from call to call and from frame to frame. The order of the calls therefore
    // matters.
    void play(const std::vector<Call>& calls) {
        for (const Call& call : calls) {
            play(call);
        }
    }

    win16::Surface& surface() { return surface_; }

private:
    static int Int(const std::string& text) { return std::atoi(text.c_str()); }

    // Turns an object's name in the trace into a handle. Names outside the stock table must read
    // as a pen, which is made once and then found again by its text; a handle of 0 marks an entry
    // that the lookup has just created.
    HGDIOBJ object(const std::string& text) {
        static const std::map<std::string, int> stock = {{"NULL_BRUSH", NULL_BRUSH}, {"BLACK_PEN", BLACK_PEN},
                                                         {"WHITE_BRUSH", WHITE_BRUSH}};
        if (auto it = stock.find(text); it != stock.end()) {
            return GetStockObject(it->second);
        }
        auto& pen = pens_[text];
        if (pen == 0) {
            unsigned width = 0;
            unsigned colour = 0;
            EXPECT_EQ(std::sscanf(text.c_str(), "pen(%u, 0x%x)", &width, &colour), 2) << text;
            pen = CreatePen(PS_SOLID, static_cast<int>(width), colour);
        }
        return pen;
    }

    // Call names without a branch, such as GetStockObject, are passed over. The traced device
    // context is ignored in favour of the replay's own, and a missing argument throws through
    // at().
    void play(const Call& c) {
        const auto& a = c.args;
        auto arg = [&](std::size_t i) { return Int(a.at(i)); };
        if (c.name == "SelectObject") {
            SelectObject(hdc_, object(a.at(1)));
        } else if (c.name == "SetMapMode") {
            SetMapMode(hdc_, arg(1));
        } else if (c.name == "SetWindowExt") {
            SetWindowExt(hdc_, arg(1), arg(2));
        } else if (c.name == "SetViewportExt") {
            SetViewportExt(hdc_, arg(1), arg(2));
        } else if (c.name == "SetBkMode") {
            SetBkMode(hdc_, arg(1));
        } else if (c.name == "MoveTo") {
            MoveTo(hdc_, arg(1), arg(2));
        } else if (c.name == "LineTo") {
            LineTo(hdc_, arg(1), arg(2));
        } else if (c.name == "Rectangle") {
            Rectangle(hdc_, arg(1), arg(2), arg(3), arg(4));
        } else if (c.name == "Ellipse") {
            Ellipse(hdc_, arg(1), arg(2), arg(3), arg(4));
        } else if (c.name == "Arc") {
            Arc(hdc_, arg(1), arg(2), arg(3), arg(4), arg(5), arg(6), arg(7), arg(8));
        } else if (c.name == "Chord") {
            Chord(hdc_, arg(1), arg(2), arg(3), arg(4), arg(5), arg(6), arg(7), arg(8));
        } else if (c.name == "Pie") {
            Pie(hdc_, arg(1), arg(2), arg(3), arg(4), arg(5), arg(6), arg(7), arg(8));
        } else if (c.name == "Polyline") {
            // The count comes last, after the coordinate pairs: in "Polyline(hdc, 1, 2, 3, 4, 2)"
            // point 0 is at arguments 1 and 2, point 1 at 3 and 4.
            const int count = Int(a.back());
            std::vector<POINT> points(count);
            for (int i = 0; i < count; ++i) {
                points[i] = {static_cast<std::int16_t>(arg(1 + 2 * i)), static_cast<std::int16_t>(arg(2 + 2 * i))};
            }
            Polyline(hdc_, points.data(), count);
        }
    }

    win16::Surface surface_;
    HDC hdc_;
    std::map<std::string, HPEN> pens_;
};

// The number of pixels that differ; on a difference both pictures go to the
// test's temporary directory.
inline int ComparePixels(win16::Surface& actual, win16::Surface& expected, const std::string& name) {
    // Cairo may hold back drawing, so both surfaces are flushed before their memory is read
    // directly.
    cairo_surface_flush(actual.image());
    cairo_surface_flush(expected.image());
    const unsigned char* a = cairo_image_surface_get_data(actual.image());
    const unsigned char* e = cairo_image_surface_get_data(expected.image());
    const int strideA = cairo_image_surface_get_stride(actual.image());
    const int strideE = cairo_image_surface_get_stride(expected.image());
    int differ = 0;
    // The loops follow the size of the actual surface, so the expected one must be at least as
    // large.
    for (int y = 0; y < actual.height(); ++y) {
        const auto* rowA = reinterpret_cast<const std::uint32_t*>(a + y * strideA);
        const auto* rowE = reinterpret_cast<const std::uint32_t*>(e + y * strideE);
        for (int x = 0; x < actual.width(); ++x) {
            // The top byte of a pixel is no colour and is left out of the comparison.
            differ += (rowA[x] & 0xFFFFFF) != (rowE[x] & 0xFFFFFF);
        }
    }
    if (differ != 0) {
        const std::string base = ::testing::TempDir() + name;
        cairo_surface_write_to_png(actual.image(), (base + "-actual.png").c_str());
        cairo_surface_write_to_png(expected.image(), (base + "-expected.png").c_str());
        ADD_FAILURE() << differ << " pixels differ; pictures at " << base << "-{actual,expected}.png";
    }
    return differ;
}

}  // namespace pattern_test
