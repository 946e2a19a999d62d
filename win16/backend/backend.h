// The one interface between the platform layer and a display. A backend shows
// and presents the layer's top-level surfaces, reports input, answers where the
// cursor is, keeps the clock and waits for the next event or deadline. The
// headless backend (tests, rendering, the simulator) and the X11 backend (the
// real desktop) implement it; nothing else in the layer knows either of them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace win16 {
class Surface;
}

namespace win16::backend {

struct Size {
    int width;
    int height;
};

struct ScreenRect {
    int x;
    int y;
    int width;
    int height;
};

enum class EventKind {
    MouseMove,      // the pointer moved over one of the program's windows (x, y)
    ButtonDown,     // a button went down over one of the program's windows
    ButtonUp,
    KeyDown,        // a key went down while one of the program's windows has the keyboard
    KeyUp,
    GlobalKey,      // a key went down anywhere on the desktop (only the key state learns of it)
    ScreenChanged,  // the screen size or its monitors changed (x, y hold the screen's width and height)
    HandOff,        // another start of the program posted a message (message, wParam, lParam)
    Moved,          // the desktop put surface `surface` at x, y (a window manager placed or dragged it)
    CloseRequest,   // the desktop asked to close surface `surface` (a window manager's close button)
    // The desktop's keyboard focus came, went or moved (Alt+Tab, a click, a
    // window manager's shortcut): `surface` has it now, 0 when no surface of
    // the program has it.
    FocusChanged,
};

enum class MouseButton { Left, Right, Middle };

struct InputEvent {
    EventKind kind = EventKind::MouseMove;
    int x = 0;  // screen coordinates for pointer events
    int y = 0;
    MouseButton button = MouseButton::Left;
    bool doubleClick = false;
    std::uint16_t vk = 0;  // virtual key for key events
    bool alt = false;      // Alt was held with the key
    char text[8] = {};     // UTF-8 of the character the key types, if any (the layer turns it into its code page)
    std::uint16_t message = 0;  // HandOff
    std::uint16_t wParam = 0;
    std::int32_t lParam = 0;
    std::uint32_t replyTo = 0;  // HandOff: a command awaiting its answer (answerHandOff), else 0
    std::uint32_t surface = 0;  // Moved, CloseRequest, FocusChanged
};

// How a top-level surface stands among the desktop's windows.
enum class SurfaceRole {
    Screen,  // covers the whole screen, above every other window (shown maximised on a monitor)
    Popup,   // stands above Screen surfaces (a box owned by a full-screen window)
    Normal,  // an ordinary top-level window of its own size (a dialog): managed by the desktop
    Menu,    // a drop-down list or menu: unmanaged, above every other surface of the program
};

using SurfaceId = std::uint32_t;

class Backend {
public:
    virtual ~Backend() = default;

    virtual Size screenSize() = 0;
    // The monitors' rectangles on the screen, the primary one first: at least
    // one (the whole screen, where the desktop tells of none). A Screen surface
    // shows on every one of them: its own pixels on the monitor that holds it,
    // and those stretched over each other monitor; what no monitor shows is black.
    virtual std::vector<ScreenRect> monitors() = 0;
    virtual bool mousePresent() = 0;
    // The desktop's integer scale for the layer's dialogs, fonts and frames
    // (1 on ordinary screens, 2 on HiDPI ones). The screen stays in real pixels.
    virtual int scale() = 0;

    // Top-level surfaces. A shown surface is put at `where` in screen
    // coordinates; showing it again moves it to the front of its role.
    // `title` is UTF-8.
    virtual void showSurface(SurfaceId id, const ScreenRect& where, Surface& surface, SurfaceRole role,
                             const char* title) = 0;
    // Puts a shown surface at `where` (its size may change with it).
    virtual void moveSurface(SurfaceId id, const ScreenRect& where) = 0;
    // The user pressed the button on the surface's caption at screen point
    // (x, y): true when the desktop (a window manager) drags it from here and
    // will report Moved events; false when the layer must move it itself.
    virtual bool beginDrag(SurfaceId id, int x, int y) = 0;
    // Surface `id` belongs to surface `owner` (0: to none) and stays above
    // it; `modal`: the owner takes no input while `id` shows. Said before
    // the surface is shown.
    virtual void setOwner(SurfaceId /*id*/, SurfaceId /*owner*/, bool /*modal*/) {}
    // Gives the keyboard to a shown surface (the layer activated its window).
    virtual void focusSurface(SurfaceId id) = 0;
    virtual void hideSurface(SurfaceId id) = 0;
    virtual void destroySurface(SurfaceId id) = 0;
    // Brings what the surface's dirty tiles cover to the screen and clears them.
    virtual void present(SurfaceId id, Surface& surface) = 0;
    // The layer gives surface `id` new pixels of a new size (its window was
    // resized): `fresh` stands in for the old one, which is about to go and
    // must not be touched after this call.
    virtual void replaceSurface(SurfaceId id, Surface& fresh) = 0;

    // Input waiting to be taken; false when there is none.
    virtual bool nextEvent(InputEvent& event) = 0;
    virtual void cursorPos(int& x, int& y) = 0;
    virtual void setCursorVisible(bool visible) = 0;
    virtual void confineCursor(const ScreenRect* rect) = 0;  // nullptr frees the cursor
    virtual void warpCursor(int x, int y) = 0;
    virtual void beep() = 0;

    // Holds every key and pointer action of the desktop for the program while
    // `on`; returns false when the hold could not be had.
    virtual bool holdInput(bool on) = 0;
    // The stored password of a protected display, kept beyond this process;
    // lockPassword: the one a start after its end was handed (false: none).
    // Neither is ever written anywhere in the clear.
    virtual void keepLockPassword(const char* /*stored*/) {}
    virtual bool lockPassword(char* /*buffer*/, std::size_t /*size*/) { return false; }
    // False where the desktop never lets the program hold its input, so that
    // holdInput(true) is always refused: an X11 program in a Wayland session,
    // whose grabs would keep only the other X11 programs from it.
    virtual bool canHoldInput() { return true; }

    // Milliseconds since the desktop started, wrapping at 32 bits.
    virtual std::uint32_t now() = 0;
    // Returns when input is waiting or the deadline (a value of now()) has
    // come; without a deadline, only for input.
    virtual void wait(std::optional<std::uint32_t> deadline) = 0;
    // Whether the desktop asks the display to stay down besides the user's
    // input: true once for an activity since the last call (a program that
    // simulated the user's, a reset of the desktop's idle time) and for as
    // long as an inhibition holds (a video player's).
    virtual bool takeIdleActivity() = 0;

    // Posts a message to the instance of the program that runs already.
    virtual bool postToRunningInstance(std::uint16_t message, std::uint16_t wParam, std::int32_t lParam) = 0;
    // The answer to a HandOff event that awaits one (its replyTo): what the
    // main window's procedure returned for it.
    virtual void answerHandOff(std::uint32_t /*replyTo*/, std::int32_t /*result*/) {}
};

}  // namespace win16::backend
