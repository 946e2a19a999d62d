// The session bus's org.freedesktop.ScreenSaver and logind on the system bus,
// over sd-bus. Every call the program makes on a bus is asynchronous: a slow
// or hung bus never holds the display up. See desktop_bus.h.
#include "win16/backend/shared/desktop_bus.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "win16/backend/shared/clock.h"

namespace win16::backend {
namespace {

constexpr char SAVER_NAME[] = "org.freedesktop.ScreenSaver";
constexpr char SAVER_INTERFACE[] = "org.freedesktop.ScreenSaver";
// Desktops call either path; both serve the same object.
constexpr const char* SAVER_PATHS[] = {"/org/freedesktop/ScreenSaver", "/ScreenSaver"};

constexpr char LOGIND[] = "org.freedesktop.login1";
constexpr char LOGIND_PATH[] = "/org/freedesktop/login1";
constexpr char LOGIND_MANAGER[] = "org.freedesktop.login1.Manager";

DesktopBus& Self(void* userdata) { return *static_cast<DesktopBus*>(userdata); }

// Inhibitions held at once, by one caller and by all: a video player holds
// one, a browser one for each tab that plays. A caller past them (one that
// calls Inhibit in a loop and never UnInhibit) is refused, so that the table
// stays small whatever others send.
constexpr std::size_t MAX_INHIBITIONS_PER_CALLER = 32;
constexpr std::size_t MAX_INHIBITIONS = 256;

}  // namespace

// sd-bus calls these with the DesktopBus as its user data.
struct DesktopBusHandlers {
    static int onRequestName(sd_bus_message* m, void* self, sd_bus_error* error);
    static int onInhibit(sd_bus_message* m, void* self, sd_bus_error* error);
    static int onUnInhibit(sd_bus_message* m, void* self, sd_bus_error* error);
    static int onSimulateUserActivity(sd_bus_message* m, void* self, sd_bus_error* error);
    static int onGetActive(sd_bus_message* m, void* self, sd_bus_error* error);
    static int onSetActive(sd_bus_message* m, void* self, sd_bus_error* error);
    static int onGetActiveTime(sd_bus_message* m, void* self, sd_bus_error* error);
    static int onLock(sd_bus_message* m, void* self, sd_bus_error* error);
    static int onNameOwnerChanged(sd_bus_message* m, void* self, sd_bus_error* error);
    static int onInhibitorLock(sd_bus_message* m, void* self, sd_bus_error* error);
    static int onPrepareForSleep(sd_bus_message* m, void* self, sd_bus_error* error);
    static int onSession(sd_bus_message* m, void* self, sd_bus_error* error);
    static int onSessionFallback(sd_bus_message* m, void* self, sd_bus_error* error);
    static int onSessionLock(sd_bus_message* m, void* self, sd_bus_error* error);
};

DesktopBus::~DesktopBus() {
    releaseSleepLock();
    sd_bus_slot_unref(sleepLockCall_);
    sd_bus_slot_unref(sessionLockMatch_);
    sd_bus_flush_close_unref(session_);
    sd_bus_flush_close_unref(system_);
}

void DesktopBus::start(std::function<void(std::uint16_t)> post) {
    post_ = std::move(post);
    startSession();
    startSystem();
}

// ---- the session bus: org.freedesktop.ScreenSaver ----

void DesktopBus::startSession() {
    static const sd_bus_vtable VTABLE[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Inhibit", "ss", "u", &DesktopBusHandlers::onInhibit, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("UnInhibit", "u", "", &DesktopBusHandlers::onUnInhibit, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("SimulateUserActivity", "", "", &DesktopBusHandlers::onSimulateUserActivity,
                      SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("GetActive", "", "b", &DesktopBusHandlers::onGetActive, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("SetActive", "b", "b", &DesktopBusHandlers::onSetActive, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("GetActiveTime", "", "u", &DesktopBusHandlers::onGetActiveTime, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("Lock", "", "", &DesktopBusHandlers::onLock, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_SIGNAL("ActiveChanged", "b", 0),
        SD_BUS_VTABLE_END,
    };
    // No session bus (a bare session, a test): nothing to serve.
    if (sd_bus_open_user(&session_) < 0) {
        session_ = nullptr;
        return;
    }
    for (const char* path : SAVER_PATHS) {
        sd_bus_add_object_vtable(session_, nullptr, path, SAVER_INTERFACE, VTABLE, this);
    }
    // Callers that leave the bus end their inhibitions. The match goes before
    // the name is asked for, so that no caller can come before it.
    sd_bus_match_signal_async(session_, nullptr, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus", "NameOwnerChanged", &DesktopBusHandlers::onNameOwnerChanged,
                              nullptr, this);
    // Never replacing an owner, never queued behind one: a desktop's own
    // keeps the name, and one that comes later may take it over.
    sd_bus_request_name_async(session_, nullptr, SAVER_NAME, SD_BUS_NAME_ALLOW_REPLACEMENT,
                              &DesktopBusHandlers::onRequestName, this);
}

int DesktopBusHandlers::onRequestName(sd_bus_message*, void*, sd_bus_error*) {
    // Owned or not, the program goes on (sd-bus's own handler would close
    // the connection when the name is taken): a desktop's own answers then.
    return 0;
}

int DesktopBusHandlers::onInhibit(sd_bus_message* m, void* self, sd_bus_error*) {
    DesktopBus& bus = Self(self);
    const char* application = nullptr;
    const char* reason = nullptr;
    int r = sd_bus_message_read(m, "ss", &application, &reason);
    if (r < 0) {
        return r;
    }
    const char* sender = sd_bus_message_get_sender(m);
    std::string caller = sender ? sender : "";
    std::size_t callers = static_cast<std::size_t>(
        std::count_if(bus.inhibitions_.begin(), bus.inhibitions_.end(),
                      [&](const auto& entry) { return entry.second == caller; }));
    bool callerFull = callers >= MAX_INHIBITIONS_PER_CALLER;
    if (callerFull || bus.inhibitions_.size() >= MAX_INHIBITIONS) {
        return sd_bus_reply_method_errorf(m, SD_BUS_ERROR_LIMITS_EXCEEDED, "%s holds %zu inhibitions already",
                                          callerFull ? "this caller" : "the screen saver",
                                          callerFull ? callers : bus.inhibitions_.size());
    }
    // 0 is no cookie; one still held (the counter went round) is passed over.
    while (bus.nextCookie_ == 0 || bus.inhibitions_.count(bus.nextCookie_) != 0) {
        ++bus.nextCookie_;
    }
    std::uint32_t cookie = bus.nextCookie_++;
    bus.inhibitions_[cookie] = caller;
    return sd_bus_reply_method_return(m, "u", cookie);
}

int DesktopBusHandlers::onUnInhibit(sd_bus_message* m, void* self, sd_bus_error*) {
    DesktopBus& bus = Self(self);
    std::uint32_t cookie = 0;
    int r = sd_bus_message_read(m, "u", &cookie);
    if (r < 0) {
        return r;
    }
    // Only its own caller ends an inhibition.
    const char* sender = sd_bus_message_get_sender(m);
    auto it = bus.inhibitions_.find(cookie);
    if (it != bus.inhibitions_.end() && it->second == (sender ? sender : "")) {
        bus.inhibitions_.erase(it);
    }
    return sd_bus_reply_method_return(m, "");
}

int DesktopBusHandlers::onNameOwnerChanged(sd_bus_message* m, void* self, sd_bus_error*) {
    DesktopBus& bus = Self(self);
    const char* name = nullptr;
    const char* oldOwner = nullptr;
    const char* newOwner = nullptr;
    if (sd_bus_message_read(m, "sss", &name, &oldOwner, &newOwner) < 0 || *newOwner != '\0') {
        return 0;
    }
    // A unique name that loses its owner has left the bus.
    std::erase_if(bus.inhibitions_, [&](const auto& entry) { return entry.second == name; });
    return 0;
}

int DesktopBusHandlers::onSimulateUserActivity(sd_bus_message* m, void* self, sd_bus_error*) {
    DesktopBus& bus = Self(self);
    bus.activity_ = true;
    if (bus.shown_) {
        bus.post_(BUS_COMMAND_DEACTIVATE);
    }
    return sd_bus_reply_method_return(m, "");
}

int DesktopBusHandlers::onGetActive(sd_bus_message* m, void* self, sd_bus_error*) {
    return sd_bus_reply_method_return(m, "b", static_cast<int>(Self(self).shown_));
}

int DesktopBusHandlers::onSetActive(sd_bus_message* m, void* self, sd_bus_error*) {
    int on = 0;
    int r = sd_bus_message_read(m, "b", &on);
    if (r < 0) {
        return r;
    }
    DesktopBus& bus = Self(self);
    // Taking the display down is the user's activity, for the idle watch too.
    bus.activity_ = bus.activity_ || !on;
    bus.post_(on ? BUS_COMMAND_ACTIVATE : BUS_COMMAND_DEACTIVATE);
    return sd_bus_reply_method_return(m, "b", 1);
}

int DesktopBusHandlers::onGetActiveTime(sd_bus_message* m, void* self, sd_bus_error*) {
    DesktopBus& bus = Self(self);
    std::uint32_t seconds = bus.shown_ ? static_cast<std::uint32_t>((MonotonicMs() - bus.shownSince_) / 1000) : 0;
    return sd_bus_reply_method_return(m, "u", seconds);
}

int DesktopBusHandlers::onLock(sd_bus_message* m, void* self, sd_bus_error*) {
    DesktopBus& bus = Self(self);
    if (bus.cannotLock_) {
        // The caller learns that the screen is not locked, and why.
        bus.tellRefused_();
        return sd_bus_reply_method_errorf(m, SD_BUS_ERROR_NOT_SUPPORTED, "cannot lock: %s", bus.cannotLock_);
    }
    // Asked to lock (xdg-screensaver lock): locked, whatever the Protect setting.
    bus.post_(BUS_COMMAND_LOCK_NOW);
    return sd_bus_reply_method_return(m, "");
}

void DesktopBus::screenShown(bool shown) {
    if (shown == shown_) {
        return;
    }
    shown_ = shown;
    shownSince_ = MonotonicMs();
    if (session_) {
        for (const char* path : SAVER_PATHS) {
            sd_bus_emit_signal(session_, path, SAVER_INTERFACE, "ActiveChanged", "b", static_cast<int>(shown));
        }
    }
}

bool DesktopBus::takeActivity() {
    bool activity = activity_ || !inhibitions_.empty();
    activity_ = false;
    return activity;
}

// ---- the system bus: logind ----

void DesktopBus::noLogind(const char* why) {
    if (!toldNoLogind_) {
        toldNoLogind_ = true;
        std::fprintf(stderr,
                     "velvet-shadow: no logind on the system bus (%s): the display is not locked before sleep\n", why);
    }
}

void DesktopBus::startSystem() {
    int r = sd_bus_open_system(&system_);
    if (r < 0) {
        system_ = nullptr;
        noLogind(std::strerror(-r));
        return;
    }
    sd_bus_match_signal_async(system_, nullptr, LOGIND, LOGIND_PATH, LOGIND_MANAGER, "PrepareForSleep",
                              &DesktopBusHandlers::onPrepareForSleep, nullptr, this);
    takeSleepLock();
    sd_bus_call_method_async(system_, nullptr, LOGIND, LOGIND_PATH, LOGIND_MANAGER, "GetSessionByPID",
                             &DesktopBusHandlers::onSession, this, "u", static_cast<std::uint32_t>(getpid()));
}

void DesktopBus::takeSleepLock() {
    // Where no display can lock, holding sleep back would lock nothing.
    if (!system_ || cannotLock_ || sleepLock_ >= 0 || sleepLockCall_) {
        return;
    }
    sd_bus_call_method_async(system_, &sleepLockCall_, LOGIND, LOGIND_PATH, LOGIND_MANAGER, "Inhibit",
                             &DesktopBusHandlers::onInhibitorLock, this, "ssss", "sleep", "Velvet Shadow",
                             "lock the screen before sleep", "delay");
}

int DesktopBusHandlers::onInhibitorLock(sd_bus_message* m, void* self, sd_bus_error*) {
    DesktopBus& bus = Self(self);
    bus.sleepLockCall_ = sd_bus_slot_unref(bus.sleepLockCall_);
    if (sd_bus_message_is_method_error(m, nullptr)) {
        const sd_bus_error* error = sd_bus_message_get_error(m);
        bus.noLogind(error && error->message ? error->message : "Inhibit failed");
        return 0;
    }
    int fd = -1;
    if (sd_bus_message_read(m, "h", &fd) < 0) {
        return 0;
    }
    // The message owns its descriptor; the program's copy stays out of its children.
    bus.sleepLock_ = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    return 0;
}

int DesktopBusHandlers::onPrepareForSleep(sd_bus_message* m, void* self, sd_bus_error*) {
    DesktopBus& bus = Self(self);
    int sleeping = 0;
    if (sd_bus_message_read(m, "b", &sleeping) < 0) {
        return 0;
    }
    if (sleeping) {
        // The program ignores it without a password; either way the lock
        // goes once the program has done it.
        bus.post_(BUS_COMMAND_LOCK);
        bus.sleepLockDue_ = true;
    } else {
        bus.sleepLockDue_ = false;
        bus.takeSleepLock();
    }
    return 0;
}

void DesktopBus::releaseSleepLock() {
    sleepLockDue_ = false;
    if (sleepLock_ >= 0) {
        close(sleepLock_);
        sleepLock_ = -1;
    }
}

int DesktopBusHandlers::onSession(sd_bus_message* m, void* self, sd_bus_error*) {
    DesktopBus& bus = Self(self);
    const char* path = nullptr;
    if (!sd_bus_message_is_method_error(m, nullptr) && sd_bus_message_read(m, "o", &path) >= 0) {
        bus.watchSession(path);
        return 0;
    }
    // Not in a session of its own (started from a service): the session of the desktop's.
    const char* id = std::getenv("XDG_SESSION_ID");
    sd_bus_call_method_async(bus.system_, nullptr, LOGIND, LOGIND_PATH, LOGIND_MANAGER, "GetSession",
                             &DesktopBusHandlers::onSessionFallback, self, "s", id && *id ? id : "auto");
    return 0;
}

int DesktopBusHandlers::onSessionFallback(sd_bus_message* m, void* self, sd_bus_error*) {
    const char* path = nullptr;
    if (!sd_bus_message_is_method_error(m, nullptr) && sd_bus_message_read(m, "o", &path) >= 0) {
        Self(self).watchSession(path);
    }
    return 0;
}

void DesktopBus::watchSession(const char* path) {
    sd_bus_match_signal_async(system_, &sessionLockMatch_, LOGIND, path, "org.freedesktop.login1.Session", "Lock",
                              &DesktopBusHandlers::onSessionLock, nullptr, this);
}

int DesktopBusHandlers::onSessionLock(sd_bus_message*, void* self, sd_bus_error*) {
    DesktopBus& bus = Self(self);
    if (bus.cannotLock_) {
        bus.tellRefused_();
        return 0;
    }
    // loginctl lock-session: locked, whatever the Protect setting.
    bus.post_(BUS_COMMAND_LOCK_NOW);
    return 0;
}

// ---- waiting ----

std::size_t DesktopBus::pollEntries(pollfd* fds) {
    std::size_t count = 0;
    for (sd_bus* bus : {session_, system_}) {
        if (!bus) {
            continue;
        }
        int events = sd_bus_get_events(bus);
        int fd = sd_bus_get_fd(bus);
        if (events < 0 || fd < 0) {
            continue;
        }
        fds[count++] = pollfd{fd, static_cast<short>(events), 0};
    }
    return count;
}

int DesktopBus::msUntilDue() {
    int soonest = -1;
    std::uint64_t nowUs = MonotonicMs() * 1000;
    for (sd_bus* bus : {session_, system_}) {
        std::uint64_t at = 0;
        if (!bus || sd_bus_get_timeout(bus, &at) < 0 || at == UINT64_MAX) {
            continue;
        }
        // Rounded up: waking a little early would only find nothing to do.
        int ms = at <= nowUs ? 0 : static_cast<int>(std::min<std::uint64_t>((at - nowUs + 999) / 1000, 1 << 30));
        soonest = soonest < 0 ? ms : std::min(soonest, ms);
    }
    return soonest;
}

void DesktopBus::process() {
    for (sd_bus** bus : {&session_, &system_}) {
        while (*bus) {
            int r = sd_bus_process(*bus, nullptr);
            if (r == 0) {
                break;
            }
            if (r < 0) {
                // The bus went away (its daemon ended): the program goes on without it.
                if (bus == &system_) {
                    releaseSleepLock();
                    sleepLockCall_ = sd_bus_slot_unref(sleepLockCall_);
                    sessionLockMatch_ = sd_bus_slot_unref(sessionLockMatch_);
                } else {
                    inhibitions_.clear();
                }
                *bus = sd_bus_flush_close_unref(*bus);
            }
        }
    }
}

}  // namespace win16::backend
