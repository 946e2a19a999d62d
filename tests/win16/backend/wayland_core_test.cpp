// What of the Wayland backend needs no compositor: the claim on a display
// with its lock file, what each of a surface's two buffers is owed, the
// copy of the changed rectangles, and the monitors made of the outputs.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "win16/backend/shared/handoff.h"
#include "win16/backend/wayland/frame_copy.h"
#include "win16/backend/wayland/instance_lock.h"
#include "win16/backend/wayland/output_layout.h"

namespace win16 {
// For the comparisons of rectangle lists below (found by argument-dependent lookup).
static bool operator==(const PixelRect& a, const PixelRect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}
}  // namespace win16

namespace {

using win16::PixelRect;
using win16::backend::Instance;

// One start of the program: its channel and its claim on "wayland-7" in a private folder.
struct Start {
    explicit Start(const std::string& folder) { lock.attach("wayland-7", folder); }
    win16::backend::HandOffChannel channel;
    win16::backend::InstanceLock lock{channel};
};

class InstanceLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/vs-wl-lock-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder = name;
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::string path(const char* suffix) const { return folder + "/velvet-shadow-wl-wayland-7" + suffix; }
    std::string folder;
};

TEST_F(InstanceLockTest, TheFirstStartHoldsTheDisplayUntilItEnds) {
    auto first = std::make_unique<Start>(folder);
    ASSERT_EQ(first->lock.find(true), Instance::First);
    EXPECT_EQ(first->lock.privateFilePrefix(), path("."));
    EXPECT_STREQ(first->channel.socketPath(), path(".sock").c_str());

    Start second(folder);
    EXPECT_EQ(second.lock.find(true), Instance::Second);
    Start command(folder);
    EXPECT_EQ(command.lock.find(false), Instance::Second);
    // The posted message reaches the first start.
    std::future<bool> posted = std::async(std::launch::async, [&] { return second.channel.post({0x0111, 10, 0}); });
    win16::backend::HandOffMessage got{};
    for (int i = 0; i < 200 && !first->channel.receive(got); ++i) {
        usleep(10000);
    }
    EXPECT_EQ(got.wParam, 10);
    EXPECT_TRUE(posted.get());

    // Its end lets the lock go (the socket file stays behind, as after a crash).
    first.reset();
    Start look(folder);
    EXPECT_EQ(look.lock.find(false), Instance::NotRunning);
    Start next(folder);
    EXPECT_EQ(next.lock.find(true), Instance::First);
}

TEST_F(InstanceLockTest, AFileLeftByACrashIsNoRunningInstance) {
    // A lock file and a socket file that nobody holds.
    close(open(path(".lock").c_str(), O_CREAT | O_WRONLY, 0600));
    close(open(path(".sock").c_str(), O_CREAT | O_WRONLY, 0600));
    Start look(folder);
    EXPECT_EQ(look.lock.find(false), Instance::NotRunning);
    Start start(folder);
    EXPECT_EQ(start.lock.find(true), Instance::First);
}

