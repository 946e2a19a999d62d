// The headless desktop.
#include "win16/backend/headless/headless.h"

#include <algorithm>
#include <cstring>

#include "win16/backend/monitor_layout.h"
#include "win16/gdi/mirror.h"
#include "win16/gdi/surface.h"
#include "win16/host.h"

namespace win16::backend {

// The cursor starts in the middle of the screen: 640 by 480 puts it at 320, 240.
HeadlessBackend::HeadlessBackend(int width, int height, bool mouse, int scale)
    : width_(width), height_(height), mouse_(mouse), scale_(scale), cursorX_(width / 2), cursorY_(height / 2) {}

HeadlessBackend::~HeadlessBackend() = default;

// An empty monitors_ stands for one monitor as large as the screen, so LayOut gets at least one
// rectangle from here unless the screen was given others.
std::vector<ScreenRect> HeadlessBackend::monitorList() const {
    if (monitors_.empty()) {
        return {ScreenRect{0, 0, width_, height_}};
    }
    return monitors_;
}

// The pointers stay owned by mirrors_: laying out, hiding or showing the surface again destroys
// the mirrors behind them.
std::vector<Mirror*> HeadlessBackend::mirrorsOf(SurfaceId id) const {
    std::vector<Mirror*> out;
    if (auto it = mirrors_.find(id); it != mirrors_.end()) {
        for (const auto& m : it->second) {
            out.push_back(m.get());
        }
    }
    return out;
}

// A surface that is not shown gets the whole screen as its home.
ScreenRect HeadlessBackend::homeMonitorOf(SurfaceId id) const {
    for (const Shown& s : shown_) {
        if (s.id == id) {
            return LayOut(monitorList(), s.where).home;
        }
    }
    return ScreenRect{0, 0, width_, height_};
}

// Rebuilds the mirrors from nothing. The erase comes first, so a surface that is hidden or has
// another role than Screen ends up with none. The stored surface pointer is read here and must
// still be valid.
void HeadlessBackend::layOutMirrors(SurfaceId id) {
    mirrors_.erase(id);
    for (const Shown& s : shown_) {
        if (s.id != id || s.role != SurfaceRole::Screen) {
            continue;
        }
        auto& made = mirrors_[id];
        for (const MirrorPlan& plan : LayOut(monitorList(), s.where).mirrors) {
            const ScreenRect& from = plan.source;
            const ScreenRect& to = plan.target;
            made.push_back(std::make_unique<Mirror>(PixelRect{from.x, from.y, from.width, from.height},
                                                    PixelRect{to.x, to.y, to.width, to.height}));
            // A new mirror takes the surface's present pixels at once, since present() later
            // passes on just the dirty parts.
            made.back()->refresh(*s.surface);
        }
    }
}

// Keeps schedule_ sorted by time, then by order of scheduling: two entries for time 100 with
// orders 4 and 5 come out as 4, 5. pump() relies on this when it looks only at the front.
void HeadlessBackend::scheduleInput(std::uint64_t at, const InputEvent& event) {
    Scheduled s{at, nextOrder_++, false, event, {}};
    auto pos = std::upper_bound(schedule_.begin(), schedule_.end(), s, [](const Scheduled& a, const Scheduled& b) {
        return a.at < b.at || (a.at == b.at && a.order < b.order);
    });
    schedule_.insert(pos, std::move(s));
}

// Draws on the same counter as scheduleInput, so an action and an input set for the same time keep
// the order in which they were scheduled.
void HeadlessBackend::scheduleAction(std::uint64_t at, std::function<void()> action) {
    Scheduled s{at, nextOrder_++, true, {}, std::move(action)};
    auto pos = std::upper_bound(schedule_.begin(), schedule_.end(), s, [](const Scheduled& a, const Scheduled& b) {
        return a.at < b.at || (a.at == b.at && a.order < b.order);
    });
    schedule_.insert(pos, std::move(s));
}

// Returns the surfaces from the bottom up. The stable sort keeps the order of shown_ within a
// role, where the one shown last is in front.
std::vector<HeadlessBackend::Shown> HeadlessBackend::shownSurfaces() const {
    auto rank = [](SurfaceRole r) {
        switch (r) {
            case SurfaceRole::Normal: return 0;
            case SurfaceRole::Screen: return 1;
            case SurfaceRole::Popup: return 2;
            case SurfaceRole::Menu: return 3;
        }
        return 0;
    };
    std::vector<Shown> out = shown_;
    std::stable_sort(out.begin(), out.end(), [&](const Shown& a, const Shown& b) { return rank(a.role) < rank(b.role); });
    return out;
}

void HeadlessBackend::showSurface(SurfaceId id, const ScreenRect& where, Surface& surface, SurfaceRole role,
                                  const char*) {
    // Removing the old entry keeps each id in the list once, and the push to the end brings it to
    // the front of its role.
    hideSurface(id);
    shown_.push_back(Shown{id, where, &surface, role});
    layOutMirrors(id);
}

void HeadlessBackend::moveSurface(SurfaceId id, const ScreenRect& where) {
    for (Shown& s : shown_) {
        if (s.id == id) {
            s.where = where;
        }
    }
    // The position decides which monitor is home, so the mirrors have to be planned again.
    layOutMirrors(id);
}

void HeadlessBackend::replaceSurface(SurfaceId id, Surface& fresh) {
    for (Shown& s : shown_) {
        if (s.id == id) {
            // The pointer is exchanged before the mirrors are laid out, because that step reads
            // pixels through it and the old surface is about to go.
            s.surface = &fresh;
        }
    }
    layOutMirrors(id);
}

void HeadlessBackend::hideSurface(SurfaceId id) {
    shown_.erase(std::remove_if(shown_.begin(), shown_.end(), [&](const Shown& s) { return s.id == id; }),
                 shown_.end());
    mirrors_.erase(id);
}

void HeadlessBackend::destroySurface(SurfaceId id) {
    hideSurface(id);
}

void HeadlessBackend::present(SurfaceId id, Surface& surface) {
    // The in-memory screen is composed from the surfaces when it is looked
    // at; presenting settles what was drawn and carries it to the mirrors.
    const std::vector<PixelRect>& dirty = surface.takeDirty();
    if (auto it = mirrors_.find(id); it != mirrors_.end()) {
        static const std::vector<PixelSpan> noSpans;
        for (auto& mirror : it->second) {
            mirror->update(surface, dirty, noSpans);
        }
    }
}

// The screen's bounds apply first, then the confinement. With a screen 640 wide and a confinement
// at x 100, width 200, an x of 700 becomes 639 and then 299. The max keeps a rectangle of zero
// width usable: it pins x to its left edge.
void HeadlessBackend::clampToConfinement(int& x, int& y) const {
    x = std::clamp(x, 0, width_ - 1);
    y = std::clamp(y, 0, height_ - 1);
    if (confined_) {
        x = std::clamp(x, confine_.x, confine_.x + std::max(0, confine_.width - 1));
        y = std::clamp(y, confine_.y, confine_.y + std::max(0, confine_.height - 1));
    }
}

bool HeadlessBackend::pump() {
    // Bring in what is due by now: input becomes ready, actions run.
    bool any = false;
    while (!schedule_.empty() && schedule_.front().at <= clock_) {
        any = true;
        // The entry is moved out and removed before its action runs, as the action may itself
        // schedule more and change the queue. What it schedules for a time already due still runs
        // in this loop.
        Scheduled s = std::move(schedule_.front());
        schedule_.pop_front();
        if (s.isAction) {
            s.action();
            continue;
        }
        InputEvent e = s.event;
        if (e.kind == EventKind::MouseMove || e.kind == EventKind::ButtonDown || e.kind == EventKind::ButtonUp) {
            // Both coordinates must be negative for this; a move is never replaced, only clamped.
            if (e.kind != EventKind::MouseMove && e.x < 0 && e.y < 0) {
                // A press without a place lands where the cursor is.
                e.x = cursorX_;
                e.y = cursorY_;
            }
            clampToConfinement(e.x, e.y);
            cursorX_ = e.x;
            cursorY_ = e.y;
        }
        ready_.push_back(e);
    }
    return any;
}

bool HeadlessBackend::nextEvent(InputEvent& event) {
    // Input that is due by the present clock is found even if wait() was not called first.
    pump();
    if (ready_.empty()) {
        return false;
    }
    event = ready_.front();
    ready_.pop_front();
    return true;
}

void HeadlessBackend::cursorPos(int& x, int& y) {
    x = cursorX_;
    y = cursorY_;
}

void HeadlessBackend::confineCursor(const ScreenRect* rect) {
    confined_ = rect != nullptr;
    if (rect != nullptr) {
        confine_ = *rect;
        // A cursor outside the new rectangle is moved in at once, without a MouseMove event.
        clampToConfinement(cursorX_, cursorY_);
    }
}

void HeadlessBackend::warpCursor(int x, int y) {
    clampToConfinement(x, y);
    cursorX_ = x;
    cursorY_ = y;
}

// A refusal leaves held_ as it was, and letting go always succeeds.
bool HeadlessBackend::holdInput(bool on) {
    if (on && (refuseHold_ || neverHold_)) {
        return false;
    }
    held_ = on;
    return true;
}

bool HeadlessBackend::lockPassword(char* buffer, std::size_t size) {
    // The buffer must also hold the terminating zero: a password of 8 characters needs a size of
    // at least 9. On false the buffer is untouched.
    if (lockPassword_.empty() || lockPassword_.size() >= size) {
        return false;
    }
    std::memcpy(buffer, lockPassword_.c_str(), lockPassword_.size() + 1);
    return true;
}

// Nothing sleeps here: the clock jumps to the next scheduled entry or the deadline, whichever is
// earlier. The end of the run leaves by throwing RunStopped, so callers must let it pass.
void HeadlessBackend::wait(std::optional<std::uint32_t> deadline32) {
    // The program's deadline, a value of now(), as a time of the whole clock:
    // one that is already due is now.
    std::optional<std::uint64_t> deadline;
    if (deadline32) {
        // The signed difference survives the 32-bit wrap: from 0xFFFFFFF0 to 0x10 is 32 ahead. A
        // deadline in the past gives a negative value, which counts as 0.
        const auto ahead = static_cast<std::int32_t>(*deadline32 - now());
        deadline = clock_ + static_cast<std::uint64_t>(std::max<std::int32_t>(ahead, 0)) + wakeLateness_;
    }
    for (;;) {
        if (!ready_.empty()) {
            return;
        }
        if (pump()) {
            // Input came in, or a host action ran (it may have posted a message).
            return;
        }
        std::optional<std::uint64_t> nextAt;
        if (!schedule_.empty()) {
            nextAt = schedule_.front().at;
        }
        // This ends the run even when the program has a deadline pending; a stop time, if set,
        // takes precedence.
        if (!nextAt && !stopAt_ && stopWhenIdle_) {
            // The schedule has been played to its end.
            throw RunStopped{};
        }
        std::optional<std::uint64_t> target = deadline;
        if (nextAt && (!target || *nextAt < *target)) {
            target = nextAt;
        }
        if (!target) {
            // Nothing will ever come: the run is over at its end time.
            if (stopAt_) {
                clock_ = std::max(clock_, *stopAt_);
            }
            throw RunStopped{};
        }
        // The target lies past the end of the run, so the clock stops at the end time: with a stop
        // at 1000, a deadline of 1200 leaves it at 1000.
        if (stopAt_ && *target > *stopAt_) {
            clock_ = std::max(clock_, *stopAt_);
            throw RunStopped{};
        }
        clock_ = std::max(clock_, *target);
        // An entry that is due now goes round the loop for pump() to take. With a deadline of 500
        // and an entry at 300, the clock goes to 300 and the entry ends the wait.
        if (!nextAt || *nextAt > clock_) {
            return;  // the deadline has come
        }
    }
}

// Without a sink the message comes back to this same backend as its own hand-off.
bool HeadlessBackend::postToRunningInstance(std::uint16_t message, std::uint16_t wParam, std::int32_t lParam) {
    if (handOffSink_) {
        return handOffSink_(message, wParam, lParam);
    }
    receiveHandOff(message, wParam, lParam);
    return true;
}

void HeadlessBackend::receiveHandOff(std::uint16_t message, std::uint16_t wParam, std::int32_t lParam) {
    InputEvent e;
    e.kind = EventKind::HandOff;
    e.message = message;
    e.wParam = wParam;
    e.lParam = lParam;
    // Goes straight into the ready queue, past the schedule, so it can be taken without the clock
    // moving.
    ready_.push_back(e);
}

// The new size and monitors are stored first, because the clamping and the mirror layout read
// them. The event is queued last and carries the new size; a cursor at x 1000 is at 799 once the
// screen is 800 wide.
void HeadlessBackend::resizeScreen(int width, int height, std::vector<ScreenRect> monitors) {
    width_ = width;
    height_ = height;
    monitors_ = std::move(monitors);
    clampToConfinement(cursorX_, cursorY_);
    for (const Shown& s : std::vector<Shown>(shown_)) {
        layOutMirrors(s.id);
    }
    InputEvent e;
    e.kind = EventKind::ScreenChanged;
    e.x = width;
    e.y = height;
    ready_.push_back(e);
}

}  // namespace win16::backend
