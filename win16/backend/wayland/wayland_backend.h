// The Wayland desktop: the backend interface over libwayland-client and the
// protocols the compositor offers. Start reading at WaylandBackend::open()
// (setup.cpp): it connects, binds the globals and waits for the outputs.
// outputs.cpp keeps the outputs and the monitors made of them
// (output_layout.h); present.cpp puts the layer's surfaces on them: a Screen
// surface as one overlay layer surface per output (its own pixels on its home
// output, stretched over the others); toplevels.cpp a dialog as an
// xdg_toplevel, a menu as an xdg_popup of its parent, a box above the screen
// as a subsurface of the screen's surface on its output; buffers.cpp gives
// each view two shared-memory buffers and commits them on the compositor's
// frame callbacks (frame_copy.h). input.cpp is the seat: pointer, and the
// keyboard through xkb_keyboard.cpp. events.cpp keeps the clock, the waiting and
// the hand-off; desktop_idle.cpp asks the compositor about the user's idle
// time. The claim on the display is instance_lock.cpp.
//
// A Wayland client knows no global places: a dialog's origin stays where the
// layer put it (the compositor places it and moves it when dragged, and the
// layer keeps believing its own place), and pointer events over a surface are
// that origin plus the surface-local position in pixels; a menu is placed
// relative to its parent by the same origins.
#pragma once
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
#include "win16/backend/wayland/frame_copy.h"
#include "win16/backend/wayland/instance_lock.h"
#include "win16/backend/wayland/mutter_idle.h"
#include "win16/backend/wayland/xkb_keyboard.h"
#include "win16/backend/wayland/output_layout.h"

struct wl_display;
struct wl_registry;
struct wl_compositor;
struct wl_subcompositor;
struct wl_shm;
struct wl_seat;
struct wl_pointer;
struct wl_keyboard;
struct wl_output;
struct wl_surface;
struct wl_subsurface;
struct wl_buffer;
struct wl_callback;
struct xdg_wm_base;
struct xdg_surface;
struct xdg_toplevel;
struct xdg_popup;
struct zwlr_layer_shell_v1;
struct zwlr_layer_surface_v1;
struct wp_viewporter;
struct wp_viewport;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;
struct zwp_pointer_constraints_v1;
struct zwp_confined_pointer_v1;
struct ext_idle_notifier_v1;
struct ext_idle_notification_v1;
struct org_kde_kwin_idle;
struct org_kde_kwin_idle_timeout;
struct zwlr_input_inhibit_manager_v1;
struct zwlr_input_inhibitor_v1;
struct ext_session_lock_manager_v1;
struct ext_session_lock_v1;
struct ext_session_lock_surface_v1;
struct wl_cursor_theme;

namespace win16::backend {

// The keyboard's translator (xkb_keyboard.h).
using KeyTranslator = XkbKeyTranslator;

namespace wl {

struct Output {
    std::uint32_t name = 0;  // the global's
    wl_output* output = nullptr;
    zxdg_output_v1* xdgOutput = nullptr;
    OutputGeometry geometry;      // logical, once known
    int modeWidth = 0;            // pixels
    int modeHeight = 0;
    int geometryX = 0;            // wl_output's own place, without xdg-output
    int geometryY = 0;
    bool haveLogical = false;     // xdg-output told the logical place and size
    bool ready = false;           // a done came
};

struct View;

struct ShmBuffer {
    View* view = nullptr;
    wl_buffer* buffer = nullptr;
    unsigned char* data = nullptr;
    std::size_t size = 0;
    // The first buffer's: the mapping of the pool that both lie in.
    unsigned char* mapping = nullptr;
    std::size_t mappingSize = 0;
    int width = 0;
    int height = 0;
    int stride = 0;
    bool busy = false;  // the compositor has it
};

struct Top;

// One wl_surface showing (part of) a layer surface: what it copies and how
// it maps back to the screen.
struct View {
    Top* top = nullptr;
    Output* output = nullptr;  // a Screen surface's
    View* parent = nullptr;    // a menu's or a box's
    wl_surface* surface = nullptr;
    zwlr_layer_surface_v1* layer = nullptr;
    xdg_surface* xdgSurface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    xdg_popup* popup = nullptr;
    wl_subsurface* subsurface = nullptr;
    ext_session_lock_surface_v1* lockSurface = nullptr;  // a Screen view's while the session is locked
    wp_viewport* viewport = nullptr;
    PixelRect source{};        // the layer surface's pixels this view shows
    int destWidth = 0;         // logical size it shows them at
    int destHeight = 0;
    int bufferScale = 1;       // without a viewport
    // Screen coordinates of the view's (0, 0), and screen pixels per logical unit.
    double originX = 0;
    double originY = 0;
    double factorX = 1;
    double factorY = 1;
    bool configured = false;
    wl_callback* frame = nullptr;  // the last commit's, until the compositor has shown it
    ShmBuffer buffers[FrameLedger::BUFFERS];
    FrameLedger ledger;
    std::vector<PixelRect> damage;  // changed since the last commit (buffer coordinates)
    bool wantCommit = false;
};

struct Top {
    SurfaceId id = 0;
    SurfaceRole role = SurfaceRole::Normal;
    Surface* surface = nullptr;
    ScreenRect where{};
    std::string title;
    SurfaceId owner = 0;
    bool shown = false;
    std::vector<std::unique_ptr<View>> views;
};

}  // namespace wl

class WaylandBackend : public DesktopBackend {
public:
    // Connects to the display that WAYLAND_DISPLAY names; a missing or
    // unreachable one, or a compositor without what the program needs, ends
    // the process with a one-line message.
    static std::unique_ptr<WaylandBackend> open();
    ~WaylandBackend() override;

