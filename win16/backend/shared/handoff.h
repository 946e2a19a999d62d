// One start of the program per display: the display decides which start is
// the first (on X, a selection: x11/instance_claim.cpp); the first listens on
// a Unix domain socket in a private folder, and a later start, told the
// socket's path by the first, connects to it and posts one fixed-size
// message, which the first acknowledges with one byte. Nothing here knows
// the display.
#pragma once
#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace win16::backend {

struct HandOffMessage {
    std::uint16_t message;
    std::uint16_t wParam;
    std::int32_t lParam;
    // Set by receive() for a command that waits for its answer: the token
    // to give answer(). 0 for the posted hand-off, answered on arrival.
    std::uint32_t replyTo = 0;
};

class HandOffChannel {
public:
    HandOffChannel() = default;
    ~HandOffChannel();
    HandOffChannel(const HandOffChannel&) = delete;
    HandOffChannel& operator=(const HandOffChannel&) = delete;

    // The private folder for the sockets: $XDG_RUNTIME_DIR when it is a
    // directory of this user without group or other access, else
    // <tmp>/velvet-shadow-<uid>, made 0700 when missing. When that name is
    // taken by something else (another user's folder, a file, a link), a
    // private folder <tmp>/velvet-shadow-<uid>-XXXXXX of this user's, the
    // first by name of those an earlier start made, else a new one. Empty
    // (and `why` set) only when no folder can be made at all.
    static std::string privateFolder(std::string& why, const std::string& tmp = "/tmp");
    // "velvet-shadow-<display>" with the display name reduced to a safe file
    // name; ":0" and ":0.0" name the same display.
    static std::string socketName(const std::string& displayName);

    // The first start: replaces whatever socket file of `name` is left in
    // `folder` (the display's selection says no other start runs) and listens.
    // false and `why` set when the channel cannot be set up: the program then
    // runs without the hand-off rather than not at all.
    bool listen(const std::string& folder, const std::string& name, std::string& why);
    // The path of the socket this start listens on ("" when none).
    const char* socketPath() const { return listenFd_ >= 0 ? path_ : ""; }

    // A later start: the running instance's socket, as that one names it.
    // false and `why` set unless it is a socket of this user in a folder of
    // this user that no group or other user may write to.
    bool target(const std::string& path, std::string& why);

    // The listening socket (-1 when not listening), for poll().
    int listenFd() const { return listenFd_; }
    // poll() entries for the listening socket and every pending connection;
    // returns how many it wrote (at most MAX_PENDING + 1).
    std::size_t pollEntries(pollfd* out) const;
    // Milliseconds until the oldest pending connection has waited too long; -1
    // when none is pending.
    int msUntilExpiry() const;
    // Without blocking: takes the waiting connections (from the same user
    // only; when the set is full the oldest pending one goes), reads what each
    // has sent, drops one that sent something other than one well-formed
    // message or that has waited too long. true and `out` filled for one
    // message that was read whole and acknowledged; call again for more.
    bool receive(HandOffMessage& out);
    // Connects to the target and sends `message`; true once the running
    // instance has acknowledged it, false when it did not within
    // ANSWER_TIMEOUT_MS.
    bool post(const HandOffMessage& message);
    // Sends a command (a WM_COMMAND the running instance carries out before
    // it answers) and returns its answer: 0 when done, a refusal code from
    // 1 to 99, or -1 when the running instance did not take it within
    // COMMAND_TIMEOUT_MS (it then never carries it out), or
    // COMMAND_UNFINISHED when it took the command but did not answer within
    // COMMAND_TIMEOUT_MS more (it carries it out when it runs again).
    int command(const HandOffMessage& message);
    static constexpr int COMMAND_UNFINISHED = -2;
    // The running instance's answer to the command of `replyTo`; the
    // connection is closed then. A token of a sender that has gone is ignored.
    void answer(std::uint32_t replyTo, int code);
    // Removes the socket file if it is still the one this process made. Safe in
    // a signal handler.
    void removeSocketFile();

    static constexpr std::size_t MAX_PENDING = 8;
    static constexpr int IDLE_TIMEOUT_MS = 2000;
    static constexpr int ANSWER_TIMEOUT_MS = 3000;
    // Longer: a lock may wait a few seconds for another program to let go
    // of the keyboard before it answers.
    static constexpr int COMMAND_TIMEOUT_MS = 10000;

private:
    int listenFd_ = -1;
    char path_[108] = {};  // sun_path of the socket
    unsigned long inode_ = 0;
    struct Pending {
        int fd = -1;
        std::uint64_t since = 0;  // MonotonicMs() at accept
        std::uint64_t order = 0;  // of accepts: the lowest is the oldest
        std::size_t got = 0;
        unsigned char data[16] = {};
        bool confirming = false;  // a command's record read, READY sent: waiting for GO
    };
    enum class Read { Pending, Dropped, Taken };
    Read read(Pending& p, std::uint64_t now, HandOffMessage& out);
    Pending pending_[MAX_PENDING];
    // Commands read and waiting for their answer: the connection and its token.
    struct Asking {
        int fd = -1;
        std::uint32_t token = 0;
    };
    Asking asking_[MAX_PENDING];
    std::uint32_t tokens_ = 0;
    // Keeps a read command's connection open for its answer; its token.
    std::uint32_t awaitAnswer(int fd);
    std::uint64_t accepted_ = 0;
    std::string target_;  // a later start's: the running instance's socket
};

}  // namespace win16::backend