TEST_F(InstanceLockTest, AHeldLockWithoutASocketIsUnreachable) {
    int fd = open(path(".lock").c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    Start start(folder);
    EXPECT_EQ(start.lock.find(true), Instance::Unreachable);
    EXPECT_NE(start.lock.problem().find("takes no hand-off"), std::string::npos) << start.lock.problem();
    close(fd);
}

TEST_F(InstanceLockTest, AWaitEndsWhenTheDisplayGoesDown) {
    Start first(folder);
    ASSERT_EQ(first.lock.find(true), Instance::First);
    Start waiter(folder);
    ASSERT_EQ(waiter.lock.find(false), Instance::Second);
    // Not up: at once.
    waiter.lock.waitUntilDisplayDown();

    first.lock.noteDisplayUp(true);
    std::future<void> waited = std::async(std::launch::async, [&] { waiter.lock.waitUntilDisplayDown(); });
    EXPECT_EQ(waited.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    first.lock.noteDisplayUp(false);
    EXPECT_EQ(waited.wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

// A buffer that comes back holds the picture of two frames ago: it is owed
// every change since it was last filled, not only the newest frame's.
TEST(FrameLedger, EachBufferGetsWhatChangedSinceItWasLastFilled) {
    const PixelRect a{0, 0, 8, 8}, b{8, 0, 8, 8}, c{0, 8, 8, 8};
    win16::backend::FrameLedger ledger;
    ledger.reset(32, 16);
    EXPECT_EQ(ledger.take(0), (std::vector<PixelRect>{{0, 0, 32, 16}}));
    ledger.changed({a});
    EXPECT_EQ(ledger.take(1), (std::vector<PixelRect>{{0, 0, 32, 16}}));  // new: whole
    ledger.changed({b});
    EXPECT_EQ(ledger.take(0), (std::vector<PixelRect>{a, b}));
    ledger.changed({c});
    EXPECT_EQ(ledger.take(1), (std::vector<PixelRect>{b, c}));
    EXPECT_EQ(ledger.take(1), std::vector<PixelRect>{});
    // Too many owed: filled whole.
    std::vector<PixelRect> many(win16::backend::FrameLedger::MOST_RECTS + 1, a);
    ledger.changed(many);
    EXPECT_EQ(ledger.take(0), (std::vector<PixelRect>{{0, 0, 32, 16}}));
}

TEST(FrameCopy, CopiesOnlyTheRectanglesOfTheSourcePart) {
    // A 6 x 4 surface whose pixel at (x, y) is 10 * y + x; the view shows its part from (2, 1), 3 x 2.
    std::vector<std::uint32_t> surface(6 * 4);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 6; ++x) {
            surface[y * 6 + x] = static_cast<std::uint32_t>(10 * y + x);
        }
    }
    const PixelRect source{2, 1, 3, 2};
    // One rectangle across the part's corner, one outside it.
    std::vector<PixelRect> rects =
        win16::backend::ClipToSource({{3, 0, 5, 2}, {0, 3, 2, 1}}, source);
    ASSERT_EQ(rects, (std::vector<PixelRect>{{1, 0, 2, 1}}));
    std::vector<std::uint32_t> buffer(3 * 2, 0xFFFFFFFFu);
    win16::backend::CopyRects(surface.data(), 6, source.x, source.y, reinterpret_cast<unsigned char*>(buffer.data()),
                              3 * 4, rects);
    EXPECT_EQ(buffer, (std::vector<std::uint32_t>{0xFFFFFFFFu, 13, 14, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}));
}

// A frame of many small changes (an outline drawn along a diagonal) goes to
// the compositor as a few boxes that cover every change, not as the whole view.
TEST(FrameCopy, ManyRectanglesMergeIntoFewBandsThatCoverThem) {
    std::vector<PixelRect> diagonal;
    for (int i = 0; i < 300; ++i) {
        diagonal.push_back(PixelRect{i, i, 1, 1});
    }
    diagonal.push_back(PixelRect{5, 5, 0, 3});  // empty: no part of any box
    std::vector<PixelRect> merged = win16::backend::MergeIntoBands(diagonal, 10);
    ASSERT_LE(merged.size(), 10u);
    long area = 0;
    for (const PixelRect& box : merged) {
        area += static_cast<long>(box.width) * box.height;
    }
    EXPECT_LE(area, 10 * 30 * 30);  // ten 30 x 30 boxes, a tenth of the 300 x 300 around them all
    for (int i = 0; i < 300; ++i) {
        EXPECT_TRUE(std::any_of(merged.begin(), merged.end(), [i](const PixelRect& b) {
            return i >= b.x && i < b.x + b.width && i >= b.y && i < b.y + b.height;
        })) << "pixel " << i << " of the diagonal is left out";
    }
    EXPECT_TRUE(win16::backend::MergeIntoBands({{0, 0, 0, 0}}, 10).empty());
    // Fewer rows than bands: one band a row.
    EXPECT_EQ(win16::backend::MergeIntoBands({{0, 7, 4, 1}, {9, 7, 2, 2}}, 10),
              (std::vector<PixelRect>{{0, 7, 11, 1}, {9, 8, 2, 1}}));
}

struct LayoutCase {
    const char* name;
    std::vector<win16::backend::OutputGeometry> outputs;
    int factor;
    std::vector<win16::backend::ScreenRect> monitors;
    win16::backend::Size screen;
};

class OutputLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(OutputLayout, MonitorsInScreenPixels) {
    const LayoutCase& c = GetParam();
    win16::backend::ScreenLayout layout = win16::backend::LayOutOutputs(c.outputs);
    EXPECT_EQ(layout.factor, c.factor);
    ASSERT_EQ(layout.monitors.size(), c.monitors.size());
    for (std::size_t i = 0; i < c.monitors.size(); ++i) {
        const auto& m = layout.monitors[i];
        const auto& w = c.monitors[i];
        EXPECT_TRUE(m.x == w.x && m.y == w.y && m.width == w.width && m.height == w.height)
            << i << ": " << m.x << "," << m.y << " " << m.width << "x" << m.height;
    }
    EXPECT_EQ(layout.screen.width, c.screen.width);
    EXPECT_EQ(layout.screen.height, c.screen.height);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, OutputLayout,
    ::testing::Values(
        // A scale-2 output is its own pixels.
        LayoutCase{"hidpi", {{0, 0, 640, 360, 2}}, 2, {{0, 0, 1280, 720}}, {1280, 720}},
        // The output at the origin is the primary, though announced second; the other follows its factor.
        LayoutCase{"primary_at_origin",
                   {{640, 0, 800, 600, 1}, {0, 0, 640, 360, 2}},
                   2,
                   {{0, 0, 1280, 720}, {1280, 0, 1600, 1200}},
                   {2880, 1200}},
        // Places left of or above the origin move the screen so that it starts at (0, 0).
        LayoutCase{"negative_places",
                   {{0, 0, 100, 50, 1}, {-200, -10, 200, 100, 1}},
                   1,
                   {{200, 10, 100, 50}, {0, 0, 200, 100}},
                   {300, 100}},
        // An output of no size yet is no monitor.
        LayoutCase{"unsized_output", {{0, 0, 0, 0, 1}, {10, 0, 300, 200, 1}}, 1, {{0, 0, 300, 200}}, {300, 200}},
        LayoutCase{"no_outputs", {}, 1, {}, {0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
