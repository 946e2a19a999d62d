// The layer's top-level windows on a desktop with a window manager: a press
// on a caption that becomes a move only past the drag threshold, the
// desktop's keyboard focus coming and going (the caption and Alt alone), the
// owner that a dialog stands above, and the scale lowered to fit the screen.
#include <gtest/gtest.h>

#include <cairo.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/pump.h"
#include "win16/backend/headless/headless.h"
#include "win16/gdi/surface.h"
#include "win16/host.h"
#include "win16/metrics.h"
#include "win16/window/nonclient.h"
#include "win16/window/window.h"
#include "win16/windows.h"

namespace {

using win16::backend::EventKind;
using win16::backend::InputEvent;
using win16::backend::SurfaceId;

// The headless desktop with a window manager's part played: it takes the
// caption moves it is offered, and notes the owners and focus requests.
class ManagedDesktop : public win16::backend::HeadlessBackend {
public:
    ManagedDesktop() : HeadlessBackend(640, 480, true) {}
    bool beginDrag(SurfaceId id, int x, int y) override {
        drags.push_back({static_cast<int>(id), x, y});
        return takesDrags;
    }
    void setOwner(SurfaceId id, SurfaceId owner, bool modal) override {
        owners.push_back({static_cast<int>(id), static_cast<int>(owner), modal ? 1 : 0});
    }
    void focusSurface(SurfaceId id) override {
        focusAsked.push_back(static_cast<int>(id));
        HeadlessBackend::focusSurface(id);
    }

    bool takesDrags = false;
    std::vector<std::vector<int>> drags;   // {surface, x, y}
    std::vector<std::vector<int>> owners;  // {surface, owner, modal}
    std::vector<int> focusAsked;
};

constexpr int LEFT = 100;
constexpr int TOP = 80;

class ManagedWindows : public ::testing::Test {
protected:
    void SetUp() override {
        win16::StartLayer(desktop);
        WNDCLASS wc{};
        wc.lpfnWndProc = DefWindowProc;
        wc.hbrBackground = GetStockObject(WHITE_BRUSH);
        wc.lpszClassName = "Framed";
        ASSERT_TRUE(RegisterClass(&wc));
    }
    void TearDown() override { win16::StopLayer(); }

    HWND framed(HWND owner = 0, int x = LEFT, int y = TOP) {
        HWND hwnd = CreateWindow("Framed", "Test", WS_POPUP | WS_CAPTION | WS_SYSMENU, x, y, 320, 200, owner, 0, 0,
                                 nullptr);
        ShowWindow(hwnd, SW_SHOWNORMAL);
        return hwnd;
    }
    void input(EventKind kind, int x, int y, UINT vk = 0, SurfaceId surface = 0) {
        InputEvent e;
        e.kind = kind;
        e.x = x;
        e.y = y;
        e.vk = static_cast<std::uint16_t>(vk);
        e.surface = surface;
        desktop.scheduleInput(at += 50, e);
    }
    void pump() { test_support::PumpUntilStopped(); }
    // The colour of the caption bar at its right end, away from the title.
    std::uint32_t captionColour(HWND hwnd) {
        win16::Window* w = win16::FindWindow(hwnd);
        cairo_surface_t* image = w->surface->image();
        cairo_surface_flush(image);
        const unsigned char* row = cairo_image_surface_get_data(image) +
                                   static_cast<std::size_t>(win16::metrics::Border() + 4) *
                                       cairo_image_surface_get_stride(image);
        return reinterpret_cast<const std::uint32_t*>(row)[w->width - 8] & 0xFFFFFFu;
    }

