// Both ends of the link between the program and its supervisor. The child's
// end is a socket whose number comes in the environment; sends never block
// and never raise SIGPIPE: a supervisor that is gone or stuck must not stop
// the display. A thread of the child's own watches the link, so that a
// supervisor lost in the middle of a start or of a long password check is
// replaced at once; it makes no X call and touches no state of the program
// but the link's, under the link's mutex.
#include "win16/backend/shared/supervisor_link.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "win16/backend/shared/clock.h"

extern char** environ;

namespace win16::backend {
namespace {

// How long the child waits for the supervisor to let go of the input.
constexpr int LET_GO_WAIT_MS = 1000;
// While a protected display is up the supervisor is asked every PING_MS
// whether it is there; one that has not answered for ANSWER_MS (stopped, or
// stuck) is replaced. A new one's first answer may take as long as its start.
constexpr int PING_MS = 100;
constexpr int ANSWER_MS = 400;
constexpr int START_GRACE_MS = 2000;
// After a failed attempt to start a supervisor (no process could be made).
constexpr int RETRY_MS = 250;

struct Link {
    std::mutex mutex;
    std::condition_variable letGo;
    bool supervised = false;  // this process came with a link (its fd may change, never this)
    int fd = -1;              // the link as it stands: -1 between a lost supervisor and the next
    bool lockedStart = false;
    bool supervisorHolds = false;  // the supervisor holds the input until TakeInputOver
    bool letGoCame = false;
    // What the supervisor was last told: 0 unlocked, 1 locked, -1 nothing yet
    // after a locked start (for which either news is news, and which counts
    // as protected until then).
    int reported = 0;
    bool havePassword = false;
    char password[LINK_PASSWORD_MAX + 1] = {};
    std::uint64_t nextPing = 0;
    std::uint64_t answerDue = 0;  // by when the oldest unanswered ping must be answered; 0: none out
    std::uint64_t retryAt = 0;    // a supervisor to start again at this time; 0: none due
    int wake[2] = {-1, -1};       // tells the watching thread that the protection changed
    // The binary, for a new supervisor: opened at start, so that it runs even
    // once an upgrade has replaced the file; its path if that failed.
    int self = -1;
    std::string selfPath;
    std::uint64_t lastStart = 0;  // when the last new supervisor was started
};

void SendByte(int fd, LinkMessage message) {
    char byte = static_cast<char>(message);
    ssize_t ignored = send(fd, &byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    (void)ignored;
}

bool Protected(const Link& link) { return link.reported != 0; }

void Wake(Link& link) {
    char byte = 1;
    ssize_t ignored = write(link.wake[1], &byte, 1);
    (void)ignored;
}

std::string OwnBinary() {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string("/proc/self/exe");
}

// Starts a supervisor that adopts this process, on a new socket; the old
// one (`dismiss`: it lives but does not answer) hears that it was replaced.
// It runs detached from this process (started through a process that ends
// at once), so that nobody here has to reap it. Called with the mutex held.
void Replace(Link& link, bool dismiss) {
    std::uint64_t now = MonotonicMs();
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        link.retryAt = now + RETRY_MS;
        return;
    }
    // Everything the new process needs is made before the fork: after it,
    // in a process with threads, only async-signal-safe calls are allowed.
    char adopt[64];
    std::snprintf(adopt, sizeof adopt, "%s=%d:%d", ADOPT_ENV, static_cast<int>(getpid()), pair[1]);
    std::vector<char*> env;
    for (char** e = environ; e && *e; ++e) {
        if (std::strncmp(*e, ADOPT_ENV, sizeof ADOPT_ENV - 1) != 0) {
            env.push_back(*e);
        }
    }
    env.push_back(adopt);
    env.push_back(nullptr);
    char name[] = "velvet-shadow";
    char* argv[] = {name, nullptr};
    pid_t middle = fork();
    if (middle == 0) {
        if (fork() != 0) {
            _exit(0);
        }
        fcntl(pair[1], F_SETFD, 0);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (link.self >= 0) {
            fexecve(link.self, argv, env.data());
        }
        execve(link.selfPath.c_str(), argv, env.data());
        _exit(127);
    }
    close(pair[1]);
    if (middle < 0) {
        close(pair[0]);
        link.retryAt = now + RETRY_MS;
        return;
    }
    waitpid(middle, nullptr, 0);
    link.lastStart = now;
    if (link.fd >= 0) {
        if (dismiss) {
            SendByte(link.fd, LinkMessage::Dismissed);
        }
        close(link.fd);
    }
    link.fd = pair[0];
    link.retryAt = 0;
    // The new one learns what the old one knew.
    if (link.havePassword) {
        SendPassword(link.fd, link.password);
    }
    if (link.supervisorHolds) {
        SendByte(link.fd, LinkMessage::Hold);
    } else {
        if (link.reported == 1) {
            SendByte(link.fd, LinkMessage::Locked);
        }
        // Whatever the old one held went with it.
        link.letGoCame = true;
        link.letGo.notify_all();
    }
    link.nextPing = now;
    link.answerDue = Protected(link) ? now + START_GRACE_MS : 0;
}

// The watching thread: answers, pings while protected, and a new supervisor
// when the old one is gone or silent.
void Watch(Link& link) {
    LinkReader reader;
    for (;;) {
        int fd;
        int timeout = -1;
        {
            std::lock_guard<std::mutex> lock(link.mutex);
            std::uint64_t now = MonotonicMs();
            if (link.retryAt && now >= link.retryAt) {
                Replace(link, false);
                reader.reset();
            }
            if (Protected(link) && link.answerDue && now >= link.answerDue) {
                Replace(link, true);
                reader.reset();
            }
            fd = link.fd;
            std::uint64_t next = link.retryAt;
            if (Protected(link) && !link.retryAt) {
                if (now >= link.nextPing) {
                    SendByte(link.fd, LinkMessage::Ping);
                    link.nextPing = now + PING_MS;
                    if (!link.answerDue) {
                        link.answerDue = now + ANSWER_MS;
                    }
                }
                next = std::min(link.nextPing, link.answerDue ? link.answerDue : link.nextPing);
            }
            if (next) {
                timeout = static_cast<int>(next > now ? next - now : 0);
            }
        }
        pollfd fds[2] = {{fd, POLLIN, 0}, {link.wake[0], POLLIN, 0}};
        if (poll(fds, 2, timeout) < 0) {
            continue;
        }
        if (fds[1].revents & POLLIN) {
            char drain[16];
            while (read(link.wake[0], drain, sizeof drain) > 0) {
            }
        }
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            continue;
        }
        char bytes[64];
        ssize_t n = recv(fd, bytes, sizeof bytes, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            continue;
        }
        std::lock_guard<std::mutex> lock(link.mutex);
        if (n <= 0) {
            // The supervisor is gone: a new one takes its place at once,
            // unless the last one started ended just now too (it could not
            // run): then after a pause, rather than over and over.
            reader.reset();
            close(link.fd);
            link.fd = -1;
            std::uint64_t now = MonotonicMs();
            if (link.lastStart && now - link.lastStart < RETRY_MS) {
                link.retryAt = link.lastStart + RETRY_MS;
            } else {
                Replace(link, false);
            }
            continue;
        }
        reader.feed(bytes, static_cast<std::size_t>(n), [&](LinkMessage message, const char*) {
            if (message == LinkMessage::LetGo) {
                link.letGoCame = true;
                link.letGo.notify_all();
            } else if (message == LinkMessage::Alive) {
                link.answerDue = 0;
            }
        });
    }
}

// The stored password that a locked start's supervisor wrote into the
// socket before it started this process: all of it is there already.
void TakeHandedPassword(Link& link) {
    LinkReader reader;
    char bytes[LINK_PASSWORD_MAX + 8];
    ssize_t n = recv(link.fd, bytes, sizeof bytes, MSG_DONTWAIT);
    if (n > 0) {
        reader.feed(bytes, static_cast<std::size_t>(n), [&](LinkMessage message, const char* text) {
            if (message == LinkMessage::Password && text) {
                std::strcpy(link.password, text);
                link.havePassword = true;
            }
        });
    }
    WipeLinkBuffer(bytes, sizeof bytes);
}

Link& TheLink() {
    // Never destroyed: the watching thread may run until the process ends.
    static Link* link = [] {
        auto* l = new Link;
        const char* value = std::getenv(LINK_ENV);
        char* end = nullptr;
        long fd = value && *value ? std::strtol(value, &end, 10) : -1;
        if (fd >= 0 && end && *end == 0 && fcntl(static_cast<int>(fd), F_GETFD) >= 0 &&
            pipe2(l->wake, O_CLOEXEC | O_NONBLOCK) == 0) {
            l->fd = static_cast<int>(fd);
            l->supervised = true;
            fcntl(l->fd, F_SETFD, FD_CLOEXEC);
            const char* locked = std::getenv(LOCKED_START_ENV);
            l->lockedStart = locked && *locked == '1';
            l->supervisorHolds = l->lockedStart;
            l->reported = l->lockedStart ? -1 : 0;
            if (l->lockedStart) {
                TakeHandedPassword(*l);
            }
            l->self = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
            l->selfPath = OwnBinary();
            // The thread takes no signal: they are the main thread's to handle.
            sigset_t all, old;
            sigfillset(&all);
            pthread_sigmask(SIG_SETMASK, &all, &old);
            std::thread(Watch, std::ref(*l)).detach();
            pthread_sigmask(SIG_SETMASK, &old, nullptr);
        }
        unsetenv(LINK_ENV);
        unsetenv(LOCKED_START_ENV);
        return l;
    }();
    return *link;
}

}  // namespace

