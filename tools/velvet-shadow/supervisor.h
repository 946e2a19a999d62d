// The process that the user starts: it runs the program as its child and
// stands by with a cover of its own (see win16/backend/shared/supervisor_link.h).
#pragma once
#include "win16/backend/desktop_backend.h"

// Starts the program (this same binary) as a child and watches it until it
// ends; returns the exit code for this process. A supervisor that the
// program started for itself (its first one was lost) watches that program
// instead. The cover is the X11 desktop's (supervisor_cover.h), or on
// Wayland the supervisor's own hold (wayland/supervisor_hold.h).
int Supervise(char** argv, win16::backend::DesktopKind kind);