    ManagedDesktop desktop;
    std::uint64_t at = 0;
};

TEST_F(ManagedWindows, APressOnTheCaptionBecomesAMoveOnlyPastTheDragThreshold) {
    struct Case {
        const char* name;
        bool windowManager;
        std::vector<std::pair<int, int>> path;  // where the pointer goes from the press, before the release
        bool escape;
        int movedX, movedY;  // how far the layer moved the window
        int drags;           // moves offered to the desktop (without a window manager it refuses them)
    };
    const std::vector<Case> cases = {
        {"a click leaves the window", false, {}, false, 0, 0, 0},
        {"a hand's tremor under the threshold leaves it", false, {{2, 1}, {3, -3}, {-3, 2}}, false, 0, 0, 0},
        {"past the threshold the window follows the pointer", false, {{2, 0}, {30, 20}, {45, -10}}, false, 45, -10, 1},
        {"Escape puts it back", false, {{30, 20}}, true, 0, 0, 1},
        {"a click offers the window manager no move", true, {}, false, 0, 0, 0},
        {"a tremor offers none either", true, {{3, 3}}, false, 0, 0, 0},
        {"past the threshold the window manager moves it", true, {{2, 0}, {30, 20}, {60, 40}}, false, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        desktop.takesDrags = c.windowManager;
        desktop.drags.clear();
        HWND hwnd = framed();
        int pressX = LEFT + 200;
        int pressY = TOP + 10;
        ASSERT_EQ(win16::HitTest(*win16::FindWindow(hwnd), pressX, pressY), HTCAPTION);
        input(EventKind::MouseMove, pressX, pressY);
        input(EventKind::ButtonDown, pressX, pressY);
        int x = pressX;
        int y = pressY;
        for (auto [dx, dy] : c.path) {
            x = pressX + dx;
            y = pressY + dy;
            input(EventKind::MouseMove, x, y);
        }
        if (c.escape) {
            input(EventKind::KeyDown, x, y, VK_ESCAPE);
            input(EventKind::KeyUp, x, y, VK_ESCAPE);
        }
        input(EventKind::ButtonUp, x, y);
        // After the release the pointer goes on alone.
        input(EventKind::MouseMove, x + 50, y + 50);
        pump();
        RECT r;
        GetWindowRect(hwnd, &r);
        EXPECT_EQ(r.left - LEFT, c.movedX);
        EXPECT_EQ(r.top - TOP, c.movedY);
        ASSERT_EQ(static_cast<int>(desktop.drags.size()), c.drags);
        if (c.drags > 0) {
            // From the press: the window manager moves the window as far as the pointer went.
            EXPECT_EQ(desktop.drags[0], (std::vector<int>{static_cast<int>(hwnd), pressX, pressY}));
        }
        DestroyWindow(hwnd);
    }
}

TEST_F(ManagedWindows, TheActiveCaptionIsDrawnInactiveWhileAnotherProgramHasTheKeyboard) {
    HWND hwnd = framed();
    pump();
    const std::uint32_t active = 0x000080;
    const std::uint32_t inactive = 0xFFFFFF;
    EXPECT_EQ(captionColour(hwnd), active);
    input(EventKind::FocusChanged, 0, 0, 0, 0);
    pump();
    EXPECT_EQ(captionColour(hwnd), inactive);
    EXPECT_EQ(GetActiveWindow(), hwnd) << "the program's own active window stays";
    input(EventKind::FocusChanged, 0, 0, 0, static_cast<SurfaceId>(hwnd));
    pump();
    EXPECT_EQ(captionColour(hwnd), active);
}

TEST_F(ManagedWindows, ADisabledWindowThatTheDesktopFocusedHandsTheKeyboardToTheActiveOne) {
    HWND settings = framed();
    EnableWindow(settings, FALSE);
    HWND password = framed(0, 200, 150);
    pump();
    ASSERT_EQ(GetActiveWindow(), password);
    desktop.focusAsked.clear();
    // The user picked the disabled one (Alt+Tab, a click): it gives the keyboard back.
    input(EventKind::FocusChanged, 0, 0, 0, static_cast<SurfaceId>(settings));
    // Focus on the active one itself, or on an enabled one, is left where it is.
    input(EventKind::FocusChanged, 0, 0, 0, static_cast<SurfaceId>(password));
    pump();
    EXPECT_EQ(desktop.focusAsked, (std::vector<int>{static_cast<int>(password)}));
}

// A dialog whose owner shows stands above it; one whose owner is hidden (the
// program's saver window) stands above the window the user worked in, which
// it disabled; a window without an owner stands above nothing.
TEST_F(ManagedWindows, AnOwnedWindowStandsAboveTheWindowItWaitsFor) {
    HWND hidden = CreateWindow("Framed", "Main", WS_POPUP, 0, 0, 640, 480, 0, 0, 0, nullptr);
    HWND settings = framed(hidden);
    HWND box = framed(settings, 150, 100);
    EnableWindow(box, FALSE);
    HWND password = framed(hidden, 200, 150);
    EnableWindow(box, TRUE);
    framed(0, 10, 10);
    using Row = std::vector<int>;
    EXPECT_EQ(desktop.owners, (std::vector<Row>{{static_cast<int>(settings), 0, 0},
                                                {static_cast<int>(box), static_cast<int>(settings), 0},
                                                {static_cast<int>(password), static_cast<int>(box), 1}}));
}

TEST(ScaleFit, TheScaleIsLoweredUntilA640By480ScreenFitsAndThenStays) {
    struct Case {
        int width, height, asked, chosen;
    };
    const Case cases[] = {
        {640, 480, 2, 1},   {1024, 768, 3, 1}, {1024, 768, 2, 1},  {1280, 960, 2, 2},
        {1920, 1080, 2, 2}, {1920, 1080, 3, 2}, {2560, 1440, 3, 3}, {800, 600, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " at " + std::to_string(c.asked));
        win16::backend::HeadlessBackend desktop(c.width, c.height, true, c.asked);
        win16::StartLayer(desktop);
        EXPECT_EQ(win16::metrics::Scale(), c.chosen);
        // A screen that changes later changes no size of windows made already.
        desktop.resizeScreen(640, 480);
        EXPECT_EQ(win16::metrics::Scale(), c.chosen);
        win16::StopLayer();
    }
}

// The dialogs open on the primary monitor (the first): the scale is lowered
// until a 640 x 480 screen fits on that one, whatever the others add to the
// whole screen's size.
TEST(ScaleFit, TheScaleFitsThePrimaryMonitorNotTheWholeScreen) {
    using win16::backend::ScreenRect;
    struct Case {
        const char* layout;
        int width, height, asked, chosen;
        std::vector<ScreenRect> monitors;
    };
    const Case cases[] = {
        {"1024x768 left of 1920x1080", 2944, 1080, 2, 1, {{0, 0, 1024, 768}, {1024, 0, 1920, 1080}}},
        {"1920x1080 over 1920x1080", 1920, 2160, 3, 2, {{0, 0, 1920, 1080}, {0, 1080, 1920, 1080}}},
        {"1024x768 right of 2560x1440", 3584, 1440, 3, 1, {{2560, 0, 1024, 768}, {0, 0, 2560, 1440}}},
        {"2560x1440 right of 1024x768", 3584, 1440, 3, 3, {{1024, 0, 2560, 1440}, {0, 0, 1024, 768}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        win16::backend::HeadlessBackend desktop(c.width, c.height, true, c.asked);
        desktop.setMonitors(c.monitors);
        win16::StartLayer(desktop);
        EXPECT_EQ(win16::metrics::Scale(), c.chosen);
        win16::StopLayer();
    }
}

}  // namespace
