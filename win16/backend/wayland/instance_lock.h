// The single-instance claim on a Wayland display. A compositor keeps no
// selections for its clients, so the first start holds a lock file in the
// private runtime folder named after WAYLAND_DISPLAY with flock(): the lock
// goes with the process, however it ends, and of two starts at once exactly
// one has it. Beside it the first listens on the hand-off socket of the same
// name (HandOffChannel); a later start finds the lock taken and posts there.
// While a display of the running instance is up, it holds a second lock
// (".up"), which a `--wait` waits on.
#pragma once
#include <string>

#include "win16/backend/desktop_backend.h"
#include "win16/backend/shared/handoff.h"

namespace win16::backend {

class InstanceLock {
public:
    explicit InstanceLock(HandOffChannel& handOff) : handOff_(handOff) {}
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // `displayName`: WAYLAND_DISPLAY. `folder`: where the files go; empty for
    // the private runtime folder (HandOffChannel::privateFolder).
    void attach(const std::string& displayName, const std::string& folder = "");

    // Whether another start runs on this display; with `claim`, the display
    // becomes this start's when none does.
    Instance find(bool claim);
    const std::string& problem() const { return problem_; }
    // After a claim that won: "<folder>/velvet-shadow-wayland-0." ("" without a folder).
    const std::string& privateFilePrefix() const { return privateFilePrefix_; }

    // The running instance: whether its display is up.
    void noteDisplayUp(bool up);
    // A later start's, after a command that put the display up: returns once
    // it is down again, or the instance ended and no new one came within a
    // few seconds.
    void waitUntilDisplayDown();

private:
    // Whether a process holds the lock file `path` (false when there is none).
    static bool held(const std::string& path);

    HandOffChannel& handOff_;
    std::string display_;
    std::string folder_;
    std::string name_;
    int lockFd_ = -1;  // the first start's, held
    int upFd_ = -1;    // held while the display is up
    std::string problem_;
    std::string privateFilePrefix_;
};

}  // namespace win16::backend
