// vs-x11-trail PATTERN FRAMES [--hand-back]: the program's display on the
// X11 backend as the program runs it (the layer, the saver window,
// ActivateSaver, one WM_PAINT a frame), driven without waiting for the
// timer. After FRAMES frames it checks, through a client of its own:
//   - the server holds the picture: the program keeps no screen-sized
//     shared image (where the server draws the figures at all);
//   - an Expose: a window mapped over the display and taken away again
//     leaves the picture exactly as it was;
//   - with --hand-back, a figure the server does not draw (a filled one,
//     black, at a black pixel) makes the program take the picture into
//     pixels of its own: the screen must not change, nor after an Expose,
//     nor does the peak memory grow by more than one screen's pixels (the
//     picture goes straight into the shared image), and FRAMES more frames
//     are then drawn by the program;
//   - no ghosts: every figure of the trail drawn once more in black leaves
//     the display all black, as each figure's erase removes what it lit.
// Prints what it found; exits 1 when a check fails, 2 when it cannot run.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "idle/idle.h"
#include "patterns/engine.h"
#include "patterns/patterns.h"
#include "resources/resources.h"
#include "shell/shell.h"
#include "win16/backend/x11/x11_backend.h"
#include "win16/host.h"

namespace {

constexpr UINT CLASS_NAME_STRING = 18;

const Family* FamilyOf(PatternKind kind) {
    switch (kind) {
        case PATTERN_CUBE:
            return &CUBE_FAMILY;
        case PATTERN_DRAGON:
            return &DRAGON_FAMILY;
        case PATTERN_TRIANGLES:
            return &TRIANGLES_FAMILY;
        default:
            return &TWO_CORNER_FAMILY;
    }
}

// The screen's pixels, 0x00RRGGBB, as the server shows them.
std::vector<unsigned long> Picture(Display* d, int width, int height) {
    XImage* image = XGetImage(d, DefaultRootWindow(d), 0, 0, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    std::vector<unsigned long> pixels;
    if (image == nullptr) {
        return pixels;
    }
    pixels.reserve(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            pixels.push_back(XGetPixel(image, x, y) & 0xFFFFFF);
        }
    }
    XDestroyImage(image);
    return pixels;
}

// Lets the backend take the server's events (an Expose among them) for a
// while; the pattern's timer (which keeps GetMessage returning) and paints
// are left undone.
void TakeEvents(int milliseconds) {
    const DWORD end = GetCurrentTime() + static_cast<DWORD>(milliseconds);
    MSG msg;
    while (static_cast<int>(end - GetCurrentTime()) > 0 && GetMessage(&msg, 0, 0, 0)) {
        if (msg.message != WM_TIMER && msg.message != WM_PAINT) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    }
}

void PaintOnce(HWND hwnd) {
    InvalidateRect(hwnd, nullptr, FALSE);
    UpdateWindow(hwnd);
}

// The bytes of the largest System V shared memory this process has attached
// (the shared images the server reads).
std::size_t LargestSharedImage() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    std::size_t largest = 0;
    while (std::getline(maps, line)) {
        if (line.find("SYSV") == std::string::npos) {
            continue;
        }
        std::istringstream in(line);
        std::string range;
        in >> range;
        const std::size_t dash = range.find('-');
        const std::size_t from = std::stoull(range.substr(0, dash), nullptr, 16);
        const std::size_t to = std::stoull(range.substr(dash + 1), nullptr, 16);
        largest = std::max(largest, to - from);
    }
    return largest;
}

// The process's peak resident memory, in bytes.
std::size_t PeakBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stoull(line.substr(6)) * 1024;
        }
    }
    return 0;
}

// Maps a window over the middle of the display and takes it away again.
void ExposeMiddle(Display* probe, int width, int height) {
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.background_pixel = 0xFFFFFF;
    const Window over = XCreateWindow(probe, DefaultRootWindow(probe), width / 4, height / 4,
                                      static_cast<unsigned>(width / 2), static_cast<unsigned>(height / 2), 0,
                                      CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel,
                                      &attrs);
    XMapRaised(probe, over);
    XSync(probe, False);
    TakeEvents(200);
    XDestroyWindow(probe, over);
    XSync(probe, False);
    TakeEvents(300);
    XSync(probe, False);
}

std::size_t Differing(const std::vector<unsigned long>& before, const std::vector<unsigned long>& after, int width,
                      const char* what) {
    std::size_t changed = 0;
    for (std::size_t i = 0; i < before.size() && i < after.size(); ++i) {
        if (before[i] != after[i] && changed++ < 5) {
            std::fprintf(stderr, "at %zu,%zu: %06lx, %s %06lx\n", i % width, i / width, before[i], what, after[i]);
        }
    }
    return changed + (before.size() != after.size() ? 1 : 0);
}

}  // namespace

