// The display on a screen of several monitors, on the headless desktop: a
// 3200x1200 screen split into a 1920x1200 monitor and a 1280x1024 one beside
// it, with a strip below the second that no monitor shows. The pattern draws
// once, on the first monitor; the second shows that picture stretched over
// its own size; nothing shows in the strip or runs across the seam.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/password_hash.h"
#include "tests/support/program_run.h"
#include "win16/backend/monitor_layout.h"
#include "win16/gdi/surface.h"
#include "win16/window/window.h"

using test_support::ProgramRun;
using win16::backend::ScreenRect;

namespace {

constexpr int WIDE_W = 3200;
constexpr int WIDE_H = 1200;
const ScreenRect FIRST{0, 0, 1920, 1200};
const ScreenRect SECOND{1920, 0, 1280, 1024};
const std::vector<ScreenRect> SPLIT{FIRST, SECOND};

// The screen as it shows, on a teal desktop.
class Screen {
public:
    explicit Screen(const win16::backend::HeadlessBackend& desktop)
        : image_(cairo_image_surface_create(CAIRO_FORMAT_RGB24, WIDE_W, WIDE_H)) {
        cairo_t* cr = cairo_create(image_);
        cairo_set_source_rgb(cr, 0.0, 0.5, 0.5);
        cairo_paint(cr);
        desktop.compose(cr);
        cairo_destroy(cr);
        cairo_surface_flush(image_);
    }
    ~Screen() { cairo_surface_destroy(image_); }
    std::uint32_t at(int x, int y) const {
        const auto* row = cairo_image_surface_get_data(image_) + y * cairo_image_surface_get_stride(image_);
        return reinterpret_cast<const std::uint32_t*>(row)[x] & 0xFFFFFF;
    }

private:
    cairo_surface_t* image_;
};

long NonBlackIn(const Screen& screen, const ScreenRect& r) {
    long n = 0;
    for (int y = r.y; y < r.y + r.height; ++y) {
        for (int x = r.x; x < r.x + r.width; ++x) {
            n += screen.at(x, y) != 0;
        }
    }
    return n;
}

// The saver window's client pixel (x, y) (its frame lies just off its monitor, `home`).
std::uint32_t Drawn(const ScreenRect& home, int x, int y) {
    win16::Surface* surface = win16::WindowSurface(saverState.saverWindow);
    win16::Window* w = win16::FindWindow(saverState.saverWindow);
    int stride = 0;
    const std::uint32_t* pixels = surface->pixels(stride);
    return pixels[(y + home.y - w->y) * stride + x + home.x - w->x] & 0xFFFFFF;
}

// The pixel of a picture `from` wide under the centre of pixel `at` of its copy `to` wide; a centre on the
// edge between two pixels takes the later one.
int Under(int at, int from, int to) {
    return (2 * at + 1) * from / (2 * to);
}

// What the monitors show: the home monitor exactly the saver window's
// picture, the other one that picture under the centre of each of its pixels,
// the strip nothing.
struct Look {
    long differFirst = 0;
    long differSecond = 0;
    long drawnSecond = 0;
    long inStrip = 0;
};

Look LookAtMonitors(const win16::backend::HeadlessBackend& desktop, const ScreenRect& home,
                    const ScreenRect& other) {
    Screen screen(desktop);
    Look look;
    for (int y = 0; y < home.height; ++y) {
        for (int x = 0; x < home.width; ++x) {
            look.differFirst += screen.at(home.x + x, home.y + y) != Drawn(home, x, y);
        }
    }
    for (int y = 0; y < other.height; ++y) {
        for (int x = 0; x < other.width; ++x) {
            int hx = Under(x, home.width, other.width);
            int hy = Under(y, home.height, other.height);
            std::uint32_t shown = screen.at(other.x + x, other.y + y);
            look.differSecond += shown != Drawn(home, hx, hy);
            look.drawnSecond += shown != 0;
        }
    }
    look.inStrip = NonBlackIn(screen, ScreenRect{1920, 1024, 1280, 176});
    return look;
}

class TwoMonitors : public ::testing::TestWithParam<const char*> {};

TEST_P(TwoMonitors, EachShowsThePatternInItsOwnRectangleAndTheStripStaysBlack) {
    ProgramRun run(test_support::Profile(std::string("Minutes=1\nSpeed=50\nPattern=") + GetParam() + "\n"), WIDE_W,
                   WIDE_H);
    run.desktop.setMonitors(SPLIT);
    long drawn = 0;
    for (int at = 60300; at <= 63000; at += 300) {
        run.desktop.scheduleAction(at, [&, at] {
            Look look = LookAtMonitors(run.desktop, FIRST, SECOND);
            EXPECT_EQ(look.differFirst, 0) << "at " << at;
            EXPECT_EQ(look.differSecond, 0) << "at " << at;
            EXPECT_EQ(look.inStrip, 0) << "at " << at;
            drawn += look.drawnSecond;
        });
    }
    run.run("", 63100, true);
    EXPECT_EQ(saverState.active, 1);
    EXPECT_GT(drawn, 0);
    // One surface, the first monitor's size: the engine's calls are those of a screen of that size alone.
    EXPECT_GT(run.count("GetClientRect(2, {0, 0, 1920, 1200})"), 50u);
    EXPECT_EQ(run.count("GetClientRect(2, {0, 0, 3200"), 0u);
    EXPECT_EQ(run.count("GetSystemMetrics(1) -> 1200"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Patterns, TwoMonitors, ::testing::Values("Lines", "Squares", "Cube", "Triangles"));

TEST(Monitors, PluggedInAndOutWhileUp) {
    ProgramRun run(test_support::Profile("Minutes=1\nSpeed=50\nPattern=Circles\n"), WIDE_W, WIDE_H);
    run.desktop.setMonitors({FIRST});
    run.desktop.scheduleAction(61000, [&] {
        Screen screen(run.desktop);
        EXPECT_EQ(NonBlackIn(screen, ScreenRect{1920, 0, 1280, 1200}), 0) << "beside the only monitor";
        run.desktop.setMonitors(SPLIT);
    });
    run.desktop.scheduleAction(61001, [&] {
        // Covered at once, before the next frame.
        Look look = LookAtMonitors(run.desktop, FIRST, SECOND);
        EXPECT_EQ(look.differSecond, 0);
        EXPECT_GT(look.drawnSecond, 0);
    });
    run.desktop.scheduleAction(62000, [&] {
        Look look = LookAtMonitors(run.desktop, FIRST, SECOND);
        EXPECT_EQ(look.differSecond, 0);
        EXPECT_EQ(look.inStrip, 0);
        // The second becomes the primary: the display moves there, at its size, and the first mirrors it.
        run.desktop.setMonitors({SECOND, FIRST});
    });
    run.desktop.scheduleAction(63000, [&] {
        win16::Window* w = win16::FindWindow(saverState.saverWindow);
        EXPECT_EQ(w->x + 1, SECOND.x);
        EXPECT_EQ(w->width - 2, SECOND.width);
        EXPECT_EQ(w->height - 2, SECOND.height);
        Look look = LookAtMonitors(run.desktop, SECOND, FIRST);
        EXPECT_EQ(look.differFirst, 0);
        EXPECT_EQ(look.differSecond, 0);
        EXPECT_EQ(look.inStrip, 0);
        run.desktop.setMonitors({SECOND});
    });
    run.desktop.scheduleAction(63500, [&] {
        Screen screen(run.desktop);
        EXPECT_EQ(NonBlackIn(screen, FIRST), 0) << "where the unplugged monitor was";
        EXPECT_GT(NonBlackIn(screen, SECOND), 0);
    });
    run.run("", 63600, true);
    EXPECT_EQ(saverState.active, 1);
    EXPECT_GT(run.count("GetClientRect(2, {0, 0, 1280, 1024})"), 0u);
}

// The pointer anywhere on the screen is over the display: a movement on the
// second monitor, or in the strip, is a cursor message to the saver window.
TEST(Monitors, MovementOffTheFirstMonitorEndsThePlainDisplay) {
    for (const char* move : {"move 2500 500", "move 2500 1100"}) {
        ProgramRun run(test_support::Profile("Minutes=1\n"), WIDE_W, WIDE_H);
        run.desktop.setMonitors(SPLIT);
        run.run(std::string("61000 ") + move + "\n", 62000);
        EXPECT_EQ(saverState.active, 0) << move;
        EXPECT_EQ(run.timeOf("ShowWindow(2, 0) -> 1"), 61000) << move;
    }
}

struct BoxCase {
    const char* name;
    const char* input;  // what opens the box, after the display came up at 60 s
    int monitorX;       // the left edge of the monitor the box opens on
};

class UnlockBoxOnMonitors : public ::testing::TestWithParam<BoxCase> {};

TEST_P(UnlockBoxOnMonitors, OpensOnThePointersMonitorAtItsTemplatePlace) {
    ProgramRun run("[Velvet Shadow]\nAutoload=Off\nMinutes=1\nProtect=On\nPassword=" +
                       test_support::StoredPassword() + "\n",
                   WIDE_W, WIDE_H);
    run.desktop.setMonitors(SPLIT);
    run.run(GetParam().input, 61500);
    ASSERT_NE(saverState.unlockDialog, 0);
    win16::Window* box = win16::FindWindow(saverState.unlockDialog);
    // The template's 10,8 dialog units (8 x 16 base units: 20,16 pixels) from the monitor's corner, less the
    // box's 4-pixel frame.
    EXPECT_EQ(box->x, GetParam().monitorX + 16);
    EXPECT_EQ(box->y, 12);
    const ScreenRect* held = run.desktop.confinement();
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->x, GetParam().monitorX + 20);
    EXPECT_EQ(held->y, 16);
    // The box shows once, where it stands: the other monitor shows the display alone.
    Look look = LookAtMonitors(run.desktop, FIRST, SECOND);
    EXPECT_EQ(GetParam().monitorX == 0 ? look.differSecond : look.differFirst, 0);
}

INSTANTIATE_TEST_SUITE_P(Pointer, UnlockBoxOnMonitors,
                         ::testing::Values(BoxCase{"on_the_first", "60500 move 600 700\n61000 key q\n", 0},
                                           BoxCase{"on_the_second", "60500 move 2500 300\n61000 key q\n", 1920},
                                           BoxCase{"clicked_on_the_second", "61000 click right 2500 300\n", 1920},
                                           BoxCase{"where_no_monitor_shows", "60500 move 2500 1150\n61000 key q\n", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The primary monitor on the right: the settings dialog opens on it at start,
// and there again once the display has come up and gone (a pixel up and to
// the left of where it first was: its owner's border is then off the monitor).
TEST(Monitors, SettingsDialogOpensOnThePrimaryBeforeAndAfterTheFirstDisplay) {
    const ScreenRect right{1280, 0, 1920, 1200};
    const ScreenRect left{0, 0, 1280, 1024};
    ProgramRun run("[Velvet Shadow]\nAutoload=On\nMinutes=1\n", WIDE_W, WIDE_H);
    run.desktop.setMonitors({right, left});
    std::vector<ScreenRect> places;
    for (int at : {500, 64000}) {
        run.desktop.scheduleAction(at, [&] {
            win16::Window* w = win16::FindWindow(saverState.settingsDialog);
            ASSERT_NE(w, nullptr);
            places.push_back(ScreenRect{w->x, w->y, w->width, w->height});
        });
    }
    run.run("1000 click-item 121\n62000 move 500 500\n63000 second-start\n", 64500);
    ASSERT_EQ(places.size(), 2u);
    for (const ScreenRect& place : places) {
        EXPECT_GE(place.x, right.x);
        EXPECT_LE(place.x + place.width, right.x + right.width);
        EXPECT_GE(place.y, right.y);
    }
    EXPECT_EQ(places[1].x, places[0].x - 1);
}

// A monitor plugged in or out, or a new screen size, while the unlock box is
// open: the display follows it, and the box keeps the keyboard, so that the
// password typed next ends the display.
TEST(Monitors, ChangedUnderTheUnlockBoxKeepsItsEntry) {
    for (const std::vector<ScreenRect>& after : {SPLIT, std::vector<ScreenRect>{SECOND, FIRST}}) {
        ProgramRun run("[Velvet Shadow]\nAutoload=Off\nMinutes=1\nProtect=On\nPassword=" +
                           test_support::StoredPassword() + "\n",
                       WIDE_W, WIDE_H);
        run.desktop.setMonitors({FIRST});
        run.desktop.scheduleAction(61500, [&] { run.desktop.setMonitors(after); });
        run.run("61000 key q\n62000 type secret\n62500 key Return\n", 63000);
        EXPECT_EQ(saverState.active, 0) << "monitors " << after.size() << ", first at " << after[0].x;
        EXPECT_EQ(saverState.unlockDialog, 0);
    }
}

// The box's monitor unplugged: the box comes onto the one left, the cursor
// held inside it, and the password typed into it ends the display.
TEST(Monitors, UnpluggedUnderTheUnlockBoxBringsItOntoTheOneLeft) {
    ProgramRun run("[Velvet Shadow]\nAutoload=Off\nMinutes=1\nProtect=On\nPassword=" +
                       test_support::StoredPassword() + "\n",
                   WIDE_W, WIDE_H);
    run.desktop.setMonitors(SPLIT);
    run.desktop.scheduleAction(61500, [&] {
        run.desktop.setMonitors({FIRST});
    });
    run.desktop.scheduleAction(61600, [&] {
        win16::Window* box = win16::FindWindow(saverState.unlockDialog);
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(win16::backend::Overlap(FIRST, ScreenRect{box->x, box->y, box->width, box->height}))
            << box->x << "," << box->y;
        const ScreenRect* held = run.desktop.confinement();
        ASSERT_NE(held, nullptr);
        EXPECT_GE(held->x, box->x);
        EXPECT_LE(held->x + held->width, box->x + box->width);
        EXPECT_LE(held->x + held->width, FIRST.width);
    });
    run.run("60500 move 2500 300\n61000 key q\n62000 type secret\n62500 key Return\n", 63000);
    EXPECT_EQ(saverState.active, 0);
}

// A monitor that another program declared, too small for the box, at the
// screen's corner: the unlock box opened with the pointer on it stays on the
// screen, whole.
TEST(Monitors, UnlockBoxOnATinyMonitorAtTheCornerStaysOnTheScreen) {
    ProgramRun run("[Velvet Shadow]\nAutoload=Off\nMinutes=1\nProtect=On\nPassword=" +
                       test_support::StoredPassword() + "\n",
                   WIDE_W, WIDE_H);
    run.desktop.setMonitors({FIRST, SECOND, ScreenRect{WIDE_W - 1, WIDE_H - 1, 1, 1}});
    run.run("60500 move 3199 1199\n61000 key q\n", 61500);
    win16::Window* box = win16::FindWindow(saverState.unlockDialog);
    ASSERT_NE(box, nullptr);
    EXPECT_GE(box->x, 0);
    EXPECT_GE(box->y, 0);
    EXPECT_LE(box->x + box->width, WIDE_W);
    EXPECT_LE(box->y + box->height, WIDE_H);
    const ScreenRect* held = run.desktop.confinement();
    ASSERT_NE(held, nullptr);
    EXPECT_LE(held->x + held->width, WIDE_W);
    EXPECT_LE(held->y + held->height, WIDE_H);
}

}  // namespace
