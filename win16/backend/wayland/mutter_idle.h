// GNOME's word on the user's idle time where the compositor speaks no idle
// protocol: org.gnome.Mutter.IdleMonitor on the session bus, asked for the
// idle time once a tick (without waiting for the answer). A connection of its
// own, one file descriptor in the backend's poll().
#pragma once
#include <poll.h>

#include <cstdint>

struct sd_bus;
struct sd_bus_message;
struct sd_bus_slot;

namespace win16::backend {

class MutterIdle {
public:
    MutterIdle() = default;
    ~MutterIdle();
    MutterIdle(const MutterIdle&) = delete;
    MutterIdle& operator=(const MutterIdle&) = delete;

    // Connects and asks once; a bus without the monitor ends it at the answer.
    void start();
    bool running() const { return bus_ != nullptr; }
    // The connection's poll entry (0 or 1 written).
    std::size_t pollEntries(pollfd* fds);
    int msUntilDue();
    void process();
    // Whether the user was active since the last call: the idle time came
    // back below what it was, or is under a tick. Asks again.
    bool takeActivity();

private:
    friend struct MutterIdleHandlers;  // the answer's callback (mutter_idle.cpp)
    void ask();

    sd_bus* bus_ = nullptr;
    sd_bus_slot* pending_ = nullptr;
    bool answered_ = false;
    bool unavailable_ = false;  // the bus has no monitor: the connection goes
    bool active_ = false;
    std::uint64_t lastIdleMs_ = 0;
};

}  // namespace win16::backend
