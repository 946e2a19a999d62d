// The real desktop: the backend interface over Xlib and the X extensions.
// Start reading at X11Backend::open() (setup.cpp): it connects, checks the
// extensions, interns the atoms, finds the scale and the input method and
// selects the root window's events. present.cpp puts the layer's surfaces on
// the screen as X windows (their roles, window-manager hints, moves and
// focus), pixels.cpp their pixels (the XShm image, the clipped put, the
// filled runs of outlines, expose). events.cpp takes the X events apart through one
// table indexed by event type and keeps the clock and the waiting; the keys
// are keys.cpp (through the input method), the pointer and the cursor
// pointer.cpp. server_outlines.cpp draws the saver window's straight outlines
// on the server and plays them again on Expose. What other programs do to the
// program's windows (unmapping, moving, restacking, destroying them, windows
// made inside them) is undone in window_guard.cpp, which also keeps the
// stacking. The hold on the input
// lives in input_hold.cpp, the claim on the display (which start is the
// first, kept against other clients) in instance_claim.cpp, the covers of a
// display's other screens in other_screens.cpp, the key tables in
// ../shared/keymap.cpp, the server's idle state in desktop_idle.cpp; the supervisor's
// own cover is supervisor_cover.cpp. What knows no X is in ../shared/: the
// single-instance socket (handoff.cpp), the desktop's message buses
// (desktop_bus.cpp), the line to the supervisor that starts the program
// (supervisor_link.cpp), the way out and the stop signals (process_end.cpp)
// and the events of typed text and of a hand-off (input_events.h).
#pragma once
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <array>
#include <bitset>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "win16/backend/desktop_backend.h"
#include "win16/backend/shared/desktop_bus.h"
#include "win16/backend/shared/handoff.h"
#include "win16/backend/shared/supervisor_link.h"
#include "win16/backend/x11/input_hold.h"
#include "win16/backend/x11/instance_claim.h"
#include "win16/backend/x11/other_screens.h"
#include "win16/backend/x11/server_outlines.h"
#include "win16/backend/x11/top_level.h"
#include "win16/backend/x11/window_guard.h"
#include "win16/gdi/mirror.h"

namespace win16 {
struct PixelRect;
struct PixelSpan;
}

namespace win16::backend {

class X11Backend : public DesktopBackend {
    // Reaches the windows, the display and the parts that hear of a window's end.
    friend class WindowGuard;

public:
    // Connects to the display named by DISPLAY; a missing or unreachable
    // display ends the process with a one-line message.
    static std::unique_ptr<X11Backend> open();
    ~X11Backend() override;

    // DesktopBackend. Which start is the first, the display decides (instance_claim.h).
    using Instance = InstanceClaim::Instance;
    Instance claimFirstInstance() override;
    Instance lookUpInstance() override { return claim_.find(false); }
    int sendCommand(std::uint16_t command) override;
    void waitUntilDisplayDown() override { claim_.waitUntilDisplayDown(); }
    const std::string& instanceProblem() const override { return claim_.problem(); }
    bool handedOff() const override { return handedOff_; }
    const std::string& privateFilePrefix() const override { return claim_.privateFilePrefix(); }
    const char* cannotLockReason() const override;

    // Backend
    Size screenSize() override;
    std::vector<ScreenRect> monitors() override { return monitors_; }
    bool mousePresent() override;
    int scale() override { return scale_; }
    void showSurface(SurfaceId id, const ScreenRect& where, Surface& surface, SurfaceRole role,
                     const char* title) override;
    void moveSurface(SurfaceId id, const ScreenRect& where) override;
    void setOwner(SurfaceId id, SurfaceId owner, bool modal) override;
    bool beginDrag(SurfaceId id, int x, int y) override;
    void focusSurface(SurfaceId id) override;
    void hideSurface(SurfaceId id) override;
    void destroySurface(SurfaceId id) override;
    void present(SurfaceId id, Surface& surface) override;
    void replaceSurface(SurfaceId id, Surface& fresh) override;
    bool nextEvent(InputEvent& event) override;
    void cursorPos(int& x, int& y) override;
    void setCursorVisible(bool visible) override;
    void confineCursor(const ScreenRect* rect) override;
    void warpCursor(int x, int y) override;
    void beep() override;
    bool holdInput(bool on) override;
    // Kept by the supervisor (supervisor_link.h), which hands it to a start after a crash.
    void keepLockPassword(const char* stored) override { KeepLockPassword(stored); }
    bool lockPassword(char* buffer, std::size_t size) override { return HandedLockPassword(buffer, size); }
    bool canHoldInput() override { return !xwayland_; }
    std::uint32_t now() override;
    void wait(std::optional<std::uint32_t> deadline) override;
    bool takeIdleActivity() override;
    bool postToRunningInstance(std::uint16_t message, std::uint16_t wParam, std::int32_t lParam) override;
    void answerHandOff(std::uint32_t replyTo, std::int32_t result) override;

private:
    struct Atoms {
        Atom wmProtocols;
        Atom wmDeleteWindow;
        Atom utf8String;
        Atom netWmName;
        Atom netWmPid;
        Atom netWmWindowType;
        Atom netWmWindowTypeDialog;
        Atom netWmWindowTypeDropdownMenu;
        Atom motifWmHints;
        Atom netSupportingWmCheck;
        Atom netSupported;
        Atom netActiveWindow;
        Atom netWmMoveresize;
        Atom netWmState;
        Atom netWmStateModal;
    };
    using Handler = void (*)(X11Backend&, XEvent&);
    template <void (X11Backend::*Method)(XEvent&)>
    static void call(X11Backend& backend, XEvent& event) {
        (backend.*Method)(event);
    }
    // An event for one of the backend's parts.
    template <auto Part, auto Method>
    static void callPart(X11Backend& backend, XEvent& event) {
        ((backend.*Part).*Method)(event);
    }
    static const std::array<Handler, LASTEvent> EVENT_TABLE;

