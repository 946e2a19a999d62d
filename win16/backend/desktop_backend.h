// What the velvet-shadow program asks of a desktop's backend beyond the
// layer's Backend: which start is the first on the display, the commands to
// the running instance, and where the program's private files go. The X11
// backend and the Wayland backend implement it; OpenDesktop() picks one.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "win16/backend/backend.h"

namespace win16::backend {

enum class Instance {
    First,        // this start owns the display and listens for hand-offs
    Second,       // another runs, and its socket is ready to post to
    Unreachable,  // another runs but cannot be posted to: instanceProblem() says why
    NotRunning,   // (a look without a claim) no start of the program runs on this display
};

class DesktopBackend : public Backend {
public:
    // Whether another start of the program runs on this display. A start
    // that wins the claim watches the desktop from then on.
    virtual Instance claimFirstInstance() = 0;
    // The same look as a start's, for a command to the running instance: it never claims.
    virtual Instance lookUpInstance() = 0;
    // A command to the running instance (after lookUpInstance found it): 0
    // when done, its refusal code, -1 when it did not take it (and never
    // carries it out), HandOffChannel::COMMAND_UNFINISHED when it took it and
    // did not answer in time.
    virtual int sendCommand(std::uint16_t command) = 0;
    // After a command that put the display up: returns once no display of the
    // running instance is up any more (or it ended and none came back).
    virtual void waitUntilDisplayDown() = 0;
    virtual const std::string& instanceProblem() const = 0;
    // After a second start's post: whether the running instance took it in time.
    virtual bool handedOff() const = 0;
    // After a claim that won: where the program's private files for this display go.
    virtual const std::string& privateFilePrefix() const = 0;
    // Why the running instance refuses a lock here (CMD_REFUSED_CANNOT_LOCK), for the user.
    virtual const char* cannotLockReason() const = 0;
};

enum class DesktopKind { X11, Wayland };

// The backends this build has, for --version ("x11 wayland").
const char* BuiltDesktops();
// Which backend a start runs on: VELVET_SHADOW_BACKEND (x11 or wayland) when
// set, else Wayland in a Wayland session (WAYLAND_DISPLAY set) where it is
// built, else X11. False and `why` set for a value it does not know or a
// backend this build lacks.
bool ChooseDesktop(DesktopKind& kind, std::string& why);
const char* DesktopName(DesktopKind kind);
// Connects to the display of `kind`; a missing or unreachable display ends
// the process with a one-line message.
std::unique_ptr<DesktopBackend> OpenDesktop(DesktopKind kind);

}  // namespace win16::backend
