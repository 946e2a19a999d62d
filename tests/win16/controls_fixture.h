// The controls' tests: a parent window on the headless desktop that writes
// down what its controls tell it (WM_COMMAND, WM_VSCROLL), controls made as
// its children, and input played through the real message loop.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/sim/script.h"
#include "win16/backend/headless/headless.h"
#include "win16/controls/control.h"
#include "win16/gdi/surface.h"
#include "win16/host.h"
#include "win16/window/message.h"
#include "win16/window/nonclient.h"
#include "win16/window/window.h"
#include "win16/windows.h"

namespace controls_test {

using win16::backend::EventKind;
using win16::backend::InputEvent;

// What the parent heard: "command ID CODE" and "vscroll CODE POS", with the
// control's handle from lParam's low word (or high word for a scroll bar).
struct Heard {
    std::string what;
    HWND from;
};
inline std::vector<Heard>& Log() {
    static std::vector<Heard> log;
    return log;
}

inline LRESULT ParentProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto l = static_cast<DWORD>(lParam);
    switch (msg) {
        case WM_COMMAND:
            Log().push_back({"command " + std::to_string(wParam) + " " + std::to_string(HIWORD(l)), LOWORD(l)});
            return 0;
        case WM_VSCROLL:
            Log().push_back({"vscroll " + std::to_string(wParam) + " " + std::to_string(LOWORD(l)), HIWORD(l)});
            return 0;
        default:
            return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

// Public: the tests' tables of cases drive it through lambdas.
class ControlTest : public ::testing::Test {
public:
    void SetUp() override {
        win16::StartLayer(desktop);
        Log().clear();
        WNDCLASS wc{};
        wc.lpfnWndProc = ParentProc;
        wc.hbrBackground = GetStockObject(WHITE_BRUSH);
        wc.lpszClassName = "Parent";
        ASSERT_TRUE(RegisterClass(&wc));
        parent = CreateWindow("Parent", "", WS_POPUP, 0, 0, 400, 300, 0, 0, 0, nullptr);
        ShowWindow(parent, SW_SHOWNORMAL);
        play();
    }
    void TearDown() override { win16::StopLayer(); }

    HWND control(const char* cls, const char* text, DWORD style, int x, int y, int width, int height, int id) {
        HWND h = win16::CreateWindowInternal(cls, text, WS_CHILD | WS_VISIBLE | style, x, y, width, height, parent,
                                             static_cast<HMENU>(id), 0);
        EXPECT_NE(h, 0) << cls;
        return h;
    }

    // Input, 10 ms apart from `at` on.
    void schedule(const InputEvent& e) { desktop.scheduleInput(at, e); }
    void key(const std::string& name) {
        for (const InputEvent& e : sim::KeyPress(name)) {
            schedule(e);
        }
        at += 10;
    }
    void keys(const std::vector<std::string>& names) {
        for (const std::string& name : names) {
            key(name);
        }
    }
    // Characters typed one by one (each key down carries its character).
    void type(const std::string& text) {
        for (char c : text) {
            InputEvent down;
            down.kind = EventKind::KeyDown;
            down.vk = static_cast<std::uint16_t>(std::isalnum(static_cast<unsigned char>(c)) ? std::toupper(c) : 0xBA);
            down.text[0] = c;
            schedule(down);
            InputEvent up = down;
            up.kind = EventKind::KeyUp;
            up.text[0] = 0;
            schedule(up);
            at += 10;
        }
    }
    // Pointer events at a point of `hwnd`'s client area.
    void mouse(EventKind kind, HWND hwnd, int x, int y) {
        int ox = 0;
        int oy = 0;
        win16::ClientOriginOnScreen(*win16::FindWindow(hwnd), ox, oy);
        InputEvent e;
        e.kind = kind;
        e.x = ox + x;
        e.y = oy + y;
        schedule(e);
        at += 10;
    }
    void press(HWND hwnd, int x, int y) {
        mouse(EventKind::MouseMove, hwnd, x, y);
        mouse(EventKind::ButtonDown, hwnd, x, y);
    }
    void moveTo(HWND hwnd, int x, int y) { mouse(EventKind::MouseMove, hwnd, x, y); }
    void release(HWND hwnd, int x, int y) {
        mouse(EventKind::MouseMove, hwnd, x, y);
        mouse(EventKind::ButtonUp, hwnd, x, y);
    }
    void click(HWND hwnd, int x, int y) {
        press(hwnd, x, y);
        release(hwnd, x, y);
    }

    // Dispatches until the schedule has been played.
    void play() {
        try {
            win16::RunModalLoop([] { return false; });
        } catch (const win16::RunStopped&) {
        }
    }

    int heard(const std::string& what) const {
        int n = 0;
        for (const Heard& h : Log()) {
            n += h.what == what ? 1 : 0;
        }
        return n;
    }
    std::vector<std::string> heardList() const {
        std::vector<std::string> out;
        for (const Heard& h : Log()) {
            out.push_back(h.what);
        }
        return out;
    }

    std::string text(HWND hwnd) {
        char buffer[256] = {};
        SendMessage(hwnd, WM_GETTEXT, sizeof buffer, PointerParam(buffer));
        return buffer;
    }

    // The pixels (0xRRGGBB) of a control's window rectangle on the parent's surface.
    std::vector<std::uint32_t> pixels(HWND hwnd) {
        win16::Window* w = win16::FindWindow(hwnd);
        win16::Surface* s = win16::WindowSurface(parent);
        cairo_surface_flush(s->image());
        const unsigned char* data = cairo_image_surface_get_data(s->image());
        int stride = cairo_image_surface_get_stride(s->image());
        std::vector<std::uint32_t> out;
        for (int y = w->y; y < w->y + w->height; ++y) {
            for (int x = w->x; x < w->x + w->width; ++x) {
                out.push_back(reinterpret_cast<const std::uint32_t*>(data + y * stride)[x] & 0xFFFFFF);
            }
        }
        return out;
    }

    win16::backend::HeadlessBackend desktop{640, 480, true};
    HWND parent = 0;
    std::uint32_t at = 100;
};

}  // namespace controls_test
