// What the desktop says about the user's idleness besides the input itself:
// the message buses (desktop_bus.cpp), and the X server's screen-saver state,
// which programs that know no bus use. XResetScreenSaver (`xset s reset`, a
// video player's call every few seconds) resets the server's idle time
// without any input: the idle time then is far smaller than the time since
// the last input the program saw. `xset s off`, what xdg-screensaver
// suspend does on a desktop it does not know, turns the server's own time-out
// off: while it stays off, the display stays down too.
#include <X11/extensions/scrnsaver.h>

#include <algorithm>

#include "win16/backend/x11/process.h"
#include "win16/backend/x11/x11_backend.h"

namespace win16::backend {
namespace {

// Input and the idle time it resets reach the program by different ways, and
// its clock is not the server's: closer than this, they are the same moment.
constexpr std::uint64_t SAME_MOMENT_MS = 1500;

}  // namespace

void X11Backend::watchDesktop() {
    int event;
    int error;
    haveXss_ = XScreenSaverQueryExtension(display_, &event, &error);
    // What came before the start is no news.
    lastInputMs_ = MonotonicMs();
    lastIdleResetMs_ = lastInputMs_;
    serverSaverTurnedOff();
    bus_.start([this](std::uint16_t command) {
        InputEvent in;
        in.kind = EventKind::HandOff;
        in.message = BUS_COMMAND_MESSAGE;
        in.wParam = command;
        push(in);
    });
}

bool X11Backend::serverIdleReset() {
    XScreenSaverInfo info{};
    if (!haveXss_ || !XScreenSaverQueryInfo(display_, root_, &info)) {
        return false;
    }
    // Input that came in with the reply is not counted yet: the next call judges.
    if (XEventsQueued(display_, QueuedAlready) > 0) {
        return false;
    }
    std::uint64_t now = MonotonicMs();
    std::uint64_t idleSince = now - std::min<std::uint64_t>(info.idle, now);
    if (idleSince <= lastInputMs_ + SAME_MOMENT_MS || idleSince <= lastIdleResetMs_ + SAME_MOMENT_MS) {
        return false;
    }
    lastIdleResetMs_ = idleSince;
    return true;
}

bool X11Backend::serverSaverTurnedOff() {
    int timeout = 0;
    int interval = 0;
    int blanking = 0;
    int exposures = 0;
    XGetScreenSaver(display_, &timeout, &interval, &blanking, &exposures);
    if (timeout > 0) {
        serverSaverWasOn_ = true;
        return false;
    }
    // A server whose saver was off from the start asks nothing of anyone.
    return serverSaverWasOn_;
}

bool X11Backend::takeIdleActivity() {
    // Each one is asked every time: each keeps its own state up to date.
    bool asked = bus_.takeActivity();
    bool reset = serverIdleReset();
    bool off = serverSaverTurnedOff();
    return asked || reset || off;
}

}  // namespace win16::backend
