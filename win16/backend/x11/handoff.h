// One start of the program per X display and user: the first start listens on
// a Unix domain socket in a private folder; a later start connects to it and
// posts one fixed-size message. Nothing here knows X: the display only names
// the socket.
#pragma once
#include <cstdint>
#include <string>

namespace win16::backend {

struct HandOffMessage {
    std::uint16_t message;
    std::uint16_t wParam;
    std::int32_t lParam;
};

class HandOffChannel {
public:
    HandOffChannel() = default;
    ~HandOffChannel();
    HandOffChannel(const HandOffChannel&) = delete;
    HandOffChannel& operator=(const HandOffChannel&) = delete;

    // The private folder for the sockets: $XDG_RUNTIME_DIR when it is a
    // directory of this user without group or other access, else
    // /tmp/velvet-shadow-<uid>, made 0700 when missing. Empty (and `why` set)
    // when neither passes the check.
    static std::string privateFolder(std::string& why);
    // "velvet-shadow-<display>" with the display name reduced to a safe file
    // name; ":0" and ":0.0" name the same display.
    static std::string socketName(const std::string& displayName);

    // Under the folder's lock file: connects to the socket of `name`; when an
    // instance answers, returns false. Otherwise replaces whatever socket file
    // is left there by one of its own and listens: returns true. `why` tells
    // what failed when the channel cannot be set up at all (then it returns
    // true: the program runs without the hand-off rather than not at all).
    bool claim(const std::string& folder, const std::string& name, std::string& why);

    // The listening socket (-1 when not listening), for poll().
    int listenFd() const { return listenFd_; }
    // Takes one waiting connection. true and `out` filled only for a well-formed
    // message from the same user.
    bool receive(HandOffMessage& out);
    // Connects to the running instance and sends `message`.
    bool post(const HandOffMessage& message);
    // Removes the socket file if it is still the one this process made. Safe in
    // a signal handler.
    void removeSocketFile();

private:
    int listenFd_ = -1;
    char path_[108] = {};  // sun_path of the socket
    unsigned long inode_ = 0;
};

}  // namespace win16::backend
