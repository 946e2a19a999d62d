// The clock, the waiting and the hand-off: one poll() over the compositor's
// connection, the signal pipe, the hand-off socket and its pending
// connections, and the desktop's buses.
#include <poll.h>
#include <signal.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstdio>

#include "win16/backend/shared/clock.h"
#include "win16/backend/shared/input_events.h"
#include "win16/backend/shared/process_end.h"
#include "win16/backend/wayland/wayland_backend.h"

namespace win16::backend {

// Feeds the program its input events from one queue, ready_. nextEvent() takes from it without
// blocking, and wait() sleeps until something happens or a deadline passes; both go through
// pump(), which flushes, polls, dispatches the compositor's events and then serves key repeats,
// hand-offs and the buses. A wait may end with the queue still empty, so the caller has to ask
// nextEvent() again. Times are 32-bit milliseconds that wrap, so they are compared by signed
// difference.
std::uint32_t WaylandBackend::now() { return static_cast<std::uint32_t>(MonotonicMs()); }

bool WaylandBackend::nextEvent(InputEvent& event) {
    if (ready_.empty()) {
        pump(0);
    }
    if (ready_.empty()) {
        return false;
    }
    event = ready_.front();
    ready_.pop_front();
    return true;
}

void WaylandBackend::pump(int timeoutMs) {
    if (wl_display_dispatch_pending(display_) < 0) {
        connectionLost();
    }
    if (!ready_.empty()) {
        timeoutMs = 0;
    }
    // The prepared read is refused while events lie undispatched, so they are dispatched until it
    // is granted; from then on it must be either read or cancelled.
    while (wl_display_prepare_read(display_) != 0) {
        if (wl_display_dispatch_pending(display_) < 0) {
            connectionLost();
        }
    }
    if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
        wl_display_cancel_read(display_);
        connectionLost();
    }
    int timeout = timeoutMs;
    // Negative means no limit on either side: from -1, bounds of 300, -1 and 50 give 300, 300 and
    // 50.
    auto bound = [&timeout](int ms) {
        if (ms >= 0) {
            timeout = timeout < 0 ? ms : std::min(timeout, ms);
        }
    };
    if (std::optional<std::uint32_t> repeat = keys_.repeatDeadline()) {
        // The signed difference survives the clock's wrap: a deadline of 5 at 4294967291 is 10 ms
        // away.
        bound(std::max(0, static_cast<std::int32_t>(*repeat - now())));
    }
    bound(handOff_.msUntilExpiry());
    bound(bus_.msUntilDue());
    bound(mutterIdle_.msUntilDue());
    pollfd fds[2 + HandOffChannel::MAX_PENDING + 1 + DesktopBus::MAX_POLL_ENTRIES + 1] = {
        {wl_display_get_fd(display_), POLLIN, 0}, {signalFd_, POLLIN, 0}};
    std::size_t handOffCount = handOff_.pollEntries(fds + 2);
    std::size_t busCount = bus_.pollEntries(fds + 2 + handOffCount);
    std::size_t mutterAt = 2 + handOffCount + busCount;
    std::size_t mutterCount = mutterIdle_.pollEntries(fds + mutterAt);
    int n = poll(fds, mutterAt + mutterCount, timeout);
    if (n > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
        if (wl_display_read_events(display_) < 0) {
            connectionLost();
        }
    } else {
        // A time-out or a failed poll reads nothing, but the prepared read still has to be given
        // up.
        wl_display_cancel_read(display_);
    }
    if (wl_display_dispatch_pending(display_) < 0) {
        connectionLost();
    }
    if (n > 0 && (fds[1].revents & POLLIN) && stopSignalCame()) {
        // Stopped by a signal: give the desktop back before going.
        releaseHold();
        handOff_.removeSocketFile();
        // _exit runs no destructors or exit handlers, so the cleanup above is done by hand.
        _exit(0);
    }
    // Asked for again: a key event just dispatched may have changed what repeats.
    if (std::optional<std::uint32_t> repeat = keys_.repeatDeadline();
        repeat && static_cast<std::int32_t>(*repeat - now()) <= 0) {
        keys_.repeat(now());
    }
    // An expiry is work too, even when no descriptor stirred.
    bool handOffReady = handOffCount > 0 && handOff_.msUntilExpiry() == 0;
    for (std::size_t i = 2; i < 2 + handOffCount && n > 0; ++i) {
        handOffReady = handOffReady || fds[i].revents != 0;
    }
    if (handOffReady) {
        acceptHandOff();
    }
    bool busReady = busCount > 0 && bus_.msUntilDue() == 0;
    for (std::size_t i = 2 + handOffCount; i < 2 + handOffCount + busCount && n > 0; ++i) {
        busReady = busReady || fds[i].revents != 0;
    }
    if (busReady) {
        bus_.process();
    }
    if (mutterCount > 0 && (mutterIdle_.msUntilDue() == 0 || (n > 0 && fds[mutterAt].revents != 0))) {
        mutterIdle_.process();
    }
    wl_display_flush(display_);
}

void WaylandBackend::wait(std::optional<std::uint32_t> deadline) {
    if (!ready_.empty()) {
        return;
    }
    releaseSleepLockWhenHeld();
    int timeout = -1;
    if (deadline) {
        std::int32_t left = static_cast<std::int32_t>(*deadline - now());
        if (left <= 0) {
            pump(0);
            return;
        }
        timeout = left;
    }
    pump(timeout);
}

void WaylandBackend::acceptHandOff() {
    HandOffMessage message;
    // Drained until nothing is left, so several messages are queued in one pass.
    while (handOff_.receive(message)) {
        push(HandOffEvent(message));
    }
}

// A hang-up does not end the program while the input is held (process_end.h).
bool WaylandBackend::stopSignalCame() { return StopSignalCame(signalFd_, inhibitor_ || sessionLock_); }

}  // namespace win16::backend