    // DesktopBackend
    Instance claimFirstInstance() override;
    Instance lookUpInstance() override { return claim_.find(false); }
    int sendCommand(std::uint16_t command) override;
    void waitUntilDisplayDown() override { claim_.waitUntilDisplayDown(); }
    const std::string& instanceProblem() const override { return claim_.problem(); }
    bool handedOff() const override { return handedOff_; }
    const std::string& privateFilePrefix() const override { return claim_.privateFilePrefix(); }
    const char* cannotLockReason() const override;

    // Backend
    Size screenSize() override { return layout_.screen; }
    std::vector<ScreenRect> monitors() override { return layout_.monitors; }
    bool mousePresent() override { return pointer_ != nullptr; }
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
    void beep() override {}
    // The hold of the input (session_lock.cpp): a session lock, else the
    // input inhibitor with exclusive overlay surfaces.
    bool holdInput(bool on) override;
    bool canHoldInput() override;
    void keepLockPassword(const char* stored) override;
    bool lockPassword(char* buffer, std::size_t size) override;
    std::uint32_t now() override;
    void wait(std::optional<std::uint32_t> deadline) override;
    bool takeIdleActivity() override;
    bool postToRunningInstance(std::uint16_t message, std::uint16_t wParam, std::int32_t lParam) override;
    void answerHandOff(std::uint32_t replyTo, std::int32_t result) override;

    // The protocol's callbacks (setup.cpp, outputs.cpp, present.cpp, buffers.cpp, input.cpp, desktop_idle.cpp).
    void onGlobal(std::uint32_t name, const char* interface, std::uint32_t version);
    void onGlobalRemove(std::uint32_t name);
    void onOutputDone(wl::Output& output);
    void onSeatCapabilities(std::uint32_t caps);
    void onLayerConfigure(wl::View& view, std::uint32_t serial, std::uint32_t width, std::uint32_t height);
    void onLayerClosed(wl::View& view);
    void onXdgConfigure(wl::View& view, std::uint32_t serial);
    void onToplevelClose(wl::View& view);
    void onFrameDone(wl::View& view);
    void onBufferRelease(wl::ShmBuffer& buffer);
    void onPointerEnter(std::uint32_t serial, wl_surface* surface, double x, double y);
    void onPointerLeave(wl_surface* surface);
    void onPointerMotion(std::uint32_t time, double x, double y);
    void onPointerButton(std::uint32_t serial, std::uint32_t time, std::uint32_t button, std::uint32_t state);
    void onPointerAxis();
    void onKeyboardEnter(std::uint32_t serial, wl_surface* surface);
    void onKeyboardLeave(wl_surface* surface);
    void onIdle(bool idle);
    void onLockSurfaceConfigure(wl::View& view, std::uint32_t serial, std::uint32_t width, std::uint32_t height);
    void onSessionLocked();
    void onSessionLockFinished();

private:
    explicit WaylandBackend(wl_display* display);

    // setup.cpp
    void roundTrip();
    [[noreturn]] void connectionLost();

    // outputs.cpp
    wl::Output* outputByName(std::uint32_t name);
    void addOutput(std::uint32_t name, std::uint32_t version);
    // The monitors made anew from the outputs; the screen surfaces laid out
    // again and the layer told when they changed.
    void outputsChanged();

    // present.cpp
    wl::Top* byId(SurfaceId id);
    wl::View* viewOf(wl_surface* surface);
    void buildViews(wl::Top& top);
    void buildScreenViews(wl::Top& top);
    std::unique_ptr<wl::View> newView(wl::Top& top);
    void dropView(wl::View& view);
    void dropViews(wl::Top& top);
    void rebuildOrphans();
    void screenShown(bool shown);
    bool roleShown(SurfaceRole role) const;

    // toplevels.cpp
    // The view's xdg_toplevel, with the program's id and the surface's title.
    void openToplevel(wl::View& view);
    void makeToplevel(wl::View& view);
    void makeMenu(wl::View& view);
    void makeBox(wl::View& view);
    // Scale and viewport of a view that shows a surface at the layer's scale.
    void fitDialogView(wl::View& view);

