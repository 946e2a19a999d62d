// The single-instance socket. The wire format is one fixed-size record:
// a magic word and version, then the message, its wParam and lParam. The
// running instance accepts only WM_COMMAND with CMD_OPEN_SETTINGS (what a
// second start posts), from a peer of the same user, read within a short time.
#include "win16/backend/x11/handoff.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "win16/backend/x11/process.h"

namespace win16::backend {
namespace {

// Both ends take these from here: post() writes them and receive() turns down a record in which
// either differs, so a change to Wire's layout needs a new version.
constexpr std::uint32_t WIRE_MAGIC = 0x4f485356;  // "VSHO"
constexpr std::uint16_t WIRE_VERSION = 1;
constexpr std::uint16_t WM_COMMAND_MESSAGE = 0x0111;
constexpr std::uint16_t OPEN_SETTINGS = 10;
constexpr int READ_TIMEOUT_MS = 250;
constexpr int LOCK_TIMEOUT_MS = 3000;

struct Wire {
    std::uint32_t magic;
    std::uint16_t version;
    std::uint16_t message;
    std::uint16_t wParam;
    std::uint16_t reserved;
    std::int32_t lParam;
};
// 4 + 2 + 2 + 2 + 2 + 4 bytes: the reserved field fills the gap before lParam, so no hidden
// padding goes over the socket.
static_assert(sizeof(Wire) == 16);

// Tells whether `path` is a directory that only this user can enter. lstat() looks at the name
// itself, so a symbolic link fails as not being a directory, wherever it points.
bool IsPrivateDir(const char* path, std::string& why) {
    struct stat st {};
    if (lstat(path, &st) != 0) {
        why = std::string(path) + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        why = std::string(path) + " is not a directory";
        return false;
    }
    if (st.st_uid != getuid()) {
        why = std::string(path) + " belongs to another user";
        return false;
    }
    // Any group or other bit refuses the folder: 0750 & 077 leaves 050, while 0700 leaves 0.
    if ((st.st_mode & 077) != 0) {
        why = std::string(path) + " is open to other users";
        return false;
    }
    return true;
}

bool FillAddress(sockaddr_un& addr, const char* path) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // The terminating zero must fit too, so with a 108-byte sun_path the longest path is 107
    // characters. claim() relies on this check when it copies the path into path_, which has the
    // same size.
    if (std::strlen(path) >= sizeof addr.sun_path) {
        return false;
    }
    std::strcpy(addr.sun_path, path);
    return true;
}

// A socket connected to `path`, or -1 with errno set.
int ConnectTo(const char* path) {
    sockaddr_un addr;
    if (!FillAddress(addr, path)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // close() may change errno, and the caller is promised the one from connect().
        int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

// Takes the lock file within a few seconds; -1 when it cannot.
int LockFolder(const std::string& lockPath) {
    // The lock belongs to the open descriptor: closing it, or the end of the process, lets go. The
    // file itself stays, and its being there means nothing.
    int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return -1;
    }
    std::uint64_t until = MonotonicMs() + LOCK_TIMEOUT_MS;
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK || MonotonicMs() > until) {
            close(fd);
            return -1;
        }
        // A sleep of 10 ms between tries, with no descriptors to watch.
        poll(nullptr, 0, 10);
    }
    return fd;
}

}  // namespace

HandOffChannel::~HandOffChannel() {
    // Must run before anything resets listenFd_, because removeSocketFile() does nothing without a
    // listener.
    removeSocketFile();
    if (listenFd_ >= 0) {
        close(listenFd_);
    }
}

std::string HandOffChannel::privateFolder(std::string& why) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string runtimeWhy;
    if (runtime && *runtime && IsPrivateDir(runtime, runtimeWhy)) {
        return runtime;
    }
    std::string tmp = "/tmp/velvet-shadow-" + std::to_string(getuid());
    // A folder that exists already is no error here, but it may be someone else's: the check below
    // decides for both cases.
    if (mkdir(tmp.c_str(), 0700) != 0 && errno != EEXIST) {
        why = tmp + ": " + std::strerror(errno);
        return {};
    }
    if (!IsPrivateDir(tmp.c_str(), why)) {
        return {};
    }
    return tmp;
}

std::string HandOffChannel::socketName(const std::string& displayName) {
    // "host:display.screen": the screen number does not make another display.
    std::string name = displayName;
    // The dot is looked for only after the last colon, so dots in a host name stay: "a.b:10.0"
    // becomes "a.b:10", then "a.b_10" after the prefix.
    std::size_t colon = name.rfind(':');
    if (colon != std::string::npos) {
        std::size_t dot = name.find('.', colon);
        if (dot != std::string::npos) {
            name.erase(dot);
        }
    }
    std::string safe = "velvet-shadow-";
    for (char c : name) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '_' || c == '.';
        safe += plain ? c : '_';
    }
    return safe.substr(0, 80);
}

