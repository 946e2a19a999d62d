// The window system's subtle rules: the order in which messages come, timers
// dispatched inside a nested modal loop, the 10 ms resolution and the fixed
// pool, input routed to disabled windows, and the key state's "pressed since
// the last query" bit.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/pump.h"
#include "win16/backend/headless/headless.h"
#include "win16/gdi/surface.h"
#include "win16/host.h"
#include "win16/window/window.h"
#include "win16/windows.h"

namespace {

using win16::backend::EventKind;
using win16::backend::InputEvent;

std::vector<std::string> seen;

LRESULT RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            BeginPaint(hwnd, &ps);
            EndPaint(hwnd, &ps);
            seen.push_back("paint");
            return 0;
        }
        case WM_SETCURSOR:
            seen.push_back("setcursor " + std::to_string(hwnd) + " hit " + std::to_string(LOWORD(lParam)));
            return 0;
        case WM_USER:
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_NCLBUTTONDBLCLK:
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            seen.push_back("msg " + std::to_string(msg) + " to " + std::to_string(hwnd));
            return 0;
        default:
            return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

std::vector<UINT> ticks;
void TimerProc(HWND, UINT, UINT id, DWORD) {
    ticks.push_back(id);
    seen.push_back("timer");
}

class WindowSystem : public ::testing::Test {
protected:
    void SetUp() override {
        win16::StartLayer(desktop);
        seen.clear();
        ticks.clear();
        WNDCLASS wc{};
        wc.lpfnWndProc = RecordingProc;
        wc.hbrBackground = GetStockObject(BLACK_BRUSH);
        wc.lpszClassName = "Recorder";
        ASSERT_TRUE(RegisterClass(&wc));
    }
    void TearDown() override { win16::StopLayer(); }

    HWND window(int x, int y, int w, int h, HWND owner = 0) {
        return CreateWindow("Recorder", "", WS_POPUP, x, y, w, h, owner, 0, 0, nullptr);
    }
    void input(std::uint32_t at, EventKind kind, int x = 0, int y = 0, UINT vk = 0, bool doubleClick = false) {
        InputEvent e;
        e.kind = kind;
        e.x = x;
        e.y = y;
        e.vk = static_cast<std::uint16_t>(vk);
        e.doubleClick = doubleClick;
        desktop.scheduleInput(at, e);
    }
    // Dispatches until the desktop's schedule runs out.
    void pump() { test_support::PumpUntilStopped(); }

    // Lets what showing windows set off (paint, the cursor check) run, then forgets it.
    void settle() {
        test_support::Settle(desktop);
        seen.clear();
    }

    win16::backend::HeadlessBackend desktop{640, 480, true};
};

TEST_F(WindowSystem, PostedBeforeInputBeforePaintBeforeTimers) {
    HWND w = window(0, 0, 640, 480);
    ShowWindow(w, SW_SHOWNORMAL);
    settle();
    InvalidateRect(w, nullptr, FALSE);
    SetTimer(0, 1, 10, TimerProc);
    input(20, EventKind::MouseMove, 5, 5);
    desktop.scheduleAction(20, [w] { PostMessage(w, WM_USER, 0, 0); });
    desktop.stopAt(25);
    pump();
    std::vector<std::string> expected = {
        "paint",                              // paint comes before the first timer
        "timer",                              // at 10 ms
        "msg 1024 to " + std::to_string(w),   // posted at 20 ms, ahead of the move of the same moment
        "setcursor " + std::to_string(w) + " hit 1",
        "msg 512 to " + std::to_string(w),
        "timer",                              // at 20 ms, last of all
    };
    EXPECT_EQ(seen, expected);
}

TEST_F(WindowSystem, TimersRunInsideAMessageBoxLoop) {
    HWND owner = window(0, 0, 100, 100);
    SetTimer(0, 1, 1000, TimerProc);
    InputEvent enter;
    enter.kind = EventKind::KeyDown;
    enter.vk = VK_RETURN;
    desktop.scheduleInput(3500, enter);
    int answer = MessageBox(owner, "Hello", "Box", MB_OK);
    EXPECT_EQ(answer, IDOK);
    EXPECT_EQ(ticks.size(), 3u);  // at 1, 2 and 3 seconds, while the box waited
    EXPECT_TRUE(win16::FindWindow(owner)->enabled);  // the owner was disabled only while the box ran
}