int main(int argc, char** argv) {
    const bool handBack = argc == 4 && std::strcmp(argv[3], "--hand-back") == 0;
    if (argc != 3 && !handBack) {
        std::fprintf(stderr, "usage: vs-x11-trail PATTERN FRAMES [--hand-back]\n");
        return 2;
    }
    PatternKind kind = PATTERN_COUNT;
    for (PatternKind k = 1; k < PATTERN_COUNT; ++k) {
        if (std::strcmp(PATTERN_NAMES[k], argv[1]) == 0) {
            kind = k;
        }
    }
    const int frames = std::atoi(argv[2]);
    Display* probe = XOpenDisplay(nullptr);
    if (kind == PATTERN_COUNT || frames <= 0 || probe == nullptr) {
        std::fprintf(stderr, "vs-x11-trail: no such pattern, no frames or no display\n");
        return 2;
    }
    const int width = DisplayWidth(probe, DefaultScreen(probe));
    const int height = DisplayHeight(probe, DefaultScreen(probe));

    std::unique_ptr<win16::backend::X11Backend> backend = win16::backend::X11Backend::open();
    win16::StartLayer(*backend);
    ResetProgram();
    RegisterProgramResources();
    const HINSTANCE instance = win16::NewInstance();
    win16::SetCurrentInstance(instance);
    saverSettings.speed = 100;
    saverSettings.minutes = 10;
    saverSettings.pattern = kind;
    saverSettings.autoload = 0;
    std::strcpy(saverSettings.password, "None");
    saverState.instance = instance;
    saverState.screenHeight = static_cast<std::int16_t>(GetSystemMetrics(SM_CYSCREEN));
    saverState.mousePresent = static_cast<WORD>(GetSystemMetrics(SM_MOUSEPRESENT));
    RegisterSaverClass(instance);
    char className[32];
    LoadString(instance, CLASS_NAME_STRING, className, sizeof className);
    saverState.saverWindow =
        CreateWindow(className, APP_NAME, WS_POPUP | WS_BORDER, 0, 0, width, height, 0, 0, instance, nullptr);
    saverState.timerCallback = MakeProcInstance(LULLTIMER, instance);
    ActivateSaver();
    TakeEvents(300);  // shown, and its first paint's black on the screen
    const HWND hwnd = saverState.saverWindow;
    for (int i = 0; i < frames; ++i) {
        PaintOnce(hwnd);
    }
    TakeEvents(100);
    XSync(probe, False);
    int failed = 0;

    const std::size_t screenBytes = static_cast<std::size_t>(width) * height * 4;
    const bool held = LargestSharedImage() < screenBytes;
    std::printf("%s: the server %s the picture\n", argv[1], held ? "holds" : "does not hold");
    failed += !held;

    const std::vector<unsigned long> before = Picture(probe, width, height);
    std::size_t lit = 0;
    for (unsigned long p : before) {
        lit += p != 0;
    }
    ExposeMiddle(probe, width, height);
    const std::size_t changed = Differing(before, Picture(probe, width, height), width, "after the Expose");
    std::printf("%s after %d frames: %zu pixels lit; after an Expose %zu pixels differ\n", argv[1], frames, lit,
                changed);
    failed += changed != 0 || lit == 0;

    if (handBack) {
        // A filled figure, black on a black pixel: the program's pixels now.
        std::size_t at = 0;
        while (at < before.size() && before[at] != 0) {
            ++at;
        }
        const int x = static_cast<int>(at % width);
        const int y = static_cast<int>(at / width);
        std::ofstream("/proc/self/clear_refs") << "5";  // the peak from now on
        const std::size_t peakBefore = PeakBytes();
        const HDC hdc = GetDC(hwnd);
        SelectObject(hdc, GetStockObject(BLACK_BRUSH));
        SelectObject(hdc, GetStockObject(NULL_PEN));
        Rectangle(hdc, x, y, x + 1, y + 1);
        ReleaseDC(hwnd, hdc);
        TakeEvents(100);
        XSync(probe, False);
        const bool own = LargestSharedImage() >= screenBytes;
        // Drawn straight into the shared image: never a second copy of the screen.
        const std::size_t grown = PeakBytes() - peakBefore;
        std::printf("%s: the peak grew by %.2f screens when the picture was taken back\n", argv[1],
                    static_cast<double>(grown) / static_cast<double>(screenBytes));
        failed += grown > screenBytes * 3 / 2;
        const std::size_t taken = Differing(before, Picture(probe, width, height), width, "taken into pixels");
        ExposeMiddle(probe, width, height);
        const std::size_t exposed = Differing(before, Picture(probe, width, height), width, "then after an Expose");
        std::printf("%s taken into the program's pixels (%s): %zu pixels differ, after an Expose %zu\n", argv[1],
                    own ? "a shared image now" : "but no shared image", taken, exposed);
        failed += !own || taken != 0 || exposed != 0;
        for (int i = 0; i < frames; ++i) {
            PaintOnce(hwnd);
        }
        TakeEvents(100);
    }

    // The whole trail once more in black, as each frame erases its oldest figure.
    {
        InvalidateRect(hwnd, nullptr, FALSE);
        PAINTSTRUCT ps;
        const HDC hdc = BeginPaint(hwnd, &ps);
        SetUpSurface(hdc);
        const Family& family = *FamilyOf(kind);
        SelectObject(hdc, penSet.eraserPen);
        if (family.hollowFigures) {
            SelectObject(hdc, GetStockObject(NULL_BRUSH));
        }
        for (int slot = 0; slot < family.ring.length; slot += family.ring.stride) {
            family.draw(hdc, slot);
        }
        EndPaint(hwnd, &ps);
    }
    TakeEvents(100);
    XSync(probe, False);
    const std::vector<unsigned long> erased = Picture(probe, width, height);
    std::size_t left = 0;
    int firstX = -1;
    int firstY = -1;
    for (std::size_t i = 0; i < erased.size(); ++i) {
        if (erased[i] != 0) {
            if (left++ == 0) {
                firstX = static_cast<int>(i % width);
                firstY = static_cast<int>(i / width);
            }
        }
    }
    std::printf("%s with its trail erased: %zu pixels not black", argv[1], left);
    if (left != 0) {
        std::printf(" (the first at %d,%d)", firstX, firstY);
    }
    std::printf("\n");
    failed += left != 0 || erased.empty();

    XCloseDisplay(probe);
    win16::StopLayer();
    return failed ? 1 : 0;
}
