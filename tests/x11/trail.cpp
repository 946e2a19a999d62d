// vs-x11-trail PATTERN FRAMES: the program's display on the X11 backend as
// the program runs it (the layer, the saver window, ActivateSaver, one
// WM_PAINT a frame), driven without waiting for the timer. After FRAMES
// frames it checks, through a client of its own:
//   - an Expose: a window mapped over the display and taken away again
//     leaves the picture exactly as it was;
//   - no ghosts: every figure of the trail drawn once more in black leaves
//     the display all black, as each figure's erase removes what it lit.
// Prints what it found; exits 1 when a check fails, 2 when it cannot run.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: vs-x11-trail PATTERN FRAMES\n");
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

    const std::vector<unsigned long> before = Picture(probe, width, height);
    std::size_t lit = 0;
    for (unsigned long p : before) {
        lit += p != 0;
    }
    // Another window over the middle of the display, then gone.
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
    const std::vector<unsigned long> after = Picture(probe, width, height);
    std::size_t changed = 0;
    for (std::size_t i = 0; i < before.size() && i < after.size(); ++i) {
        if (before[i] != after[i] && changed++ < 5) {
            std::fprintf(stderr, "at %zu,%zu: %06lx, after the Expose %06lx\n", i % width, i / width, before[i],
                         after[i]);
        }
    }
    std::printf("%s after %d frames: %zu pixels lit; after an Expose %zu pixels differ\n", argv[1], frames, lit,
                changed);
    failed += changed != 0 || lit == 0 || after.size() != before.size();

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
