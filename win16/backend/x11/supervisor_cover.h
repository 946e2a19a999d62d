// The supervisor's own cover: a black override-redirect window over the
// whole root (every monitor lies inside it) on a connection of its own, made
// at start and kept unmapped, so that putting it up after a crash of a locked
// display costs no connection set-up. It reads no input: while it holds the
// keyboard and the pointer, what is typed goes nowhere. It does watch its
// connection and its window, as the program watches its own: a window that
// another client unmapped, moved, reparented or destroyed goes back, one
// raised over it while it guards is stepped over again, a new screen size
// is covered whole, and a connection that the server closed (XKillClient)
// is made again at once, the cover put back up if it was.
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
    // The connection to wait on, -1 when there is none.
    int fd() const;
    // Takes in what the server sent, and answers it (see above). Call when
    // fd() is readable.
    void serve();

    // Takes keyboard and pointer and maps the cover over everything (the
    // grabs first, so that no key goes elsewhere meanwhile), retrying the
    // grabs for a moment while the ended client's are let go of; false when
    // another program keeps them. From then on the cover guards its place at
    // the top until letGo.
    bool raise();
    // Lets go of keyboard and pointer; the cover stays up, but steps aside
    // for the windows that the program maps over it.
    void letGo();
    // Takes the cover down.
    void lower();

private:
    bool connect();
    void disconnect();
    // Makes the connection again after the server closed it, the cover and
    // grabs as they were meant to be.
    void reconnect();
    void makeWindow();
    bool grab();
    void fitScreen();
    void putBack();

    _XDisplay* display_ = nullptr;
    unsigned long root_ = 0;
    unsigned long window_ = 0;
    unsigned long blankCursor_ = 0;
    int width_ = 0;
    int height_ = 0;
    bool keyboard_ = false;
    bool pointer_ = false;
    bool up_ = false;       // meant to be mapped
    bool guards_ = false;   // meant to hold the input and stay on top
    bool lost_ = false;     // the server closed the connection
};

}  // namespace win16::backend
