// The child's end of the link to the supervisor: a socket whose number comes
// in the environment. Sends never block and never raise SIGPIPE: a supervisor
// that is gone or stuck must not stop the display.
#include "win16/backend/x11/supervisor_link.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "win16/backend/x11/process.h"

namespace win16::backend {
namespace {

// How long the child waits for the supervisor to let go of the input.
constexpr int LET_GO_WAIT_MS = 1000;

struct Link {
    int fd = -1;
    bool lockedStart = false;
    bool supervisorHolds = false;  // the supervisor holds the input until TakeInputOver
    // What the supervisor was last told: 0 unlocked, 1 locked, -1 nothing yet
    // after a locked start (for which either news is news).
    int reported = 0;
};

Link& TheLink() {
    static Link link = [] {
        Link l;
        const char* value = std::getenv(LINK_ENV);
        char* end = nullptr;
        long fd = value && *value ? std::strtol(value, &end, 10) : -1;
        if (fd >= 0 && end && *end == 0 && fcntl(static_cast<int>(fd), F_GETFD) >= 0) {
            l.fd = static_cast<int>(fd);
            fcntl(l.fd, F_SETFD, FD_CLOEXEC);
            const char* locked = std::getenv(LOCKED_START_ENV);
            l.lockedStart = locked && *locked == '1';
            l.supervisorHolds = l.lockedStart;
            l.reported = l.lockedStart ? -1 : 0;
        }
        unsetenv(LINK_ENV);
        unsetenv(LOCKED_START_ENV);
        return l;
    }();
    return link;
}

void Send(LinkMessage message) {
    char byte = static_cast<char>(message);
    ssize_t ignored = send(TheLink().fd, &byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    (void)ignored;
}

}  // namespace

bool Supervised() { return TheLink().fd >= 0; }

bool LockedStart() { return TheLink().lockedStart; }

void TakeInputOver() {
    Link& link = TheLink();
    if (link.fd < 0 || !link.supervisorHolds) {
        return;
    }
    link.supervisorHolds = false;
    Send(LinkMessage::Ready);
    std::uint64_t end = MonotonicMs() + LET_GO_WAIT_MS;
    for (;;) {
        std::uint64_t now = MonotonicMs();
        if (now >= end) {
            return;  // the hold's own retries take it from here
        }
        pollfd fd{link.fd, POLLIN, 0};
        int ready = poll(&fd, 1, static_cast<int>(end - now));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return;
        }
        char byte = 0;
        ssize_t n = recv(link.fd, &byte, 1, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR) ||
            byte == static_cast<char>(LinkMessage::LetGo)) {
            return;
        }
    }
}

void ReportLocked(bool locked) {
    Link& link = TheLink();
    if (link.fd < 0 || (locked ? 1 : 0) == link.reported) {
        return;
    }
    link.reported = locked ? 1 : 0;
    Send(locked ? LinkMessage::Locked : LinkMessage::Unlocked);
}

}  // namespace win16::backend
