// The single-instance socket. The wire format is one fixed-size record:
// a magic word and version, then the message, its wParam and lParam; the
// running instance answers a record it has taken with one ACK byte. It accepts
// only WM_COMMAND with CMD_OPEN_SETTINGS (what a second start posts), answered
// on arrival, and the commands of the command line, answered once carried
// out, from a peer of the same user, and reads every connection without blocking: a
// client that stays silent or sends too much is dropped, never waited for.
//
// A command is carried out only once its sender has confirmed that it still
// waits: the running instance answers the record with READY, the sender,
// still within its time, with GO, and only then is the command taken. A
// sender that gave up (the running instance was stopped meanwhile, and the
// kernel kept the record for it) has closed its end and never sends GO: what
// it told its user, that nobody answered, stays true.
#include "win16/backend/shared/handoff.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "win16/backend/shared/clock.h"

namespace win16::backend {
namespace {

constexpr std::uint32_t WIRE_MAGIC = 0x4f485356;  // "VSHO"
constexpr std::uint16_t WIRE_VERSION = 1;
constexpr std::uint16_t WM_COMMAND_MESSAGE = 0x0111;
constexpr std::uint16_t OPEN_SETTINGS = 10;
// The commands of the command line (--activate ... --exit), which wait for
// the running instance to carry them out and answer.
constexpr std::uint16_t FIRST_COMMAND = 11;
constexpr std::uint16_t LAST_COMMAND = 15;
constexpr unsigned char ACK = 0x06;
// A command's record read: the sender says GO if it still waits.
constexpr unsigned char READY = 0x11;
constexpr unsigned char GO = 0x12;
// A command's answer: ACK when done, REFUSED + a code of 1 to 99 otherwise.
constexpr unsigned char REFUSED = 0x20;
constexpr int LISTEN_BACKLOG = 16;
// How often a later start tries again to connect while the running
// instance's queue of connections is full.
constexpr int FULL_QUEUE_RETRY_MS = 50;

struct Wire {
    std::uint32_t magic;
    std::uint16_t version;
    std::uint16_t message;
    std::uint16_t wParam;
    std::uint16_t reserved;
    std::int32_t lParam;
};
static_assert(sizeof(Wire) == 16);

bool FillAddress(sockaddr_un& addr, const char* path) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (std::strlen(path) >= sizeof addr.sun_path) {
        return false;
    }
    std::strcpy(addr.sun_path, path);
    return true;
}

// Milliseconds left until `until`, 0 when it has passed.
int MsLeft(std::uint64_t until) {
    std::uint64_t now = MonotonicMs();
    return now >= until ? 0 : static_cast<int>(until - now);
}

// Waits until `fd` has one of `events` or `until` passes; true for the former.
bool WaitFor(int fd, short events, std::uint64_t until) {
    for (;;) {
        pollfd p{fd, events, 0};
        int n = poll(&p, 1, MsLeft(until));
        if (n > 0) {
            return true;
        }
        if (n == 0 || errno != EINTR) {
            return false;
        }
    }
}

// A non-blocking socket connected to `path` by `until`, or -1. A full queue of
// connections (the running instance does not take them) is tried again until
// then; a connect of a Unix stream socket otherwise completes at once.
int ConnectBy(const char* path, std::uint64_t until) {
    sockaddr_un addr;
    if (!FillAddress(addr, path)) {
        return -1;
    }
    for (;;) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            return -1;
        }
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            return fd;
        }
        int error = errno;
        if (error == EINPROGRESS) {
            int result = 0;
            socklen_t len = sizeof result;
            if (WaitFor(fd, POLLOUT, until) && getsockopt(fd, SOL_SOCKET, SO_ERROR, &result, &len) == 0 &&
                result == 0) {
                return fd;
            }
        }
        close(fd);
        if (error != EAGAIN || MsLeft(until) == 0) {
            return -1;
        }
        poll(nullptr, 0, std::min(FULL_QUEUE_RETRY_MS, MsLeft(until)));
    }
}

}  // namespace

HandOffChannel::~HandOffChannel() {
    removeSocketFile();
    for (Pending& p : pending_) {
        if (p.fd >= 0) {
            close(p.fd);
        }
    }
    for (Asking& a : asking_) {
        if (a.fd >= 0) {
            close(a.fd);
        }
    }
    if (listenFd_ >= 0) {
        close(listenFd_);
    }
}