    explicit X11Backend(Display* display);

    // setup.cpp
    void internAtoms();
    // Opens the input method, once: at the first key press.
    void openInputMethod();
    bool windowManagerSupports(Atom feature);

    // present.cpp
    TopLevel* byId(SurfaceId id);
    TopLevel* byWindow(Window window);
    TopLevel* byFrame(Window frame);
    bool roleShown(SurfaceRole role) const;
    void createWindow(TopLevel& top, const char* title);
    void setTitle(TopLevel& top, const char* title);
    void setManagedHints(TopLevel& top);
    // WM_TRANSIENT_FOR and the modal state, from what the layer said of the owner: before each mapping.
    void setOwnerHints(TopLevel& top);
    void placeWindow(TopLevel& top);
    // The newest Moved report of the surface that the layer has not taken yet.
    const InputEvent* pendingMove(SurfaceId id) const;
    void askWindowManager(Window window, Atom request, const std::array<long, 5>& data);
    // The button came up before the window manager took the move it was asked for: it is called off.
    void cancelDrag();

    // pixels.cpp
    void fillSpans(TopLevel& top, const std::vector<PixelSpan>& spans);
    // `changesPicture`: false where the put only restores what the window showed.
    void putRects(TopLevel& top, const PixelRect* rects, std::size_t count);
    bool ensureShmImage(TopLevel& top);
    // The surface goes back to memory of its own, its picture copied there when `keepPicture`.
    void dropShmImage(TopLevel& top, bool keepPicture = true);
    void onExpose(XEvent& event);

    // monitors.cpp
    // Reads RandR's monitors into monitors_ (the primary first); true when they changed.
    bool readMonitors();
    // A Screen window's home monitor and mirrors made anew for the monitors
    // and the surface's place, the mirrors filled and put at once.
    void layOutScreen(TopLevel& top);
    // The Screen window's straight outlines go to the server where it can
    // keep the picture and no mirror reads the surface (server_outlines.h).
    void drawOutlinesOnServer(TopLevel& top);
    // Whether the server will draw a Screen surface about to show: then it
    // needs no shared image.
    bool serverWillDraw(const TopLevel& top) const;
    void stopServerOutlines(const TopLevel& top);
    void dropMirrors(TopLevel& top);
    // Where the surface's pixels land in the window, and the part of the
    // surface that may show (surface coordinates).
    void surfaceOrigin(const TopLevel& top, int& x, int& y) const;
    PixelRect shownPart(const TopLevel& top) const;
    // After the surface's own put: what changed carried to every mirror.
    void presentMirrors(TopLevel& top, const std::vector<PixelRect>& rects, const std::vector<PixelSpan>& spans);
    void putMirror(TopLevel& top, MirrorView& view, const std::vector<PixelRect>& rects, bool banded = false);
    // An exposed area of a Screen window (window coordinates) put again.
    void exposeScreen(TopLevel& top, const PixelRect& area);

    // events.cpp, keys.cpp, pointer.cpp
    void dispatch(XEvent& event);
    bool madeUp(const XEvent& event) const;
    void push(const InputEvent& event);
    void releaseHeldKey();
    void onKeyPress(XEvent& event);
    void onKeyRelease(XEvent& event);
    void onKeymap(XEvent& event);
    void onButtonPress(XEvent& event);
    void onButtonRelease(XEvent& event);
    void pushWheel(const XButtonEvent& b);
    // A pointer event of `kind` at the screen point of (x, y) in `window` (xRoot, yRoot on the root).
    InputEvent pointerEvent(EventKind kind, Window window, int x, int y, int xRoot, int yRoot);
    void onMotion(XEvent& event);
    void onCrossing(XEvent& event);
    void onFocusChange(XEvent& event);
    // Tells the layer who has the keyboard after a focus event (`f`) or another client's pointer grab (nullptr).
    void pushFocus(const XFocusChangeEvent* f);
    void onVisibility(XEvent& event);
    void onMapping(XEvent& event);
    void onClientMessage(XEvent& event);
    void onGeneric(XEvent& event);
    void onRootResized(int width, int height);
    bool stopSignalCame();
    void notePlace(TopLevel& top, unsigned long serial, const int* rootXY);
    InputEvent keyEvent(const XKeyEvent& key, EventKind kind) const;
    void pushText(InputEvent event, bool ownKey, const char* text, std::size_t length);
    std::size_t lookUpText(XKeyEvent& key, char* out, std::size_t size);
    void toScreen(Window window, int x, int y, int& sx, int& sy);
    void notePointer(int x, int y);
    void updateCursors();
    void acceptHandOff();

