// The program's line to the process that started it. The velvet-shadow
// command is a small supervisor (tools/velvet-shadow/supervisor.cpp) that
// runs the drawing program as its child: should the child end while a
// protected display is up, it covers the screen, takes the input and starts
// the child again, locked. The child tells it over one inherited socket when
// a protected display is up and holding and when it is down again; after a
// restart it asks the supervisor to let go of the input just before it takes
// the input itself. Nothing of this is X: the header is the supervisor's too.
#pragma once

namespace win16::backend {

// The environment that the supervisor gives its child: the number of its
// end of the socket, and, for a start after a crash, that the display is to
// come up locked at once.
inline constexpr const char LINK_ENV[] = "VELVET_SHADOW_LINK";
inline constexpr const char LOCKED_START_ENV[] = "VELVET_SHADOW_LOCKED_START";

// One byte a message.
enum class LinkMessage : char {
    Locked = 'L',    // child: a protected display is up and holds the input
    Unlocked = 'U',  // child: it is down (or could not hold the input)
    Ready = 'R',     // child: about to take the input; let go of it
    LetGo = 'G',     // supervisor: it has let go
};

// Whether this process is the supervisor's child (and so has a link). The
// first call takes the link out of the environment.
bool Supervised();
// Whether the supervisor started this process to come up locked.
bool LockedStart();
// The hold is about to be taken: while the supervisor holds the input for a
// locked start, asks it to let go and waits (briefly) until it has.
void TakeInputOver();
// A protected display is up and holding, or no longer; only a change is sent.
void ReportLocked(bool locked);

}  // namespace win16::backend