bool HandOffChannel::listen(const std::string& folder, const std::string& name, std::string& why) {
    std::string path = folder + "/" + name + ".sock";
    sockaddr_un addr;
    if (!FillAddress(addr, path.c_str())) {
        why = path + ": path too long for a socket";
        return false;
    }
    // No other start runs on this display (its selection says so): whatever
    // file is there was left by one that crashed.
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            why = path + " exists and is not a socket";
            return false;
        }
        unlink(path.c_str());
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    mode_t oldMask = umask(077);
    bool bound = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    umask(oldMask);
    if (!bound || ::listen(fd, LISTEN_BACKLOG) != 0) {
        why = path + ": " + std::strerror(errno);
        if (fd >= 0) {
            close(fd);
        }
        return false;
    }
    std::strcpy(path_, path.c_str());
    if (lstat(path_, &st) == 0) {
        inode_ = st.st_ino;
    }
    listenFd_ = fd;
    return true;
}

std::size_t HandOffChannel::pollEntries(pollfd* out) const {
    if (listenFd_ < 0) {
        return 0;
    }
    std::size_t n = 0;
    out[n++] = {listenFd_, POLLIN, 0};
    for (const Pending& p : pending_) {
        if (p.fd >= 0) {
            out[n++] = {p.fd, POLLIN, 0};
        }
    }
    return n;
}

int HandOffChannel::msUntilExpiry() const {
    int soonest = -1;
    for (const Pending& p : pending_) {
        if (p.fd >= 0) {
            int left = MsLeft(p.since + IDLE_TIMEOUT_MS);
            soonest = soonest < 0 ? left : std::min(soonest, left);
        }
    }
    return soonest;
}

// Reads what `p` has sent so far, one byte past the record: anything after it
// makes the whole connection void. A whole record is answered and taken (and
// the connection closed); a malformed one, a connection closed before a whole
// record or one past its time is closed; else it stays pending.
HandOffChannel::Read HandOffChannel::read(Pending& p, std::uint64_t now, HandOffMessage& out) {
    auto drop = [&p](Read result) {
        close(p.fd);
        p = Pending{};
        return result;
    };
    unsigned char chunk[sizeof p.data + 1];
    if (p.confirming) {
        // One byte, GO, and nothing after it.
        ssize_t n = recv(p.fd, chunk, 2, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            return now >= p.since + IDLE_TIMEOUT_MS ? drop(Read::Dropped) : Read::Pending;
        }
        if (n != 1 || chunk[0] != GO) {
            return drop(Read::Dropped);
        }
        Wire wire;
        std::memcpy(&wire, p.data, sizeof wire);
        std::uint32_t token = awaitAnswer(p.fd);
        if (token == 0) {
            return drop(Read::Dropped);
        }
        out = {wire.message, wire.wParam, wire.lParam, token};
        p = Pending{};
        return Read::Taken;
    }
    ssize_t n = recv(p.fd, chunk, sizeof p.data + 1 - p.got, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        return drop(Read::Dropped);
    }
    if (n > 0) {
        if (p.got + static_cast<std::size_t>(n) > sizeof p.data) {
            return drop(Read::Dropped);
        }
        std::memcpy(p.data + p.got, chunk, static_cast<std::size_t>(n));
        p.got += static_cast<std::size_t>(n);
    }
    if (p.got < sizeof p.data) {
        return now >= p.since + IDLE_TIMEOUT_MS ? drop(Read::Dropped) : Read::Pending;
    }
    Wire wire;
    std::memcpy(&wire, p.data, sizeof wire);
    bool command = wire.wParam >= FIRST_COMMAND && wire.wParam <= LAST_COMMAND;
    bool ok = wire.magic == WIRE_MAGIC && wire.version == WIRE_VERSION && wire.message == WM_COMMAND_MESSAGE &&
              (wire.wParam == OPEN_SETTINGS || command) && wire.lParam == 0;
    if (ok && command) {
        // Asks whether the sender still waits; one that has gone is dropped
        // here, and one that gave up meanwhile never says GO.
        if (send(p.fd, &READY, 1, MSG_DONTWAIT | MSG_NOSIGNAL) != 1) {
            return drop(Read::Dropped);
        }
        p.confirming = true;
        return Read::Pending;
    }
    // Taken only once the sender can hear so: one that has gone already (it
    // gave up waiting) has told its user that nobody answered.
    ok = ok && send(p.fd, &ACK, 1, MSG_DONTWAIT | MSG_NOSIGNAL) == 1;
    if (ok) {
        out = {wire.message, wire.wParam, wire.lParam};
    }
    return drop(ok ? Read::Taken : Read::Dropped);
}

std::uint32_t HandOffChannel::awaitAnswer(int fd) {
    for (Asking& a : asking_) {
        if (a.fd < 0) {
            a.fd = fd;
            a.token = ++tokens_ == 0 ? ++tokens_ : tokens_;
            return a.token;
        }
    }
    return 0;  // more commands at once than ever come from a user: this one goes unanswered
}

