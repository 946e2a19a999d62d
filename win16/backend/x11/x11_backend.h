// The real desktop: the backend interface over Xlib and the X extensions.
// Start reading at X11Backend::open() (x11_backend.cpp): it connects, checks
// the extensions and selects the root window's events; events are then taken
// apart by one table indexed by event type (dispatch()). The hold on the
// input lives in input_hold.cpp, the single-instance socket in handoff.cpp,
// the key tables in keymap.cpp.
#pragma once
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "win16/backend/backend.h"
#include "win16/backend/x11/handoff.h"
#include "win16/backend/x11/input_hold.h"

namespace win16 {
struct PixelRect;
}

namespace win16::backend {

class X11Backend : public Backend {
public:
    // Connects to the display named by DISPLAY; a missing or unreachable
    // display ends the process with a one-line message.
    static std::unique_ptr<X11Backend> open();
    ~X11Backend() override;

    // Claims the program's single-instance socket for this display. true: this
    // is the first start, and it now listens for hand-offs; false: another
    // start of the program runs on this display.
    bool claimFirstInstance();

    // Backend
    Size screenSize() override;
    bool mousePresent() override;
    int scale() override { return 1; }
    void moveSurface(SurfaceId, const ScreenRect&) override {}
    bool beginDrag(SurfaceId, int, int) override { return false; }
    void focusSurface(SurfaceId) override {}
    void showSurface(SurfaceId id, const ScreenRect& where, Surface& surface, SurfaceRole role,
                     const char* title) override;
    void hideSurface(SurfaceId id) override;
    void destroySurface(SurfaceId id) override;
    void present(SurfaceId id, Surface& surface) override;
    bool nextEvent(InputEvent& event) override;
    void cursorPos(int& x, int& y) override;
    void setCursorVisible(bool visible) override;
    void confineCursor(const ScreenRect* rect) override;
    void warpCursor(int x, int y) override;
    void beep() override;
    bool holdInput(bool on) override;
    std::uint32_t now() override;
    void wait(std::optional<std::uint32_t> deadline) override;
    bool postToRunningInstance(std::uint16_t message, std::uint16_t wParam, std::int32_t lParam) override;

private:
    struct TopLevel {
        Window window = 0;
        Surface* surface = nullptr;
        SurfaceRole role = SurfaceRole::Normal;
        ScreenRect where{};
        bool mapped = false;
        // The shared-memory copy of the surface that XShmPutImage reads.
        XShmSegmentInfo shm{};
        XImage* shmImage = nullptr;
        unsigned long lastPutRequest = 0;
    };
    std::vector<XRectangle> clipRects_;
    // The pointer's last known place, trusted while the saver window covers the screen.
    bool pointerKnown_ = false;
    int pointerX_ = 0;
    int pointerY_ = 0;
    void notePointer(int x, int y);  // the dirty rectangles of the frame being put, reused
    using Handler = void (*)(X11Backend&, XEvent&);
    template <void (X11Backend::*Method)(XEvent&)>
    static void call(X11Backend& backend, XEvent& event) {
        (backend.*Method)(event);
    }

    explicit X11Backend(Display* display);
    void dispatch(XEvent& event);
    void onKeyPress(XEvent& event);
    void onKeyRelease(XEvent& event);
    void onButtonPress(XEvent& event);
    void onButtonRelease(XEvent& event);
    void onMotion(XEvent& event);
    void onCrossing(XEvent& event);
    void onFocusChange(XEvent& event);
    void onExpose(XEvent& event);
    void onVisibility(XEvent& event);
    void onStacking(XEvent& event);
    void onConfigure(XEvent& event);
    void onMapping(XEvent& event);
    void onClientMessage(XEvent& event);
    void onGeneric(XEvent& event);
    void onRootResized(int width, int height);

    TopLevel* byWindow(Window window);
    bool ownWindow(Window window);
    void createWindow(TopLevel& top, const char* title);
    void placeWindow(TopLevel& top);
    void keepOnTop();
    void putRects(TopLevel& top, const PixelRect* rects, std::size_t count);
    bool ensureShmImage(TopLevel& top);
    void dropShmImage(TopLevel& top);
    void toScreen(Window window, int x, int y, int& sx, int& sy);
    void keyEvent(XKeyEvent& key, EventKind kind);
    void updateBlankCursor();
    void acceptHandOff();
    bool screenShown() const;

    Display* display_;
    int screen_;
    Window root_;
    Visual* visual_ = nullptr;
    int depth_ = 24;
    Colormap colormap_ = 0;
    Cursor blankCursor_ = 0;
    GC gc_ = nullptr;
    unsigned lastClickButton_ = 0;
    Time lastClickTime_ = 0;
    int lastClickX_ = 0;
    int lastClickY_ = 0;
    Atom wmProtocols_ = 0;
    Atom wmDeleteWindow_ = 0;
    Atom netWmName_ = 0;
    Atom netWmPid_ = 0;
    Atom utf8String_ = 0;
    int xiOpcode_ = -1;
    int randrEventBase_ = -1;
    bool haveShm_ = false;
    bool haveXfixes_ = false;
    bool xwayland_ = false;
    int rootWidth_;
    int rootHeight_;
    bool cursorHidden_ = false;
    std::map<SurfaceId, TopLevel> tops_;
    std::deque<InputEvent> ready_;
    Handler handlers_[LASTEvent] = {};
    InputHold hold_;
    HandOffChannel handOff_;
};

}  // namespace win16::backend