TEST_F(WindowSystem, ShortPeriodsFireEveryTenMilliseconds) {
    SetTimer(0, 1, 0, TimerProc);
    desktop.stopAt(1000);
    pump();
    EXPECT_EQ(ticks.size(), 100u);
}

// The ticks of a timer, and what serving each one costs (ms, by tick number).
std::vector<DWORD> tickTimes;
std::map<std::size_t, std::uint64_t> serveCost;
win16::backend::HeadlessBackend* servingDesktop = nullptr;
void CostlyTimerProc(HWND, UINT, UINT, DWORD time) {
    tickTimes.push_back(time);
    if (auto cost = serveCost.find(tickTimes.size()); cost != serveCost.end()) {
        servingDesktop->setClock(servingDesktop->clock() + cost->second);
    }
}

TEST_F(WindowSystem, APeriodicTimerKeepsItsScheduleWhenServedLateAndMakesNoBurstAfterAStall) {
    servingDesktop = &desktop;
    struct Case {
        const char* name;
        std::uint32_t wakeLateness;
        std::map<std::size_t, std::uint64_t> cost;
        std::size_t ticks;  // in the first second
    };
    const Case cases[] = {
        {"every wake-up 1 ms late", 1, {}, 100},
        // The ticks missed in a 35 ms stall at the 10th are one, and the
        // schedule starts again from the end of the stall.
        {"one tick stalls for 35 ms", 0, {{10, 35}}, 97},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tickTimes.clear();
        serveCost = c.cost;
        desktop.wakeLateBy(c.wakeLateness);
        std::uint64_t start = desktop.clock();
        UINT id = SetTimer(0, 1, 10, CostlyTimerProc);
        desktop.stopAt(start + 1000 + c.wakeLateness);
        pump();
        KillTimer(0, id);
        EXPECT_EQ(tickTimes.size(), c.ticks);
        for (std::size_t i = 1; i < tickTimes.size(); ++i) {
            EXPECT_GE(tickTimes[i] - tickTimes[i - 1], 9u) << "tick " << i;
        }
    }
}

std::vector<std::string> stamped;
void StampingTimerProc(HWND, UINT, UINT id, DWORD time) {
    stamped.push_back("timer " + std::to_string(id) + " at " + std::to_string(time));
}

TEST_F(WindowSystem, TimersAndTheScheduleRunAcrossTheClocksWrap) {
    // The tick count wraps after 2^32 ms; deadlines armed before it come after it.
    stamped.clear();
    const std::uint64_t wrap = std::uint64_t{1} << 32;
    desktop.setClock(wrap - 26);
    SetTimer(0, 1, 20, StampingTimerProc);
    SetTimer(0, 2, 50, StampingTimerProc);
    desktop.scheduleAction(wrap + 30, [] { stamped.push_back("action at " + std::to_string(GetCurrentTime())); });
    desktop.stopAt(wrap + 80);
    pump();
    const std::vector<std::string> expected = {
        "timer 1 at 4294967290", "timer 1 at 14", "timer 2 at 24", "action at 30",
        "timer 1 at 34",         "timer 1 at 54", "timer 1 at 74", "timer 2 at 74",
    };
    EXPECT_EQ(stamped, expected);
    EXPECT_EQ(desktop.clock(), wrap + 80);
}

