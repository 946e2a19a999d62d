// How a display backend's process ends: the one way out for a fatal start-up
// problem, and the signals that ask the program to stop, which a wait hears
// through a pipe.
#pragma once

namespace win16::backend {

class HandOffChannel;

// The single-instance channel whose socket file goes with the process on the
// way out (nullptr: none, or no longer this process's).
void SetExitChannel(HandOffChannel* channel);

// Writes "velvet-shadow: <message>" on one line of standard error, removes
// the single-instance socket file if this process made it, and ends the
// process with status 2. Not exit(): the layer's tables may still hold the
// dead display's windows.
[[noreturn]] void Die(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Makes the pipe that SIGTERM, SIGINT and SIGHUP write their numbers into and
// installs their handler with `flags` as its sa_flags. Returns the pipe's
// reading end (non-blocking), or -1 where no pipe could be made.
int InstallStopSignalPipe(int flags);

// Reads what came through the pipe: true when a signal asks the program to
// end. A hang-up (a closed terminal or ssh session) is no request of the
// user's: while a protected display holds the input (`locked`) it does not
// end the program, since that would open the lock. The other two need the
// user's own rights.
bool StopSignalCame(int fd, bool locked);

}  // namespace win16::backend
