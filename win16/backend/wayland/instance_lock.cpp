/*
 * Settles by flock() which process owns a display and lets the others find it or wait on it.
 * attach() comes first, since it sets the name that the ".lock", ".sock" and ".up" files share.
 * find() then takes the ".lock" file or, when it is taken, looks for the holder's socket and aims
 * the hand-off channel at it. The owner reports its display through noteDisplayUp(), and another
 * process blocks on that in waitUntilDisplayDown(). What counts is a lock on an open descriptor,
 * not whether a file exists: nothing here deletes the lock files.
 */
#include "win16/backend/wayland/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "win16/backend/shared/clock.h"

namespace win16::backend {
namespace {

// Opens (making it when missing) a lock file of this user's; never a link.
int OpenLockFile(const std::string& path, bool create) {
    // O_CLOEXEC matters for the locks: an flock() belongs to the open file, so a program started
    // from this process would otherwise inherit the descriptor and keep the lock after this
    // process ends.
    int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0);
    int fd = open(path.c_str(), flags, 0600);
    if (fd < 0) {
        return -1;
    }
    // Checked on the open descriptor rather than the path, so the answer is about the very file
    // that gets locked.
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        close(fd);
        return -1;
    }
    return fd;
}

void SleepMs(int ms) {
    // Split because tv_nsec must stay below one second: 1500 ms gives 1 s and 500000000 ns. A
    // signal may end the sleep early; the callers loop and check their condition again.
    struct timespec t {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&t, nullptr);
}

}  // namespace

InstanceLock::~InstanceLock() {
    if (upFd_ >= 0) {
        close(upFd_);
    }
    if (lockFd_ >= 0) {
        close(lockFd_);
    }
}

void InstanceLock::attach(const std::string& displayName, const std::string& folder) {
    display_ = displayName;
    folder_ = folder;
    // The socket name of an X display is "velvet-shadow-_0": a Wayland
    // display's ("wayland-0", or a path) never takes the same one.
    std::string base = displayName;
    // Only the part after the last slash counts: "/run/user/1000/wayland-1" and "wayland-1" both
    // become "wl-wayland-1".
    if (std::size_t slash = base.rfind('/'); slash != std::string::npos) {
        base = base.substr(slash + 1);
    }
    name_ = HandOffChannel::socketName("wl-" + base);
}

bool InstanceLock::held(const std::string& path) {
    int fd = OpenLockFile(path, false);
    if (fd < 0) {
        return false;
    }
    // A shared lock clashes only with an exclusive one, so two processes probing at once do not
    // take each other for the owner. Closing the descriptor gives the probe's own lock back.
    bool taken = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return taken;
}

Instance InstanceLock::find(bool claim) {
    std::string why;
    std::string folder = folder_.empty() ? HandOffChannel::privateFolder(why) : folder_;
    if (folder.empty()) {
        problem_ = "no private folder for the single-instance lock (" + why + ")";
        // Without a folder a claim cannot be made, which is an error, while a mere question is
        // answered with "not running". problem_ is set in both cases.
        return claim ? Instance::Unreachable : Instance::NotRunning;
    }
    std::string lockPath = folder + "/" + name_ + ".lock";
    constexpr int ATTEMPTS = 20;  // a first start that has its lock but not yet its socket
    constexpr int ATTEMPT_MS = 100;
    // Up to 20 rounds 100 ms apart, about two seconds. With claim each round tries the lock again,
    // so if the holder ends meanwhile this start becomes the first.
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        if (claim && lockFd_ < 0) {
            int fd = OpenLockFile(lockPath, true);
            if (fd < 0) {
                problem_ = lockPath + ": cannot open the lock file (" + std::strerror(errno) + ")";
                return Instance::Unreachable;
            }
            if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
                // The descriptor stays open as long as the object, since closing it would give the
                // display away. A failing listen() does not undo the claim: later starts just
                // cannot hand anything over.
                lockFd_ = fd;
                privateFilePrefix_ = folder + "/" + name_ + ".";
                if (!handOff_.listen(folder, name_, why)) {
                    std::fprintf(stderr, "velvet-shadow: a second start cannot reach this one: %s\n", why.c_str());
                }
                return Instance::First;
            }
            close(fd);
        } else if (!held(lockPath)) {
            return Instance::NotRunning;
        }
        // Another start holds the display: its socket.
        std::string socketPath = folder + "/" + name_ + ".sock";
        struct stat st {};
        if (lstat(socketPath.c_str(), &st) == 0) {
            if (!handOff_.target(socketPath, why)) {
                problem_ = "the running instance on this display cannot be reached: " + why;
                return Instance::Unreachable;
            }
            return Instance::Second;
        }
        SleepMs(ATTEMPT_MS);
    }
    problem_ = "the running instance on this display takes no hand-off";
    return Instance::Unreachable;
}

void InstanceLock::noteDisplayUp(bool up) {
    // Does nothing for a process that does not own the display, or when the state is already the
    // one asked for.
    if (lockFd_ < 0 || (upFd_ >= 0) == up) {
        return;
    }
    if (!up) {
        // Closing drops the exclusive lock, which is what wakes the processes blocked in
        // waitUntilDisplayDown().
        close(upFd_);
        upFd_ = -1;
        return;
    }
    int fd = OpenLockFile(privateFilePrefix_ + "up", true);
    if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        fd = -1;
    }
    // Stays -1 when the lock was not had, so the next call with true tries again.
    upFd_ = fd;
}

void InstanceLock::waitUntilDisplayDown() {
    std::string why;
    std::string folder = folder_.empty() ? HandOffChannel::privateFolder(why) : folder_;
    if (folder.empty()) {
        return;
    }
    std::string lockPath = folder + "/" + name_ + ".lock";
    std::string upPath = folder + "/" + name_ + ".up";
    constexpr std::uint64_t COME_BACK_MS = 5000;
    for (;;) {
        // A missing ".up" file means there is nothing to wait for, and the check of the main lock
        // below decides.
        int fd = OpenLockFile(upPath, false);
        if (fd >= 0) {
            // Granted once the display is down or its process has ended.
            while (flock(fd, LOCK_SH) != 0 && errno == EINTR) {
            }
            close(fd);
        }
        if (held(lockPath)) {
            return;  // down, and the instance runs on
        }
        // Ended while up: a new start (after a crash) gets a few seconds to come.
        std::uint64_t until = MonotonicMs() + COME_BACK_MS;
        while (!held(lockPath) && MonotonicMs() < until) {
            SleepMs(50);
        }
        // Round again only if a new owner came and its display is up too; then its ".up" lock is
        // waited on in turn.
        if (!held(lockPath) || !held(upPath)) {
            return;
        }
    }
}

}  // namespace win16::backend