TEST_F(WindowSystem, TimerPoolRefusesWhenFullAndGivesFreshIdentifiers) {
    win16::SetTimerPoolSize(2);
    UINT a = SetTimer(0, 1, 100, TimerProc);
    UINT b = SetTimer(0, 1, 100, TimerProc);
    EXPECT_NE(a, 0);
    EXPECT_NE(b, 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(SetTimer(0, 1, 100, TimerProc), 0);
    EXPECT_TRUE(KillTimer(0, a));
    EXPECT_FALSE(KillTimer(0, a));
    UINT c = SetTimer(0, 1, 100, TimerProc);
    EXPECT_NE(c, 0);
    EXPECT_NE(c, b);
}

TEST_F(WindowSystem, DisabledWindowGetsTheCursorMessageButNoButtons) {
    HWND back = window(0, 0, 640, 480);
    HWND front = window(100, 100, 200, 200, back);
    ShowWindow(back, SW_SHOWMAXIMIZED);
    ShowWindow(front, SW_SHOWNORMAL);
    EnableWindow(front, FALSE);
    EXPECT_EQ(GetFocus(), 0);  // disabling the focus window took the focus away
    settle();
    input(10, EventKind::MouseMove, 150, 150);
    input(10, EventKind::ButtonDown, 150, 150);
    input(20, EventKind::ButtonDown, 10, 10);
    pump();
    std::vector<std::string> expected = {
        "setcursor " + std::to_string(front) + " hit 65534",  // HTERROR
        "setcursor " + std::to_string(front) + " hit 65534",
        "setcursor " + std::to_string(back) + " hit 1",
        "msg 513 to " + std::to_string(back),
    };
    EXPECT_EQ(seen, expected);
}

// The desktop marks the second press of a double click; only a frame or a
// caption makes a double-click message of it. In a client area (the saver
// window's, a plain class as here) it is one more button-down, so each press
// counts as input of its own.
TEST_F(WindowSystem, ADoubleClickInAClientAreaIsTwoButtonDowns) {
    HWND framed = CreateWindow("Recorder", "Framed", WS_POPUP | WS_CAPTION, 100, 100, 300, 200, 0, 0, 0, nullptr);
    ShowWindow(framed, SW_SHOWNORMAL);
    settle();
    RECT client{};
    GetClientRect(framed, &client);
    POINT inside{static_cast<std::int16_t>(client.right / 2), static_cast<std::int16_t>(client.bottom / 2)};
    ClientToScreen(framed, &inside);
    const std::string down = "msg " + std::to_string(WM_LBUTTONDOWN) + " to " + std::to_string(framed);
    const std::string doubleOnFrame = "msg " + std::to_string(WM_NCLBUTTONDBLCLK) + " to " + std::to_string(framed);
    struct Case {
        const char* name;
        int x, y;
        std::vector<std::string> heard;
    };
    const Case cases[] = {
        {"in the client area", inside.x, inside.y, {down, down}},
        {"on the caption", inside.x, 102, {doubleOnFrame}},
    };
    std::uint32_t at = desktop.now();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seen.clear();
        input(at += 10, EventKind::ButtonDown, c.x, c.y);
        input(at += 10, EventKind::ButtonUp, c.x, c.y);
        input(at += 10, EventKind::ButtonDown, c.x, c.y, 0, true);
        input(at += 10, EventKind::ButtonUp, c.x, c.y);
        desktop.stopAt(at + 10);
        pump();
        std::vector<std::string> heard;
        for (const std::string& s : seen) {
            if (s.rfind("msg ", 0) == 0) {
                heard.push_back(s);
            }
        }
        EXPECT_EQ(heard, c.heard);
    }
}

TEST_F(WindowSystem, ShowingMaximisedActivatesEvenWhenDisabledAndKeysFollow) {
    HWND w = window(0, 0, 100, 100);
    EnableWindow(w, FALSE);
    ShowWindow(w, SW_SHOWMAXIMIZED);
    EXPECT_EQ(GetActiveWindow(), w);
    EXPECT_EQ(GetFocus(), 0);
    RECT r;
    GetClientRect(w, &r);
    EXPECT_EQ(r.right, 640);
    EXPECT_EQ(r.bottom, 480);
    seen.clear();
    input(10, EventKind::KeyDown, 0, 0, 'Q');
    pump();
    // With no focus the active window takes keys as system keys.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), "msg 260 to " + std::to_string(w));
}

TEST_F(WindowSystem, KeyStateRemembersAPressUntilAsked) {
    input(10, EventKind::GlobalKey, 0, 0, 'A');
    desktop.stopAt(20);
    pump();
    EXPECT_EQ(GetAsyncKeyState('A') & 1, 1);
    EXPECT_EQ(GetAsyncKeyState('A') & 1, 0);  // asked once: the bit is gone
    EXPECT_EQ(GetAsyncKeyState('E'), 0);
}

