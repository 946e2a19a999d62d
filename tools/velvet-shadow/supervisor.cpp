// The supervisor: the program runs as its child, and a crash of a locked
// display must not open the desktop. The child says over a socket when a
// protected display is up and holding ("locked") and when it is down again,
// and hands over the stored password that display was locked with. Should it
// end in any way while locked (a signal, an X connection killed under it),
// the supervisor at once raises its own black cover and takes the keyboard
// and the pointer, then starts the child again with the display to come up
// locked, handing it that password: whatever the profile says by then, the
// display ends with the password it was locked with. That child asks it to
// let go just before it takes the input, and says "locked" once its own
// cover is mapped, when the supervisor's goes. After too many crashes in a
// minute the supervisor keeps its cover and the input until it is ended.
//
// The child watches its supervisor in turn (win16/backend/shared/supervisor_link.h):
// one that is gone or stops answering is replaced by a new one that the child
// starts for itself, which adopts it, a child it cannot wait for: its end of
// the socket closing is its end.
//
// It draws nothing and reads no input. SIGTERM, SIGINT and SIGHUP go on to
// the child; an ordinary end of the child ends the supervisor with the same
// code, an end by a signal while not locked with 128 + the signal.
#include "tools/velvet-shadow/supervisor.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "win16/backend/shared/supervisor_link.h"
#include "win16/backend/x11/process.h"
#include "win16/backend/x11/supervisor_cover.h"
#ifdef VS_HAVE_WAYLAND_BACKEND
#include "win16/backend/wayland/supervisor_hold.h"
#endif

namespace {

using win16::backend::LINK_PASSWORD_MAX;
using win16::backend::LinkMessage;

constexpr std::size_t MAX_RESTARTS = 5;
constexpr std::uint64_t RESTART_PERIOD_MS = 60000;
constexpr int FORWARDED_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};
// While the cover lacks a grab, it is asked for again this often; the
// ended client's grabs go within moments, and another client that tries the
// grabs now and then must not win them for long.
constexpr int HOLD_RETRY_MS = 1;
constexpr std::uint64_t HOLD_WARNING_MS = 1000;

int signalPipe[2] = {-1, -1};

void OnSignal(int sig) {
    int saved = errno;
    unsigned char byte = static_cast<unsigned char>(sig);
    ssize_t ignored = write(signalPipe[1], &byte, 1);
    (void)ignored;
    errno = saved;
}

// The binary's own path, so that the child's process name is the program's;
// /proc/self/exe when it cannot be read.
std::string OwnPath() {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) {
        return "/proc/self/exe";
    }
    return std::string(path, static_cast<std::size_t>(n));
}

struct Child {
    pid_t pid = -1;
    int link = -1;  // the supervisor's end of the socket; -1 once the child's end is closed
};

// Forks and runs the program again in the child, with the other end of a
// new socket as its link; `locked`: it is to come up with the protected
// display up, and `password` (when not null) the stored password it ends
// with, written into the socket before the child runs. pid -1 when no
// process could be made.
Child Start(const std::string& self, char** argv, bool locked, const char* password) {
    Child child;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        std::fprintf(stderr, "velvet-shadow: cannot make a socket: %s\n", std::strerror(errno));
        return child;
    }
    if (locked && password) {
        win16::backend::SendPassword(pair[0], password);
    }
    pid_t pid = fork();
    if (pid == 0) {
        fcntl(pair[1], F_SETFD, 0);
        char number[16];
        std::snprintf(number, sizeof number, "%d", pair[1]);
        setenv(win16::backend::LINK_ENV, number, 1);
        if (locked) {
            setenv(win16::backend::LOCKED_START_ENV, "1", 1);
        } else {
            unsetenv(win16::backend::LOCKED_START_ENV);
        }
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execv(self.c_str(), argv);
        execv("/proc/self/exe", argv);
        std::fprintf(stderr, "velvet-shadow: cannot start the program: %s\n", std::strerror(errno));
        _exit(127);
    }
    close(pair[1]);
    if (pid < 0) {
        std::fprintf(stderr, "velvet-shadow: cannot start the program: %s\n", std::strerror(errno));
        close(pair[0]);
        return child;
    }
    child.pid = pid;
    child.link = pair[0];
    return child;
}

