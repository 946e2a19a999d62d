// What the desktop says about the user's idleness besides the input itself:
// the message buses (desktop_bus.cpp), and the X server's screen-saver state,
// which programs that know no bus use. XResetScreenSaver (`xset s reset`, a
// video player's call every few seconds) resets the server's idle time
// without any input: the idle time then is far smaller than the time since
// the last input the program saw.
//
// The server's own screen saver is the program's to manage while it runs, as
// other X screen savers manage it: its blanking would cover the program's
// display or come before it, so the program sets the server's time-out to the
// longest one the protocol carries, turns the server's saver off again
// whenever it comes on all the same, and puts the user's settings back at
// exit. The time-out stays above 0 on purpose: xdg-screensaver suspend, on a
// desktop it does not know, turns it to 0 (`xset s off`) and back, and while
// another program holds it at 0 the display stays down. A force of the
// server's saver (`xset s activate`, xdg-screensaver activate) puts the
// program's display up instead.
#include <X11/Xatom.h>
#include <X11/extensions/scrnsaver.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "win16/backend/x11/process.h"
#include "win16/backend/x11/x11_backend.h"

namespace win16::backend {
namespace {

// Input and the idle time it resets reach the program by different ways, and
// its clock is not the server's: closer than this, they are the same moment.
constexpr std::uint64_t SAME_MOMENT_MS = 1500;

// The server's time-out while the program runs: the protocol's largest (a
// signed 16-bit count of seconds, about 9 hours).
constexpr int MANAGED_TIMEOUT_S = 32767;
// Closer than this to the server's own time-out, an idle check turns its
// saver back before it can come on (two idle ticks).
constexpr unsigned long PREEMPT_MS = 30000;

// The user's settings of the server's saver while the program manages them,
// on the root window, so that a start after a crash still puts them back.
constexpr char SAVED_SETTINGS_PROPERTY[] = "_VELVET_SHADOW_SERVER_SAVER";

}  // namespace

void X11Backend::watchDesktop() {
    int error;
    haveXss_ = XScreenSaverQueryExtension(display_, &xssEventBase_, &error);
    if (haveXss_) {
        XScreenSaverSelectInput(display_, root_, ScreenSaverNotifyMask);
    }
    // What came before the start is no news.
    lastInputMs_ = MonotonicMs();
    lastIdleResetMs_ = lastInputMs_;
    manageServerSaver();
    bus_.start([this](std::uint16_t command) { postDesktopCommand(command); });
}

void X11Backend::postDesktopCommand(std::uint16_t command) {
    InputEvent in;
    in.kind = EventKind::HandOff;
    in.message = BUS_COMMAND_MESSAGE;
    in.wParam = command;
    push(in);
}

// ---- the server's own saver ----

X11Backend::ServerSaverSettings X11Backend::serverSaverSettings() {
    ServerSaverSettings settings;
    XGetScreenSaver(display_, &settings.timeout, &settings.interval, &settings.blanking, &settings.exposures);
    return settings;
}

void X11Backend::manageServerSaver() {
    ServerSaverSettings now = serverSaverSettings();
    ServerSaverSettings user = now;
    Atom property = XInternAtom(display_, SAVED_SETTINGS_PROPERTY, False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // The managed time-out with the user's settings on the root: an earlier
    // start ended without putting them back.
    if (XGetWindowProperty(display_, root_, property, 0, 4, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data && type == XA_CARDINAL && format == 32 && count == 4 && now.timeout == MANAGED_TIMEOUT_S) {
        auto* values = reinterpret_cast<long*>(data);
        // Any client may write the property: settings the server would refuse
        // are no earlier start's, and would be put back at the end as garbage.
        bool valid = values[0] >= 0 && values[0] <= MANAGED_TIMEOUT_S && values[1] >= 0 &&
                     values[1] <= MANAGED_TIMEOUT_S && values[2] >= DontPreferBlanking &&
                     values[2] <= DefaultBlanking && values[3] >= DontAllowExposures &&
                     values[3] <= DefaultExposures;
        if (valid) {
            user = {static_cast<int>(values[0]), static_cast<int>(values[1]), static_cast<int>(values[2]),
                    static_cast<int>(values[3])};
        }
    }
    if (data) {
        XFree(data);
    }
    takeServerSaver(user);
    serverSaverHeldOff_ = false;
}

void X11Backend::takeServerSaver(const ServerSaverSettings& user) {
    serverSaverUser_ = user;
    long values[4] = {user.timeout, user.interval, user.blanking, user.exposures};
    XChangeProperty(display_, root_, XInternAtom(display_, SAVED_SETTINGS_PROPERTY, False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(values), 4);
    ServerSaverSettings now = serverSaverSettings();
    XSetScreenSaver(display_, MANAGED_TIMEOUT_S, now.interval, now.blanking, now.exposures);
    XFlush(display_);
}

void X11Backend::restoreServerSaver() {
    if (!serverSaverUser_) {
        return;
    }
    // Held off by another program (a suspend that outlasts the program): its
    // resume puts the managed time-out back, which the next start knows by
    // the property left on the root.
    if (serverSaverSettings().timeout == MANAGED_TIMEOUT_S) {
        const ServerSaverSettings& user = *serverSaverUser_;
        XSetScreenSaver(display_, user.timeout, user.interval, user.blanking, user.exposures);
        XDeleteProperty(display_, root_, XInternAtom(display_, SAVED_SETTINGS_PROPERTY, False));
    }
    serverSaverUser_.reset();
    XFlush(display_);
}

void X11Backend::resetServerSaver() {
    XForceScreenSaver(display_, ScreenSaverReset);
    XFlush(display_);
    // The program's own reset of the idle time is nobody's activity.
    lastIdleResetMs_ = MonotonicMs();
}

void X11Backend::onServerSaver(XEvent& event) {
    auto& notify = reinterpret_cast<XScreenSaverNotifyEvent&>(event);
    if (!serverSaverUser_ || notify.state != ScreenSaverOn) {
        return;
    }
    // Whatever brought it on (a shorter time-out set meanwhile, a force), its
    // blanking goes at once; a force asks for the program's display.
    resetServerSaver();
    serverSaverChanged();
    if (notify.forced) {
        postDesktopCommand(BUS_COMMAND_ACTIVATE);
    }
}

bool X11Backend::serverSaverChanged() {
    if (!serverSaverUser_) {
        return false;
    }
    ServerSaverSettings now = serverSaverSettings();
    if (now.timeout == 0) {
        // Turned off by another program while the program runs: `xset s off`,
        // as xdg-screensaver suspend does it.
        if (!serverSaverHeldOff_) {
            serverSaverHeldOff_ = true;
            std::fputs("velvet-shadow: the X server's screen saver was turned off (xset s off, as xdg-screensaver "
                       "suspend does): the display stays down until it is turned on again\n",
                       stderr);
        }
        return true;
    }
    if (serverSaverHeldOff_) {
        serverSaverHeldOff_ = false;
        std::fputs("velvet-shadow: the X server's screen saver is on again: the idle watch goes on\n", stderr);
    }
    if (now.timeout != MANAGED_TIMEOUT_S) {
        // A time-out of the user's (`xset s 300`, `xset s on`): the one to
        // put back at exit, while the program keeps its own.
        takeServerSaver({now.timeout, now.interval, now.blanking, now.exposures});
    }
    return false;
}

bool X11Backend::serverIdleReset() {
    XScreenSaverInfo info{};
    if (!haveXss_ || !XScreenSaverQueryInfo(display_, root_, &info)) {
        return false;
    }
    if (serverSaverUser_ && info.state == ScreenSaverOff && info.til_or_since < PREEMPT_MS) {
        // Hours without any input: the server's saver is turned back before it shows.
        resetServerSaver();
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

bool X11Backend::takeIdleActivity() {
    // Each one is asked every time: each keeps its own state up to date.
    bool asked = bus_.takeActivity();
    bool reset = serverIdleReset();
    bool off = serverSaverChanged();
    // A request to close a window that takes none (onClientMessage).
    bool closeAsked = std::exchange(closeAskedOfUs_, false);
    return asked || reset || off || closeAsked;
}

}  // namespace win16::backend
