// The supervisor's own cover: a black override-redirect window over the
// whole root (every monitor lies inside it) on a connection of its own, made
// at start and kept unmapped, so that putting it up after a crash of a locked
// display costs no connection set-up. It selects no events and reads no
// input: while it holds the keyboard and the pointer, what is typed goes
// nowhere.
#pragma once

struct _XDisplay;

namespace win16::backend {

class SupervisorCover {
public:
    SupervisorCover() = default;
    ~SupervisorCover();
    SupervisorCover(const SupervisorCover&) = delete;
    SupervisorCover& operator=(const SupervisorCover&) = delete;

    // Connects to the display that DISPLAY names and makes the window; false
    // (and quietly) when there is none: the program says why itself.
    bool open();
    // Maps the cover over everything and takes keyboard and pointer,
    // retrying for a moment while the ended client's grabs are let go of;
    // false when another program keeps them.
    bool raise();
    // Lets go of keyboard and pointer; the cover stays up.
    void letGo();
    // Takes the cover down.
    void lower();

private:
    bool grab();

    _XDisplay* display_ = nullptr;
    unsigned long root_ = 0;
    unsigned long window_ = 0;
    unsigned long blankCursor_ = 0;
    bool keyboard_ = false;
    bool pointer_ = false;
};

}  // namespace win16::backend