// The supervisor's cover of the desktop it runs on: the X11 one's window, or
// on Wayland its own hold (win16/backend/wayland/supervisor_hold.h).
class Cover {
public:
    explicit Cover(bool wayland) : wayland_(wayland) {}
#ifdef VS_HAVE_WAYLAND_BACKEND
#define VS_COVER_CALL(call) (wayland_ ? wl_.call : x11_.call)
#else
#define VS_COVER_CALL(call) (x11_.call)
#endif
    bool open() { return VS_COVER_CALL(open()); }
    int fd() const { return VS_COVER_CALL(fd()); }
    void serve() { VS_COVER_CALL(serve()); }
    bool raise() { return VS_COVER_CALL(raise()); }
    bool grabAgain() { return VS_COVER_CALL(grabAgain()); }
    void letGo() { VS_COVER_CALL(letGo()); }
    void lower() { VS_COVER_CALL(lower()); }
    void catchStrayInput(bool on) { VS_COVER_CALL(catchStrayInput(on)); }
#undef VS_COVER_CALL

private:
    bool wayland_;
    win16::backend::SupervisorCover x11_;
#ifdef VS_HAVE_WAYLAND_BACKEND
    win16::backend::WaylandSupervisorHold wl_;
#endif
};

class Supervisor {
public:
    Supervisor(char** argv, win16::backend::DesktopKind kind)
        : argv_(argv), self_(OwnPath()), covers_(HasCover(kind)), cover_(kind == win16::backend::DesktopKind::Wayland) {}
    ~Supervisor() { win16::backend::WipeLinkBuffer(password_, sizeof password_); }
    // Starts the child and supervises it; or, with `adopted` set, supervises
    // that running child, whose end of `link` is the other one.
    int run(pid_t adopted, int link);

private:
    void onSignal(int sig);
    void onMessage(LinkMessage message, const char* text);
    void readLink();
    void coverUp();
    void keepAskingForTheInput();
    void send(LinkMessage message);
    // The child has ended: `status` as waitpid gave it, or unknown for an
    // adopted child (0). True and `code` set when the supervisor ends too.
    bool onChildEnd(int status, int& code);

    char** argv_;
    std::string self_;
    // Whether the desktop has the cover (X11, Wayland); without one nothing is raised or held.
    static bool HasCover(win16::backend::DesktopKind kind);
    bool covers_;
    Cover cover_;
    win16::backend::LinkReader reader_;
    Child child_;
    bool adopted_ = false;   // the child is not this process's own: it cannot be waited for
    bool locked_ = false;    // as the child last said (a locked start counts as locked)
    bool covered_ = false;   // the supervisor's cover is up
    bool holding_ = false;   // the supervisor holds keyboard and pointer
    bool wantHold_ = false;       // the cover is to hold them (until the child takes them over)
    std::uint64_t holdFrom_ = 0;  // since when it asks for them
    bool warned_ = false;
    bool stopping_ = false;  // a signal asked for the end
    bool dismissed_ = false; // the child has another supervisor now
    int stopSignal_ = 0;
    // The stored password of the locked display, for the start after a crash.
    bool havePassword_ = false;
    char password_[LINK_PASSWORD_MAX + 1] = {};
    std::deque<std::uint64_t> restarts_;
};

void Supervisor::coverUp() {
    if (covered_ && holding_) {
        return;
    }
    if (!wantHold_) {
        holdFrom_ = win16::backend::MonotonicMs();
        warned_ = false;
    }
    wantHold_ = true;
    holding_ = !covers_ || cover_.raise();
    covered_ = true;
}

