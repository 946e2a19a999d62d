// The renderer's run of the program: start-up as far as the hidden saver
// window, then ActivateSaver at the requested tick count, and a message loop
// that hands each paint of the saver window to the window procedure with the
// trace on, so that the trace holds the frames' calls and nothing of the
// renderer's own loop.
#include "tools/render/renderer.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "idle/idle.h"
#include "patterns/patterns.h"
#include "resources/resources.h"
#include "shell/shell.h"
#include "win16/host.h"
#include "win16/trace.h"

namespace render {
namespace {

constexpr UINT CLASS_NAME_STRING = 18;
constexpr int TIMER_RESOLUTION_MS = 10;

}  // namespace

Renderer::Renderer(const Options& options, std::FILE* trace)
    : options_(options),
      trace_(trace),
      desktop_(options.width, options.height, true),
      screen_(options.width, options.height) {
    desktop_.setClock(options.clock);
    // Timers keep the run going; only a display without one (None) ends it.
    desktop_.stopWhenIdle(false);
    win16::StartLayer(desktop_);
    ResetProgram();
    RegisterProgramResources();
    const HINSTANCE instance = win16::NewInstance();
    win16::SetCurrentInstance(instance);

    saverSettings.speed = static_cast<std::int16_t>(options.speed);
    saverSettings.minutes = 10;
    saverSettings.pattern = options.pattern;
    saverSettings.autoload = 0;
    std::strcpy(saverSettings.password, "None");

    win16::trace::Callback program;
    saverState.instance = instance;
    saverState.screenHeight = static_cast<std::int16_t>(GetSystemMetrics(SM_CYSCREEN));
    saverState.mousePresent = static_cast<WORD>(GetSystemMetrics(SM_MOUSEPRESENT));
    RegisterSaverClass(instance);
    char className[32];
    LoadString(instance, CLASS_NAME_STRING, className, sizeof className);
    // Its WM_CREATE makes the pens.
    saverState.saverWindow = CreateWindow(className, APP_NAME, WS_POPUP | WS_BORDER, 0, 0, options.width,
                                          options.height, 0, 0, instance, nullptr);
    saverState.timerCallback = MakeProcInstance(LULLTIMER, instance);
    ActivateSaver();
}

Renderer::~Renderer() {
    win16::SetTrace({});
    win16::StopLayer();
}

int Renderer::framePeriod() const {
    return std::max(100 - options_.speed, TIMER_RESOLUTION_MS);
}

win16::Surface& Renderer::screen() {
    cairo_t* cr = cairo_create(screen_.image());
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    desktop_.compose(cr);
    cairo_destroy(cr);
    cairo_surface_flush(screen_.image());
    return screen_;
}

int Renderer::run(const FrameHandler& onFrame) {
    int painted = 0;
    MSG msg;
    try {
        while (painted < options_.frames && GetMessage(&msg, 0, 0, 0)) {
            if (msg.message != WM_PAINT || msg.hwnd != saverState.saverWindow) {
                TranslateMessage(&msg);
                DispatchMessage(&msg);
                continue;
            }
            if (trace_ != nullptr) {
                win16::SetTrace({trace_, true});
                win16::TraceNote("frame " + std::to_string(painted));
            }
            {
                win16::trace::Callback program;
                LULLPROC(msg.hwnd, WM_PAINT, msg.wParam, msg.lParam);
            }
            win16::SetTrace({});
            const bool more = onFrame(painted, desktop_.now(), screen());
            ++painted;
            if (!more) {
                break;
            }
        }
    } catch (const win16::RunStopped&) {
        // None: nothing more will ever be painted.
    }
    if (trace_ != nullptr) {
        std::fflush(trace_);
    }
    return painted;
}

}  // namespace render
