// The program's line to the process that supervises it. The velvet-shadow
// command is a small supervisor (tools/velvet-shadow/supervisor.cpp) that
// runs the drawing program as its child: should the child end while a
// protected display is up, it covers the screen, takes the input and starts
// the child again, locked, with the password the display was locked with.
// The child tells it over one inherited socket when a protected display is
// up and holding and when it is down again; after a restart it asks the
// supervisor to let go of the input just before it takes the input itself.
//
// The two watch each other. The child watches the link on a thread of its
// own: when the supervisor is gone (its end of the socket closed), or, while
// a protected display is up, stops answering, the child starts a new
// supervisor that adopts it (ADOPT_ENV) and tells it what the old one knew.
// A supervisor that only stopped hears on waking that it was replaced, and
// ends without touching anything. Nothing of this is X: the header is the
// supervisor's too.
#pragma once
#include <sys/types.h>

#include <cstddef>

namespace win16::backend {

// The environment that the supervisor gives its child: the number of its
// end of the socket, and, for a start after a crash, that the display is to
// come up locked at once.
inline constexpr const char LINK_ENV[] = "VELVET_SHADOW_LINK";
inline constexpr const char LOCKED_START_ENV[] = "VELVET_SHADOW_LOCKED_START";
// What a child gives the supervisor it starts for itself: "PID:FD", the
// child's process and the supervisor's end of their new socket.
inline constexpr const char ADOPT_ENV[] = "VELVET_SHADOW_ADOPT";

// One byte a message; Password carries the stored password's text and a 0
// byte after it.
enum class LinkMessage : char {
    Locked = 'L',     // child: a protected display is up and holds the input
    Unlocked = 'U',   // child: it is down (or could not hold the input)
    Ready = 'R',      // child: about to take the input; let go of it
    LetGo = 'G',      // supervisor: it has let go
    Password = 'P',   // either: the stored password of the protected display
    Ping = 'I',       // child, while protected: are you there?
    Alive = 'A',      // supervisor: the answer
    Hold = 'C',       // child, to a supervisor it started during a locked start: cover and hold until Ready
    Dismissed = 'D',  // child: another supervisor has taken over; end without touching anything
};

// The longest stored password a link carries, without its 0 byte.
inline constexpr std::size_t LINK_PASSWORD_MAX = 127;

// Takes a link's bytes apart into messages, whatever pieces they come in.
// The password's text is wiped once handed on and when the reader goes.
class LinkReader {
public:
    LinkReader() = default;
    ~LinkReader();
    LinkReader(const LinkReader&) = delete;
    LinkReader& operator=(const LinkReader&) = delete;

    // Calls `on(message, text)` for each whole message in `bytes`: `text` is
    // the password's for Password (valid during the call only), else null.
    // A password too long for a link is dropped.
    template <typename OnMessage>
    void feed(const char* bytes, std::size_t count, OnMessage&& on) {
        for (std::size_t i = 0; i < count; ++i) {
            char byte = bytes[i];
            if (!inText_) {
                if (byte == static_cast<char>(LinkMessage::Password)) {
                    inText_ = true;
                    tooLong_ = false;
                    length_ = 0;
                } else {
                    on(static_cast<LinkMessage>(byte), static_cast<const char*>(nullptr));
                }
            } else if (byte != 0) {
                tooLong_ = tooLong_ || length_ == LINK_PASSWORD_MAX;
                if (!tooLong_) {
                    text_[length_++] = byte;
                }
            } else {
                inText_ = false;
                text_[length_] = 0;
                if (!tooLong_) {
                    on(LinkMessage::Password, static_cast<const char*>(text_));
                }
                wipe();
            }
        }
    }

    // Forgets a message begun (the link it came on is gone).
    void reset() {
        inText_ = false;
        wipe();
    }

private:
    void wipe();

    bool inText_ = false;
    bool tooLong_ = false;
    std::size_t length_ = 0;
    char text_[LINK_PASSWORD_MAX + 1] = {};
};

// Sends a stored password over `fd` (never blocking); false when it did not go.
bool SendPassword(int fd, const char* stored);
// Clears a buffer that held a stored password, in a way the compiler cannot leave out.
void WipeLinkBuffer(void* buffer, std::size_t size);

// Whether this process is the supervisor's child (and so has a link). The
// first call takes the link out of the environment and starts watching it.
bool Supervised();
// Whether the supervisor started this process to come up locked.
bool LockedStart();
// The hold is about to be taken: while the supervisor holds the input for a
// locked start, asks it to let go and waits (briefly) until it has; true
// then, when the input is free for a moment only.
bool TakeInputOver();
// A protected display is up and holding, or no longer; only a change is sent.
void ReportLocked(bool locked);
// The stored password of the protected display about to come up, for the
// supervisor to hand to a start after a crash.
void KeepLockPassword(const char* stored);
// In a locked start: the stored password the supervisor handed over, copied
// into `buffer`; false when it handed none.
bool HandedLockPassword(char* buffer, std::size_t size);

// A supervisor that a child started for itself: the child's process and the
// link's end; false when this process was not started so. Takes the
// variable out of the environment.
bool AdoptedChild(pid_t& child, int& link);

}  // namespace win16::backend
