// The headless desktop: an in-memory screen, a virtual clock that jumps to the
// next deadline when nothing waits, and input played from a schedule. Tests,
// the simulator and the renderer run the program on it.
// The virtual clock counts 64 bits, so that the host's times never wrap; the
// program sees its low 32 bits, which wrap after 49.7 days as the real tick
// count does, and a deadline it waits for is read as a time at most 2^31 ms
// ahead of now.
#pragma once
#include <cairo.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "win16/backend/backend.h"

namespace win16 {
class Mirror;
}

namespace win16::backend {

class HeadlessBackend : public Backend {
public:
    HeadlessBackend(int width = 1024, int height = 768, bool mouse = true, int scale = 1);
    ~HeadlessBackend() override;

    // Host side
    void setClock(std::uint64_t ms) { clock_ = ms; }
    // The whole virtual time; now() is its low 32 bits.
    std::uint64_t clock() const { return clock_; }
    // Input that arrives at virtual time `at` (never earlier than what is scheduled before it).
    void scheduleInput(std::uint64_t at, const InputEvent& event);
    // A host action run at virtual time `at`, from inside the program's waiting.
    void scheduleAction(std::uint64_t at, std::function<void()> action);
    // The run ends (RunStopped is thrown from wait) once the clock would pass `at`;
    // without it, once nothing more is scheduled.
    void stopAt(std::optional<std::uint64_t> at) { stopAt_ = at; }
    // How late waiting wakes after the program's deadline, as a real system's
    // does by a fraction of a millisecond (default 0: on the dot).
    void wakeLateBy(std::uint32_t ms) { wakeLateness_ = ms; }
    // Whether wait() may end the run when the schedule is empty (default: yes).
    void stopWhenIdle(bool on) { stopWhenIdle_ = on; }
    bool cursorVisible() const { return cursorVisible_; }
    const ScreenRect* confinement() const { return confined_ ? &confine_ : nullptr; }
    int beeps() const { return beeps_; }
    bool inputHeld() const { return held_; }
    void refuseHold(bool refuse) { refuseHold_ = refuse; }
    // The stored password kept for a later start (what a supervisor would
    // hold), and the one this start is handed; empty: none.
    const std::string& keptLockPassword() const { return lockPassword_; }
    void handLockPassword(const std::string& stored) { lockPassword_ = stored; }
    // A desktop that never lets the program hold its input (a Wayland session's).
    void neverHold(bool never) { neverHold_ = never; }
    // Stand-ins for the desktop's idle inhibitions and simulated activity.
    void setIdleInhibited(bool on) { idleInhibited_ = on; }
    void simulateActivity() { idleActivity_ = true; }
    // Messages that a second start posted, for hosts that run it in a child process.
    void setHandOffSink(std::function<bool(std::uint16_t, std::uint16_t, std::int32_t)> sink) {
        handOffSink_ = std::move(sink);
    }
    // A message that a second start posted reaches this desktop's program.
    void receiveHandOff(std::uint16_t message, std::uint16_t wParam, std::int32_t lParam);
    // Shown surfaces, back to front, for composing the screen.
    struct Shown {
        SurfaceId id;
        ScreenRect where;
        Surface* surface;
        SurfaceRole role;
    };
    std::vector<Shown> shownSurfaces() const;
    // The copies of a shown Screen surface on the monitors besides its own
    // (none on one monitor), each kept up to date at every present.
    std::vector<Mirror*> mirrorsOf(SurfaceId id) const;
    // The monitor that shows a Screen surface itself (screen coordinates).
    ScreenRect homeMonitorOf(SurfaceId id) const;
    // Draws the screen as it shows: the shown surfaces back to front, a
    // Screen surface black over the whole screen, itself on its home monitor
    // and its mirrors on the others (screen.cpp).
    void compose(cairo_t* cr) const;

    // Backend
    Size screenSize() override { return {width_, height_}; }
    std::vector<ScreenRect> monitors() override { return monitorList(); }
    bool mousePresent() override { return mouse_; }
    int scale() override { return scale_; }
    void showSurface(SurfaceId id, const ScreenRect& where, Surface& surface, SurfaceRole role,
                     const char* title) override;
    void moveSurface(SurfaceId id, const ScreenRect& where) override;
    // No window manager here: the layer drags a caption itself.
    bool beginDrag(SurfaceId, int, int) override { return false; }
    void focusSurface(SurfaceId id) override { focused_ = id; }
    SurfaceId focusedSurface() const { return focused_; }
    void hideSurface(SurfaceId id) override;
    void destroySurface(SurfaceId id) override;
    void present(SurfaceId id, Surface& surface) override;
    void replaceSurface(SurfaceId id, Surface& fresh) override;
    bool nextEvent(InputEvent& event) override;
    void cursorPos(int& x, int& y) override;
    void setCursorVisible(bool visible) override { cursorVisible_ = visible; }
    void confineCursor(const ScreenRect* rect) override;
    void warpCursor(int x, int y) override;
    void beep() override { ++beeps_; }
    bool holdInput(bool on) override;
    void keepLockPassword(const char* stored) override { lockPassword_ = stored; }
    bool lockPassword(char* buffer, std::size_t size) override;
    bool canHoldInput() override { return !neverHold_; }
    std::uint32_t now() override { return static_cast<std::uint32_t>(clock_); }
    void wait(std::optional<std::uint32_t> deadline) override;
    bool takeIdleActivity() override {
        bool activity = idleInhibited_ || idleActivity_;
        idleActivity_ = false;
        return activity;
    }
    bool postToRunningInstance(std::uint16_t message, std::uint16_t wParam, std::int32_t lParam) override;

    // Screen size changes, as a monitor being plugged in; with `monitors`
    // (the primary first) the screen is split into those, else it is one.
    void resizeScreen(int width, int height, std::vector<ScreenRect> monitors = {});
    // The monitors change on a screen of the same size (plugged in or out).
    void setMonitors(std::vector<ScreenRect> monitors) { resizeScreen(width_, height_, std::move(monitors)); }

private:
    struct Scheduled {
        std::uint64_t at;
        std::uint64_t order;
        bool isAction;
        InputEvent event;
        std::function<void()> action;
    };
    void clampToConfinement(int& x, int& y) const;
    bool pump();
    std::vector<ScreenRect> monitorList() const;
    // The mirrors of surface `id` made anew for its place and the monitors.
    void layOutMirrors(SurfaceId id);

    int width_;
    int height_;
    bool mouse_;
    int scale_;
    SurfaceId focused_ = 0;
    std::uint64_t clock_ = 0;
    std::deque<Scheduled> schedule_;  // kept sorted by (at, order)
    std::uint64_t nextOrder_ = 0;
    std::deque<InputEvent> ready_;
    std::optional<std::uint64_t> stopAt_;
    bool stopWhenIdle_ = true;
    std::uint32_t wakeLateness_ = 0;
    int cursorX_ = 0;
    int cursorY_ = 0;
    bool cursorVisible_ = true;
    bool confined_ = false;
    ScreenRect confine_{};
    int beeps_ = 0;
    bool held_ = false;
    bool refuseHold_ = false;
    std::string lockPassword_;
    bool neverHold_ = false;
    bool idleInhibited_ = false;
    bool idleActivity_ = false;
    std::vector<Shown> shown_;
    std::vector<ScreenRect> monitors_;  // empty: the whole screen is one monitor
    std::map<SurfaceId, std::vector<std::unique_ptr<Mirror>>> mirrors_;
    std::function<bool(std::uint16_t, std::uint16_t, std::int32_t)> handOffSink_;
};

}  // namespace win16::backend