// The grabs that the cover could not have yet, asked for again from the
// loop (which goes on answering the child meanwhile); after a while without
// them, a word on standard error, once.
void Supervisor::keepAskingForTheInput() {
    if (!wantHold_ || holding_) {
        return;
    }
    holding_ = cover_.grabAgain();
    if (!holding_ && !warned_ && win16::backend::MonotonicMs() - holdFrom_ >= HOLD_WARNING_MS) {
        std::fputs("velvet-shadow: cannot hold the keyboard and mouse after the display ended\n", stderr);
        warned_ = true;
    }
}

void Supervisor::send(LinkMessage message) {
    char byte = static_cast<char>(message);
    ssize_t ignored = ::send(child_.link, &byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    (void)ignored;
}

void Supervisor::onSignal(int sig) {
    if (sig == SIGCHLD) {
        return;  // the loop reaps
    }
    if (child_.pid > 0) {
        if (sig != SIGHUP) {
            stopping_ = true;
        }
        kill(child_.pid, sig);
    } else if (sig != SIGHUP) {
        stopping_ = true;
        stopSignal_ = sig;
    }
}

void Supervisor::onMessage(LinkMessage message, const char* text) {
    switch (message) {
        case LinkMessage::Locked:
            locked_ = true;
            cover_.catchStrayInput(true);
            if (covered_) {
                // The child's cover is mapped above this one, and it holds the input.
                cover_.lower();
                covered_ = false;
                wantHold_ = false;
            }
            break;
        case LinkMessage::Unlocked:
            if (covered_ && !stopping_) {
                // A locked start that could not take the input: hold it
                // again, and try another start.
                coverUp();
                if (child_.pid > 0) {
                    kill(child_.pid, SIGKILL);
                }
                break;
            }
            locked_ = false;
            cover_.catchStrayInput(false);
            // Not needed until the next lock, which hands it over again.
            win16::backend::WipeLinkBuffer(password_, sizeof password_);
            havePassword_ = false;
            break;
        case LinkMessage::Ready:
            cover_.letGo();
            holding_ = false;
            wantHold_ = false;
            send(LinkMessage::LetGo);
            break;
        case LinkMessage::Password:
            win16::backend::WipeLinkBuffer(password_, sizeof password_);
            std::snprintf(password_, sizeof password_, "%s", text);
            havePassword_ = true;
            break;
        case LinkMessage::Ping:
            send(LinkMessage::Alive);
            break;
        case LinkMessage::Hold:
            // Taken over in the middle of a locked start: hold for it until it is ready.
            locked_ = true;
            cover_.catchStrayInput(true);
            coverUp();
            break;
        case LinkMessage::Dismissed:
            dismissed_ = true;
            break;
        default:
            break;
    }
}

// Takes in what the child has sent; at its end of the socket, the cover
// goes up at once while locked, before the child's end is reaped: each
// millisecond that the desktop shows counts.
void Supervisor::readLink() {
    while (child_.link >= 0 && !dismissed_) {
        char bytes[256];
        ssize_t n = recv(child_.link, bytes, sizeof bytes, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EAGAIN) {
            return;
        }
        if (n > 0) {
            reader_.feed(bytes, static_cast<std::size_t>(n),
                         [this](LinkMessage message, const char* text) { onMessage(message, text); });
            win16::backend::WipeLinkBuffer(bytes, sizeof bytes);
        }
        if (n <= 0) {
            close(child_.link);
            child_.link = -1;
            reader_.reset();
            if (locked_ && !stopping_) {
                coverUp();
            }
        }
    }
}

bool Supervisor::onChildEnd(int status, int& code) {
    int sig = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    int exitCode = sig ? 128 + sig : WEXITSTATUS(status);
    child_.pid = -1;
    if (stopping_ || !locked_) {
        if (sig && !stopping_) {
            std::fprintf(stderr, "velvet-shadow: the program ended by signal %d (%s)\n", sig, strsignal(sig));
        }
        code = exitCode;
        return true;
    }
    coverUp();
    std::uint64_t now = win16::backend::MonotonicMs();
    while (!restarts_.empty() && now - restarts_.front() >= RESTART_PERIOD_MS) {
        restarts_.pop_front();
    }
    if (restarts_.size() >= MAX_RESTARTS) {
        std::fprintf(stderr,
                     "velvet-shadow: the locked display ended %zu times within a minute; the screen stays "
                     "covered and locked until this process is ended\n",
                     restarts_.size() + 1);
        return false;
    }
    restarts_.push_back(now);
    if (child_.link >= 0) {
        close(child_.link);
    }
    reader_.reset();
    child_ = Start(self_, argv_, true, havePassword_ ? password_ : nullptr);
    adopted_ = false;
    locked_ = true;
    return false;
}

int Supervisor::run(pid_t adopted, int link) {
    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::fprintf(stderr, "velvet-shadow: cannot make a pipe: %s\n", std::strerror(errno));
        return 2;
    }
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : FORWARDED_SIGNALS) {
        sigaction(sig, &action, nullptr);
    }
    sigaction(SIGCHLD, &action, nullptr);
    if (adopted > 0) {
        // Taking the child's word first: it may need the cover at once.
        child_.pid = adopted;
        child_.link = link;
        adopted_ = true;
        if (covers_) {
            cover_.open();
        }
        readLink();
    } else {
        if (covers_) {
            cover_.open();
        }
        child_ = Start(self_, argv_, false, nullptr);
        if (child_.pid < 0) {
            return 2;
        }
    }
    for (;;) {
        // First what has come of the last round (or of the adopted child's
        // first words): the child may have ended already.
        if (dismissed_) {
            // Its child has another supervisor: nothing here is needed any more.
            return 0;
        }
        int status = 0;
        bool ended = false;
        if (adopted_) {
            ended = child_.pid > 0 && child_.link < 0;  // its end of the socket closed with it
        } else {
            ended = child_.pid > 0 && waitpid(child_.pid, &status, WNOHANG) == child_.pid;
            if (ended) {
                // Whatever it said before it ended counts; its end of the socket is closed by now.
                readLink();
            }
        }
        if (ended && dismissed_) {
            return 0;  // it ended after another supervisor took it over: that one answers for it
        }
        if (ended) {
            int code = 0;
            if (onChildEnd(status, code)) {
                return code;
            }
        }
        pollfd fds[3] = {{signalPipe[0], POLLIN, 0}, {cover_.fd(), POLLIN, 0}, {child_.link, POLLIN, 0}};
        int timeout = wantHold_ && !holding_ ? HOLD_RETRY_MS : -1;
        if (poll(fds, child_.link >= 0 ? 3 : 2, timeout) < 0 && errno != EINTR) {
            return 2;
        }
        keepAskingForTheInput();
        unsigned char signals[16];
        ssize_t count;
        while ((count = read(signalPipe[0], signals, sizeof signals)) > 0) {
            for (ssize_t i = 0; i < count; ++i) {
                onSignal(signals[i]);
            }
        }
        if (stopping_ && child_.pid < 0) {
            return 128 + stopSignal_;
        }
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            cover_.serve();
        }
        if (child_.link >= 0 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
            readLink();
        }
    }
}

bool Supervisor::HasCover(win16::backend::DesktopKind kind) {
#ifdef VS_HAVE_WAYLAND_BACKEND
    if (kind == win16::backend::DesktopKind::Wayland) {
        return true;
    }
#endif
    return kind == win16::backend::DesktopKind::X11;
}

}  // namespace

int Supervise(char** argv, win16::backend::DesktopKind kind) {
    pid_t adopted = -1;
    int link = -1;
    if (win16::backend::AdoptedChild(adopted, link)) {
        return Supervisor(argv, kind).run(adopted, link);
    }
    return Supervisor(argv, kind).run(-1, -1);
}