// Probe, clean-up, bind and listen all happen under one lock, so that two starts at the same
// moment cannot both find nobody listening. Only `false` means another instance runs; after
// `true`, listenFd_ tells whether the channel works.
bool HandOffChannel::claim(const std::string& folder, const std::string& name, std::string& why) {
    std::string path = folder + "/" + name + ".sock";
    sockaddr_un addr;
    if (!FillAddress(addr, path.c_str())) {
        why = path + ": path too long for a socket";
        return true;
    }
    // Stored before the probe, since post() needs the path in just the case where this returns
    // false.
    std::strcpy(path_, path.c_str());
    int lock = LockFolder(folder + "/" + name + ".lock");
    if (lock < 0) {
        why = "cannot lock " + folder + "/" + name + ".lock";
        return true;
    }
    int probe = ConnectTo(path.c_str());
    if (probe >= 0) {
        // Someone listens: the running instance. It sees a connection that
        // closes without a message and drops it.
        close(probe);
        close(lock);
        return false;
    }
    // No one answers: whatever file is there was left by a crashed start.
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) {
        // Only a socket is ever removed; any other kind of file under this name stays, and the
        // program runs without the channel.
        if (!S_ISSOCK(st.st_mode)) {
            why = path + " exists and is not a socket";
            close(lock);
            return true;
        }
        unlink(path.c_str());
    }
    // Non-blocking, so that accept4() in receive() fails at once when no connection waits, which
    // ends the caller's loop.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // bind() creates the file with the mode the umask leaves, so it is closed to other users from
    // the first moment. The umask is process-wide and is put back right after.
    mode_t oldMask = umask(077);
    bool bound = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    umask(oldMask);
    if (!bound || listen(fd, 4) != 0) {
        why = path + ": " + std::strerror(errno);
        if (fd >= 0) {
            close(fd);
        }
        close(lock);
        return true;
    }
    listenFd_ = fd;
    // Remembered so that removeSocketFile() can tell this file from one that a later start put in
    // its place.
    if (lstat(path_, &st) == 0) {
        inode_ = st.st_ino;
    }
    // Let go only now that the socket listens: the next start to get the lock finds it answering.
    close(lock);
    return true;
}

bool HandOffChannel::receive(HandOffMessage& out) {
    if (listenFd_ < 0) {
        return false;
    }
    int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool ok = false;
    ucred peer{};
    socklen_t len = sizeof peer;
    // The kernel supplies the peer's user id, so it does not depend on anything the sender writes.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && len == sizeof peer && peer.uid == getuid()) {
        Wire wire{};
        std::size_t got = 0;
        // One time limit for the whole record, not for each read: a peer that sends byte by byte
        // cannot stretch it, and the caller's event loop stands still no longer than this for one
        // connection.
        std::uint64_t until = MonotonicMs() + READ_TIMEOUT_MS;
        while (got < sizeof wire) {
            // The signed cast turns a passed limit into a negative number: with `until` 1250 and
            // the clock at 1260 the unsigned difference wraps, and the cast makes it -10.
            auto left = static_cast<int>(static_cast<std::int64_t>(until - MonotonicMs()));
            pollfd p{fd, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, left) <= 0) {
                break;
            }
            // A stream may deliver the record in pieces, say 10 bytes and then 6, so each read
            // goes on where the last one ended. Zero means the peer closed early, as claim()'s
            // probe does.
            ssize_t n = read(fd, reinterpret_cast<char*>(&wire) + got, sizeof wire - got);
            if (n <= 0) {
                break;
            }
            got += static_cast<std::size_t>(n);
        }
        // Exactly one record: anything after it makes the whole connection void.
        char extra;
        // Does not wait: a closed peer gives 0 and a silent one -1, and both count as nothing
        // more.
        bool more = got == sizeof wire && recv(fd, &extra, 1, MSG_DONTWAIT) > 0;
        ok = got == sizeof wire && !more && wire.magic == WIRE_MAGIC && wire.version == WIRE_VERSION &&
             wire.message == WM_COMMAND_MESSAGE && wire.wParam == OPEN_SETTINGS && wire.lParam == 0;
        if (ok) {
            out = {wire.message, wire.wParam, wire.lParam};
        }
    }
    close(fd);
    return ok;
}

// True means that the whole record was written to the socket, not that the running instance
// accepted it; no reply is read here.
bool HandOffChannel::post(const HandOffMessage& message) {
    if (path_[0] == 0) {
        return false;
    }
    int fd = ConnectTo(path_);
    if (fd < 0) {
        return false;
    }
    Wire wire{WIRE_MAGIC, WIRE_VERSION, message.message, message.wParam, 0, message.lParam};
    bool ok = write(fd, &wire, sizeof wire) == static_cast<ssize_t>(sizeof wire);
    close(fd);
    return ok;
}

void HandOffChannel::removeSocketFile() {
    // Without a listener the file is not this process's: a second start has path_ set too, and
    // must leave the running instance's socket alone.
    if (listenFd_ < 0 || path_[0] == 0) {
        return;
    }
    struct stat st {};
    if (lstat(path_, &st) == 0 && st.st_ino == inode_) {
        unlink(path_);
    }
    // Makes a second call do nothing, such as the destructor's after an earlier removal; post()
    // fails from here on as well.
    path_[0] = 0;
}

}  // namespace win16::backend