void HandOffChannel::answer(std::uint32_t replyTo, int code) {
    for (Asking& a : asking_) {
        if (a.fd >= 0 && a.token == replyTo) {
            unsigned char byte = code == 0 ? ACK : static_cast<unsigned char>(REFUSED + std::clamp(code, 1, 99));
            // A sender that has gone hears nothing: what it asked is done anyway.
            ssize_t sent = send(a.fd, &byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
            (void)sent;
            close(a.fd);
            a = Asking{};
            return;
        }
    }
}

bool HandOffChannel::receive(HandOffMessage& out) {
    if (listenFd_ < 0) {
        return false;
    }
    std::uint64_t now = MonotonicMs();
    // The pending ones first, then each waiting connection as it is taken:
    // most have sent their record by then. One that has not waits in the set,
    // which gives up its oldest when full.
    for (Pending& p : pending_) {
        if (p.fd >= 0 && read(p, now, out) == Read::Taken) {
            return true;
        }
    }
    for (;;) {
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            return false;
        }
        ucred peer{};
        socklen_t len = sizeof peer;
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || len != sizeof peer ||
            peer.uid != getuid()) {
            close(fd);
            continue;
        }
        Pending fresh;
        fresh.fd = fd;
        fresh.since = now;
        fresh.order = ++accepted_;
        Read result = read(fresh, now, out);
        if (result == Read::Taken) {
            return true;
        }
        if (result == Read::Dropped) {
            continue;
        }
        Pending* slot = &pending_[0];
        for (Pending& p : pending_) {
            if (p.fd < 0) {
                slot = &p;
                break;
            }
            if (p.order < slot->order) {
                slot = &p;
            }
        }
        if (slot->fd >= 0) {
            close(slot->fd);
        }
        *slot = fresh;
    }
}

bool HandOffChannel::post(const HandOffMessage& message) {
    if (target_.empty()) {
        return false;
    }
    std::uint64_t until = MonotonicMs() + ANSWER_TIMEOUT_MS;
    int fd = ConnectBy(target_.c_str(), until);
    if (fd < 0) {
        return false;
    }
    Wire wire{WIRE_MAGIC, WIRE_VERSION, message.message, message.wParam, 0, message.lParam};
    bool ok = WaitFor(fd, POLLOUT, until) &&
              send(fd, &wire, sizeof wire, MSG_NOSIGNAL | MSG_DONTWAIT) == static_cast<ssize_t>(sizeof wire);
    unsigned char answer = 0;
    ok = ok && WaitFor(fd, POLLIN, until) && recv(fd, &answer, 1, MSG_DONTWAIT) == 1 && answer == ACK;
    close(fd);
    return ok;
}

int HandOffChannel::command(const HandOffMessage& message) {
    if (target_.empty()) {
        return -1;
    }
    std::uint64_t until = MonotonicMs() + COMMAND_TIMEOUT_MS;
    int fd = ConnectBy(target_.c_str(), until);
    if (fd < 0) {
        return -1;
    }
    Wire wire{WIRE_MAGIC, WIRE_VERSION, message.message, message.wParam, 0, message.lParam};
    bool sent = WaitFor(fd, POLLOUT, until) &&
                send(fd, &wire, sizeof wire, MSG_NOSIGNAL | MSG_DONTWAIT) == static_cast<ssize_t>(sizeof wire);
    unsigned char answer = 0;
    bool heard = sent && WaitFor(fd, POLLIN, until) && recv(fd, &answer, 1, MSG_DONTWAIT) == 1;
    if (heard && answer == READY) {
        // Past its time the command is given up, and closing says so: the
        // running instance carries out nothing without GO.
        if (MsLeft(until) == 0 || send(fd, &GO, 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1) {
            close(fd);
            return -1;
        }
        // Taken: from now on it is carried out, however long that takes.
        until = MonotonicMs() + COMMAND_TIMEOUT_MS;
        heard = WaitFor(fd, POLLIN, until) && recv(fd, &answer, 1, MSG_DONTWAIT) == 1;
        if (!heard) {
            close(fd);
            return COMMAND_UNFINISHED;
        }
    }
    // Else an instance of an earlier version, which asks for no GO, answered
    // straight away (or nothing came).
    close(fd);
    if (!heard) {
        return -1;
    }
    if (answer == ACK) {
        return 0;
    }
    return answer > REFUSED && answer <= REFUSED + 99 ? answer - REFUSED : -1;
}

void HandOffChannel::removeSocketFile() {
    if (listenFd_ < 0 || path_[0] == 0) {
        return;
    }
    struct stat st {};
    if (lstat(path_, &st) == 0 && st.st_ino == inode_) {
        unlink(path_);
    }
    path_[0] = 0;
}

}  // namespace win16::backend
