// The single-instance claim on an X display. The first start owns the
// selection _VELVET_SHADOW_S<screen> (as an ICCCM manager owns its own) with
// a window of its own that names the hand-off socket and tells whether the
// display is up; it announces itself with a MANAGER message. A later start
// finds the owner window and posts to the socket it names. Any client may
// take a selection, destroy a window or change its properties: the running
// instance takes its claim back at once and writes the properties again.
#pragma once
#include <X11/Xlib.h>

#include <string>

#include "win16/backend/desktop_backend.h"
#include "win16/backend/shared/handoff.h"

namespace win16::backend {

class InstanceClaim {
public:
    using Instance = backend::Instance;

    // The hand-off channel listens when the claim is won and targets the
    // running instance's socket when it is not.
    explicit InstanceClaim(HandOffChannel& handOff) : handOff_(handOff) {}
    void attach(Display* display, int screen, Window root);

    // Whether another start of the program runs on this display; with
    // `claim`, the display becomes this start's when none does.
    Instance find(bool claim);
    const std::string& problem() const { return problem_; }
    // After a claim that won: where the program's private files for this
    // display go, the private runtime folder and a name for the display
    // ("/run/user/1000/velvet-shadow-_0."); empty without such a folder.
    const std::string& privateFilePrefix() const { return privateFilePrefix_; }

    // The running instance tells on its owner window whether its display is
    // up, for a `--lock --wait` to wait on.
    void noteDisplayUp(bool up);
    // After a command that put the display up (a later start's): returns once
    // no display of the running instance is up any more (or it ended and none
    // came back).
    void waitUntilDisplayDown();

    // Events about the claim, kept against other clients.
    void onSelectionClear(XEvent& event);
    void onSelectionRequest(XEvent& event);
    void onProperty(XEvent& event);
    // A window on the root was destroyed: true when it was the owner window,
    // which a new one replaces (saying `displayUp`) together with the claim.
    bool windowGone(Window window, bool displayUp);

private:
    enum class OwnerSocket { Named, Gone, Silent };
    OwnerSocket readOwnerSocket(Window owner, Atom property, std::string& path);
    void makeWindow();
    // A real server time (not CurrentTime), that of an empty change to `property` of the owner window.
    Time windowTime(Atom property);
    void nameSocket();
    // Tells clients that wait for a new owner (ICCCM's MANAGER message).
    void announce(Time time);
    void claimAgain(Time time, bool takeFromOthers);

    HandOffChannel& handOff_;
    Display* display_ = nullptr;
    int screen_ = 0;
    Window root_ = 0;
    Window window_ = 0;            // owns the selection of the first start
    Atom selection_ = None;        // _VELVET_SHADOW_S<screen>, once this start owns it
    Atom socketProperty_ = None;   // names the hand-off socket on the owner window
    bool takenNoted_ = false;      // the selection's loss has been told on standard error
    Window runningOwner_ = 0;      // a later start's: the running instance's owner window
    int displayUpNoted_ = -1;      // what the owner window says of the display (-1: nothing yet)
    std::string problem_;
    std::string privateFilePrefix_;
};

}  // namespace win16::backend