LinkReader::~LinkReader() { wipe(); }

void LinkReader::wipe() {
    WipeLinkBuffer(text_, sizeof text_);
    length_ = 0;
}

void WipeLinkBuffer(void* buffer, std::size_t size) { explicit_bzero(buffer, size); }

bool SendPassword(int fd, const char* stored) {
    std::size_t length = strnlen(stored, LINK_PASSWORD_MAX + 1);
    if (length > LINK_PASSWORD_MAX) {
        return false;
    }
    char message[LINK_PASSWORD_MAX + 2];
    message[0] = static_cast<char>(LinkMessage::Password);
    std::memcpy(message + 1, stored, length + 1);
    bool sent = send(fd, message, length + 2, MSG_DONTWAIT | MSG_NOSIGNAL) == static_cast<ssize_t>(length + 2);
    WipeLinkBuffer(message, sizeof message);
    return sent;
}

bool Supervised() { return TheLink().supervised; }

bool LockedStart() { return TheLink().lockedStart; }

bool TakeInputOver() {
    Link& link = TheLink();
    if (!link.supervised) {
        return false;
    }
    std::unique_lock<std::mutex> lock(link.mutex);
    if (!link.supervisorHolds) {
        return false;
    }
    link.supervisorHolds = false;
    link.letGoCame = false;
    SendByte(link.fd, LinkMessage::Ready);
    // Past the wait, the hold's own retries take it from here.
    link.letGo.wait_for(lock, std::chrono::milliseconds(LET_GO_WAIT_MS), [&] { return link.letGoCame; });
    return true;
}