TEST_F(WindowSystem, HidingTheWindowUnderTheCursorAsksAgainWhoIsThere) {
    HWND back = window(0, 0, 640, 480);
    HWND front = window(0, 0, 640, 480);
    ShowWindow(back, SW_SHOWNORMAL);
    ShowWindow(front, SW_SHOWNORMAL);
    settle();
    ShowWindow(front, SW_HIDE);
    pump();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), "setcursor " + std::to_string(back) + " hit 1");
}

TEST_F(WindowSystem, DestroyingAHiddenWindowWithItsControlsAsksNobody) {
    // A dialog that ended is hidden before it goes; its controls were never
    // hidden themselves. Nothing changed under the cursor, so the window
    // there hears nothing: a second cursor message would end a plain display.
    HWND back = window(0, 0, 640, 480);
    HWND dialog = window(100, 100, 200, 200, back);
    CreateWindow("Recorder", "", WS_CHILD | WS_VISIBLE, 10, 10, 50, 20, dialog, 0, 0, nullptr);
    ShowWindow(back, SW_SHOWMAXIMIZED);
    ShowWindow(dialog, SW_SHOWNORMAL);
    ShowWindow(dialog, SW_HIDE);
    settle();
    DestroyWindow(dialog);
    pump();
    EXPECT_EQ(seen, std::vector<std::string>{});
}

// A desktop that hands each newly shown surface memory of its own to draw
// into, as the X11 backend hands shared memory, noting what the surface held
// itself then.
class HandingDesktop : public win16::backend::HeadlessBackend {
public:
    using HeadlessBackend::HeadlessBackend;
    void showSurface(win16::backend::SurfaceId id, const win16::backend::ScreenRect& where, win16::Surface& surface,
                     win16::backend::SurfaceRole role, const char* title) override {
        std::vector<std::uint32_t>& pixels = memory[id];
        if (!surface.drawsInto(reinterpret_cast<unsigned char*>(pixels.data()))) {
            ownWhenHanded.push_back(surface.ownBytes());
            pixels.assign(static_cast<std::size_t>(surface.width()) * surface.height(), 0);
            surface.usePixels(reinterpret_cast<unsigned char*>(pixels.data()), surface.width() * 4);
        }
        HeadlessBackend::showSurface(id, where, surface, role, title);
    }
    std::map<win16::backend::SurfaceId, std::vector<std::uint32_t>> memory;
    std::vector<std::size_t> ownWhenHanded;
};

class HandedSurfaces : public ::testing::Test {
protected:
    void SetUp() override { win16::StartLayer(desktop); }
    void TearDown() override { win16::StopLayer(); }
    HandingDesktop desktop{64, 48, true};
};

// The backend hears of a shown window before its frame or its erasing is
// drawn: a full-screen window's pixels are made once, in the backend's memory.
TEST_F(HandedSurfaces, ShownWindowIsDrawnOnlyIntoTheBackendsMemory) {
    WNDCLASS wc{};
    wc.lpfnWndProc = RecordingProc;
    wc.hbrBackground = GetStockObject(WHITE_BRUSH);
    wc.lpszClassName = "Handed";
    ASSERT_TRUE(RegisterClass(&wc));
    HWND w = CreateWindow("Handed", "", WS_POPUP | WS_BORDER, 0, 0, 64, 48, 0, 0, 0, nullptr);
    ShowWindow(w, SW_SHOWMAXIMIZED);
    test_support::Settle(desktop);
    ASSERT_EQ(desktop.ownWhenHanded.size(), 1u);
    EXPECT_EQ(desktop.ownWhenHanded[0], 0u);
    win16::Surface* surface = win16::WindowSurface(w);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->ownBytes(), 0u);
    // The frame (just off the screen) and the erased client area are in the handed memory.
    const std::vector<std::uint32_t>& pixels = desktop.memory[w];
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(surface->width()) * surface->height());
    EXPECT_EQ(pixels[0], 0xFF000000u);
    EXPECT_EQ(pixels[static_cast<std::size_t>(surface->height() / 2) * surface->width() + surface->width() / 2],
              0xFFFFFFFFu);
}

}  // namespace
