/*
 * Learns from GNOME's idle monitor whether the user did something, without ever blocking on the
 * answer. start() connects and sends the first question; the backend polls the descriptor and
 * calls process(), which runs onIdleTime() when a reply is in. That callback compares the idle
 * time with the last one and sets a flag, which takeActivity() hands out and clears.
 */
#include "win16/backend/wayland/mutter_idle.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <utility>

#include "win16/backend/shared/clock.h"

namespace win16::backend {
namespace {

constexpr char MONITOR_NAME[] = "org.gnome.Mutter.IdleMonitor";
constexpr char MONITOR_PATH[] = "/org/gnome/Mutter/IdleMonitor/Core";
constexpr char MONITOR_INTERFACE[] = "org.gnome.Mutter.IdleMonitor";
// Idle for less than this (about a tick of the program's idle watch): the user is active.
constexpr std::uint64_t ACTIVE_MS = 1500;

}  // namespace

struct MutterIdleHandlers {
    static int onIdleTime(sd_bus_message* reply, void* self, sd_bus_error* error);
};

MutterIdle::~MutterIdle() {
    // The slot goes first: that cancels the call, so no reply can reach this object while the
    // connection is being closed.
    sd_bus_slot_unref(pending_);
    sd_bus_flush_close_unref(bus_);
}

void MutterIdle::start() {
    if (sd_bus_open_user(&bus_) < 0) {
        bus_ = nullptr;
        return;
    }
    ask();
}

void MutterIdle::ask() {
    // At most one question is under way, so a slow monitor does not pile up calls.
    if (!bus_ || pending_) {
        return;
    }
    if (sd_bus_call_method_async(bus_, &pending_, MONITOR_NAME, MONITOR_PATH, MONITOR_INTERFACE, "GetIdletime",
                                 &MutterIdleHandlers::onIdleTime, this, "") < 0) {
        pending_ = nullptr;
    }
}

int MutterIdleHandlers::onIdleTime(sd_bus_message* reply, void* self, sd_bus_error*) {
    auto& me = *static_cast<MutterIdle*>(self);
    me.pending_ = sd_bus_slot_unref(me.pending_);
    std::uint64_t idle = 0;
    // Failure after an earlier good answer costs only this one sample: the connection stays and
    // the next ask() tries again.
    if (sd_bus_message_is_method_error(reply, nullptr) || sd_bus_message_read(reply, "t", &idle) < 0) {
        // No such monitor on this bus (not GNOME): nothing more to ask (the
        // connection goes once its processing is done).
        me.unavailable_ = !me.answered_;
        return 0;
    }
    // The first answer is only a baseline. After it, 60000 then 4000 counts as activity because
    // the time fell, and 500 then 1400 because it is under 1500; 4000 then 5000 does not.
    if (me.answered_ && (idle < me.lastIdleMs_ || idle < ACTIVE_MS)) {
        me.active_ = true;
    }
    me.answered_ = true;
    me.lastIdleMs_ = idle;
    return 0;
}

std::size_t MutterIdle::pollEntries(pollfd* fds) {
    if (!bus_) {
        return 0;
    }
    int events = sd_bus_get_events(bus_);
    fds[0] = pollfd{sd_bus_get_fd(bus_), static_cast<short>(events < 0 ? POLLIN : events), 0};
    return 1;
}

int MutterIdle::msUntilDue() {
    std::uint64_t at = 0;
    if (!bus_ || sd_bus_get_timeout(bus_, &at) < 0 || at == UINT64_MAX) {
        return -1;
    }
    std::uint64_t nowUs = MonotonicMs() * 1000;
    // sd-bus gives an absolute time in microseconds. The rest is rounded up, so 500 µs become 1
    // ms: rounding down to 0 would make poll() spin until the time came. The cap keeps the value
    // within an int.
    return at <= nowUs ? 0 : static_cast<int>(std::min<std::uint64_t>((at - nowUs + 999) / 1000, 1 << 30));
}

void MutterIdle::process() {
    while (bus_) {
        int r = sd_bus_process(bus_, nullptr);
        if (r == 0) {
            break;
        }
        // Closing happens here, outside the callback. bus_ becomes null, which ends the loop and
        // makes running() false.
        if (r < 0 || unavailable_) {
            pending_ = sd_bus_slot_unref(pending_);
            bus_ = sd_bus_flush_close_unref(bus_);
        }
    }
}

bool MutterIdle::takeActivity() {
    // The reply arrives in a later process(), so the value returned rests on earlier answers.
    ask();
    return std::exchange(active_, false);
}

}  // namespace win16::backend