void ReportLocked(bool locked) {
    Link& link = TheLink();
    if (!link.supervised) {
        return;
    }
    std::lock_guard<std::mutex> lock(link.mutex);
    if ((locked ? 1 : 0) == link.reported) {
        return;
    }
    link.reported = locked ? 1 : 0;
    SendByte(link.fd, locked ? LinkMessage::Locked : LinkMessage::Unlocked);
    if (!locked) {
        // Not needed until the next lock, which hands it over again.
        WipeLinkBuffer(link.password, sizeof link.password);
        link.havePassword = false;
    }
    link.nextPing = MonotonicMs();
    link.answerDue = 0;
    Wake(link);
}

void KeepLockPassword(const char* stored) {
    Link& link = TheLink();
    if (!link.supervised || strnlen(stored, LINK_PASSWORD_MAX + 1) > LINK_PASSWORD_MAX) {
        return;
    }
    std::lock_guard<std::mutex> lock(link.mutex);
    std::strcpy(link.password, stored);
    link.havePassword = true;
    SendPassword(link.fd, link.password);
}

bool HandedLockPassword(char* buffer, std::size_t size) {
    Link& link = TheLink();
    std::lock_guard<std::mutex> lock(link.mutex);
    std::size_t length = std::strlen(link.password);
    if (!link.lockedStart || !link.havePassword || length >= size) {
        return false;
    }
    std::memcpy(buffer, link.password, length + 1);
    return true;
}

bool AdoptedChild(pid_t& child, int& link) {
    const char* value = std::getenv(ADOPT_ENV);
    int pid = 0, fd = -1;
    bool found = value && std::sscanf(value, "%d:%d", &pid, &fd) == 2 && pid > 0 && fd >= 0 &&
                 fcntl(fd, F_GETFD) >= 0;
    unsetenv(ADOPT_ENV);
    if (!found) {
        return false;
    }
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    child = pid;
    link = fd;
    return true;
}

}  // namespace win16::backend