    // buffers.cpp
    // Commits what the view owes when the compositor is ready for it.
    void commitView(wl::View& view);
    bool ensureBuffers(wl::View& view);
    void freeBuffer(wl::ShmBuffer& buffer);

    // session_lock.cpp
    // Binds the globals of the hold; false when `interface` is none of them.
    bool bindHoldGlobal(const std::string& interface, std::uint32_t name, std::uint32_t version);
    bool takeInhibitor();
    bool takeSessionLock();
    void releaseHold();
    // Makes a Screen view a lock surface: true while the session is (being) locked.
    bool makeLockSurface(wl::View& view);
    void dropLockSurface(wl::View& view);
    // The screen's views made anew: lock surfaces while locked, else layer surfaces.
    void rebuildScreens();
    // Whether the protected display holds: what the supervisor is told.
    void reportHold();
    // Before sleep: the delay lock goes once the program has done what it was
    // told (the protected display is up) and the compositor holds it.
    void releaseSleepLockWhenHeld();

    // input.cpp
    InputEvent pointerEvent(EventKind kind) const;
    void push(const InputEvent& event);
    void applyCursor();

    // events.cpp
    // Reads and dispatches what the compositor sent, waiting at most `timeoutMs` (-1: no limit).
    void pump(int timeoutMs);
    void acceptHandOff();
    bool stopSignalCame();

    // desktop_idle.cpp
    static void SayCannotLock();
    void watchDesktop();
    void watchIdle();
    void postDesktopCommand(std::uint16_t command);

    wl_display* display_;
    wl_registry* registry_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    wl_subcompositor* subcompositor_ = nullptr;
    wl_shm* shm_ = nullptr;
    wl_seat* seat_ = nullptr;
    wl_pointer* pointer_ = nullptr;
    wl_keyboard* keyboard_ = nullptr;
    xdg_wm_base* wmBase_ = nullptr;
    zwlr_layer_shell_v1* layerShell_ = nullptr;
    wp_viewporter* viewporter_ = nullptr;
    zxdg_output_manager_v1* outputManager_ = nullptr;
    zwp_pointer_constraints_v1* constraints_ = nullptr;
    zwp_confined_pointer_v1* confined_ = nullptr;
    ext_idle_notifier_v1* idleNotifier_ = nullptr;
    ext_idle_notification_v1* idleNotification_ = nullptr;
    org_kde_kwin_idle* kdeIdle_ = nullptr;
    org_kde_kwin_idle_timeout* kdeIdleTimeout_ = nullptr;
    std::uint32_t seatVersion_ = 0;
    int signalFd_ = -1;
    std::vector<std::unique_ptr<wl::Output>> outputs_;
    ScreenLayout layout_;
    int scale_ = 1;
    bool scaleFromEnvironment_ = false;
    std::map<SurfaceId, wl::Top> tops_;
    std::deque<InputEvent> ready_;
    KeyTranslator keys_{[this](const InputEvent& event) { push(event); }};
    // The pointer: the view it is over, its place there (logical) and in screen pixels.
    wl::View* pointerView_ = nullptr;
    std::uint32_t pointerSerial_ = 0;
    std::uint32_t buttonSerial_ = 0;
    bool buttonHeld_ = false;
    double pointerLocalX_ = 0;
    double pointerLocalY_ = 0;
    int pointerX_ = 0;
    int pointerY_ = 0;
    bool cursorHidden_ = false;
    wl_cursor_theme* cursorTheme_ = nullptr;
    int cursorScale_ = 0;
    wl_surface* cursorSurface_ = nullptr;
    std::uint32_t lastClickButton_ = 0;
    std::uint32_t lastClickTime_ = 0;
    int lastClickX_ = 0;
    int lastClickY_ = 0;
    SurfaceId keyboardFocus_ = 0;  // the surface whose wl_surface has the keyboard
    SurfaceId focusWanted_ = 0;    // the layer's choice among them
    SurfaceId lastFocus_ = 0;      // as last told to the layer
    // The compositor's word on the user's idleness: idle since its last
    // report, and whether input resumed since the last take.
    bool idle_ = false;
    bool resumed_ = false;
    // GNOME's idle monitor, where the compositor speaks no idle protocol.
    MutterIdle mutterIdle_;
    HandOffChannel handOff_;
    InstanceLock claim_{handOff_};
    bool handedOff_ = false;
    DesktopBus bus_;
    bool screenUp_ = false;
    // The hold (session_lock.cpp).
    zwlr_input_inhibit_manager_v1* inhibitManager_ = nullptr;
    zwlr_input_inhibitor_v1* inhibitor_ = nullptr;
    ext_session_lock_manager_v1* lockManager_ = nullptr;
    ext_session_lock_v1* sessionLock_ = nullptr;
    bool sessionLocked_ = false;    // the compositor said `locked`
    bool lockFinished_ = false;     // the compositor said `finished`
    bool lockReported_ = false;
    bool started_ = false;  // set up: changes of the outputs are news to the layer from now on
};

}  // namespace win16::backend