    // desktop_idle.cpp
    // Connects to the desktop's buses and takes the server's idle state as it
    // stands: the first start on the display does, once it has won.
    void watchDesktop();
    // A command of the program's (BUS_COMMAND_*) from the desktop.
    void postDesktopCommand(std::uint16_t command);
    bool serverIdleReset();
    // The server's own saver: XGetScreenSaver's four values.
    struct ServerSaverSettings {
        int timeout = 0;
        int interval = 0;
        int blanking = 0;
        int exposures = 0;
    };
    ServerSaverSettings serverSaverSettings();
    // At start: the user's settings kept, the program's time-out set.
    void manageServerSaver();
    void takeServerSaver(const ServerSaverSettings& user);
    // At exit: the user's settings back, unless another program holds the saver off.
    void restoreServerSaver();
    void resetServerSaver();
    void onServerSaver(XEvent& event);
    // Whether another program holds the server's saver off; takes a new
    // time-out of the user's as the one to put back.
    bool serverSaverChanged();

    Display* display_;
    int screen_;
    Window root_;
    Visual* visual_ = nullptr;
    int depth_ = 24;
    Colormap colormap_ = 0;
    Cursor blankCursor_ = 0;
    GC gc_ = nullptr;
    // Null where the server cannot keep a picture drawn on it.
    std::unique_ptr<ServerOutlines> outlines_;
    Atoms atoms_{};
    int scale_ = 1;
    int signalFd_ = -1;  // readable once a signal asks the program to end
    int xiOpcode_ = -1;
    int randrEventBase_ = -1;
    bool haveMonitors_ = false;  // RandR 1.5: the desktop's monitors
    std::vector<ScreenRect> monitors_;
    bool haveShm_ = false;
    bool haveXfixes_ = false;
    bool xwayland_ = false;
    int rootWidth_;
    int rootHeight_;
    // The input method and its one context, whose focus window is a window
    // of its own that is never mapped: key events of every surface (and of
    // the root window, under the hold) go through it.
    XIM inputMethod_ = nullptr;
    XIC inputContext_ = nullptr;
    Window imWindow_ = 0;
    bool imTried_ = false;  // openInputMethod() ran: at the first key press
    // A key press that the input method took: it comes to the layer with the
    // text that the method composes from it, or without text once nothing
    // more is waiting.
    std::optional<InputEvent> heldKey_;
    std::bitset<256> keysDown_;  // keys whose press the layer has had, by key code
    unsigned lastPressKeycode_ = 0;
    Time lastPressTime_ = 0;
    Time lastUserTime_ = CurrentTime;
    // The dialog whose move by the window manager was asked for since the
    // last press: a release that still comes here calls the move off.
    Window dragAsked_ = 0;
    SurfaceId lastFocus_ = 0;  // the surface with the keyboard, as last told to the layer
    unsigned lastClickButton_ = 0;
    Time lastClickTime_ = 0;
    int lastClickX_ = 0;
    int lastClickY_ = 0;
    bool cursorHidden_ = false;
    // The pointer's last known place, trusted while the saver window covers the screen.
    bool pointerKnown_ = false;
    int pointerX_ = 0;
    int pointerY_ = 0;
    std::vector<XRectangle> fillRects_;  // one colour's runs of the frame being filled, reused
    std::vector<XRectangle> clipRects_;  // the dirty rectangles of the frame being put, reused
    std::map<SurfaceId, TopLevel> tops_;
    std::deque<InputEvent> ready_;
    InputHold hold_;
    // Undoes what other clients do to the program's windows (window_guard.cpp).
    WindowGuard guard_{*this};
    OtherScreens otherScreens_;
    HandOffChannel handOff_;
    InstanceClaim claim_{handOff_};
    bool handedOff_ = false;
    // The desktop beyond X: the session's and the system's message buses.
    DesktopBus bus_;
    // What the server's idle time is measured against: when the program last
    // saw input of any device (MonotonicMs), and the last reset of the idle
    // time that came without input.
    bool haveXss_ = false;
    std::uint64_t lastInputMs_ = 0;
    std::uint64_t lastIdleResetMs_ = 0;
    int xssEventBase_ = -1;
    // The user's settings of the server's own saver while the program manages
    // it (none before the start and after the exit), and whether another
    // program holds it off (`xset s off`, as xdg-screensaver suspend does).
    std::optional<ServerSaverSettings> serverSaverUser_;
    bool serverSaverHeldOff_ = false;
    // Another client asked a window to close that takes no such request: the
    // desktop's activity, told once by takeIdleActivity.
    bool closeAskedOfUs_ = false;
};

}  // namespace win16::backend
