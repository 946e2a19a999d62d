// The program on the desktop's message buses (D-Bus, through sd-bus), one
// connection to each, each one file descriptor in the backend's poll().
//
// Session bus: the program owns org.freedesktop.ScreenSaver when nobody else
// does (a desktop's own keeps it), at /org/freedesktop/ScreenSaver and
// /ScreenSaver. Other programs inhibit the idle display there (a video
// player, `xdg-screensaver suspend` under KDE), simulate activity, put the
// display up or down, and hear ActiveChanged when the full-screen display
// goes up or down. An inhibition ends with UnInhibit or when its caller
// leaves the bus.
//
// System bus: logind. The program holds a delay inhibitor lock on sleep; on
// PrepareForSleep(true) it asks for the protected display and lets the lock
// go once the program has put it up, so that the machine sleeps covered. The
// session's Lock signal asks for the protected display too. Without logind
// the program says so once and goes on. Where the program cannot lock (a
// Wayland session), Lock answers an error, the session's Lock is refused with
// one line on standard error, and sleep is never delayed.
//
// What the program is to do comes to it as WM_COMMAND messages through the
// hand-off path (the ids below are the program's own); what it did comes back
// through screenShown().
#pragma once
#include <poll.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

struct sd_bus;
struct sd_bus_slot;

namespace win16::backend {

// The program's commands, carried as WM_COMMAND's wParam.
constexpr std::uint16_t BUS_COMMAND_MESSAGE = 0x0111;  // WM_COMMAND
constexpr std::uint16_t BUS_COMMAND_ACTIVATE = 11;     // the display up now, as the idle time-out puts it
constexpr std::uint16_t BUS_COMMAND_LOCK = 12;         // the protected display up now (with a password)
constexpr std::uint16_t BUS_COMMAND_DEACTIVATE = 13;   // activity: a plain display goes down
constexpr std::uint16_t BUS_COMMAND_LOCK_NOW = 15;     // the protected display now, for once (with a password)

class DesktopBus {
public:
    DesktopBus() = default;
    ~DesktopBus();
    DesktopBus(const DesktopBus&) = delete;
    DesktopBus& operator=(const DesktopBus&) = delete;

    // Connects to both buses; `post` hands a command to the program.
    void start(std::function<void(std::uint16_t command)> post);
    // Said before start(): the program can never lock here, for the reason
    // `why`. The Lock method and the session's Lock are then refused (each
    // refusal calls `tell`, which tells the user), and no lock on sleep is taken.
    void refuseLocks(const char* why, void (*tell)()) {
        cannotLock_ = why;
        tellRefused_ = tell;
    }

    static constexpr std::size_t MAX_POLL_ENTRIES = 2;
    // Fills the poll entries of the connections (at most MAX_POLL_ENTRIES);
    // returns how many.
    std::size_t pollEntries(pollfd* fds);
    // Milliseconds until a connection has work without input (a call's time
    // limit runs out), 0 when it has some now; -1 when none.
    int msUntilDue();
    // Works off whatever the connections have read, after the poll.
    void process();

    // The backend's full-screen surface went up or down.
    void screenShown(bool shown);
    // Whether a program asked the display to stay down: an activity since the
    // last call (SimulateUserActivity), or an inhibition that holds.
    bool takeActivity();

    // After PrepareForSleep(true): the lock on sleep goes once the program
    // has done the command it was given (the caller syncs with the server first).
    bool sleepLockDue() const { return sleepLockDue_; }
    void releaseSleepLock();

private:
    friend struct DesktopBusHandlers;  // the bus's callbacks (desktop_bus.cpp)

    void startSession();
    void startSystem();
    void takeSleepLock();
    void noLogind(const char* why);
    void watchSession(const char* path);

    sd_bus* session_ = nullptr;
    sd_bus* system_ = nullptr;
    std::function<void(std::uint16_t)> post_;
    const char* cannotLock_ = nullptr;
    void (*tellRefused_)() = nullptr;
    std::map<std::uint32_t, std::string> inhibitions_;  // cookie -> the caller's unique name
    std::uint32_t nextCookie_ = 1;
    bool activity_ = false;
    bool shown_ = false;
    std::uint64_t shownSince_ = 0;  // MonotonicMs when the display went up
    int sleepLock_ = -1;            // logind's delay inhibitor
    bool sleepLockDue_ = false;
    bool toldNoLogind_ = false;
    sd_bus_slot* sleepLockCall_ = nullptr;
    sd_bus_slot* sessionLockMatch_ = nullptr;
};

}  // namespace win16::backend
