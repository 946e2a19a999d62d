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
#include <string>
#include <vector>

struct _XDisplay;
union _XEvent;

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
    // grabs first, so that no key goes elsewhere meanwhile); false when a
    // grab was refused (the ended client's may not be let go of yet): then
    // grabAgain, now and then. From then on the cover guards its place at
    // the top until letGo.
    bool raise();
    // One more try at the grabs that raise could not have; true once both are held.
    bool grabAgain();
    // Lets go of keyboard and pointer; the cover stays up, but steps aside
    // for the windows that the program maps over it.
    void letGo();
    // Takes the cover down.
    void lower();
    // While the program's display is locked: passive grabs of every key and
    // button on the root window, which the program's own hold outranks while
    // it lives. Should it end, the next key or click is this process's at
    // once, before it has even heard of the end, and reaches no other client.
    void catchStrayInput(bool on);

private:
    bool connect();
    void disconnect();
    // Connects, retrying for a moment; ends the process when the display is gone.
    void connectOrEnd();
    // Whether the new connection reaches the server of the first one.
    bool sameServer();
    // Makes the connection again after the server closed it, the cover and
    // grabs as they were meant to be.
    void reconnect();
    void makeWindow();
    void fitScreen();
    void putBack();
    void setPassiveGrabs();
    // The display's other X screens, each under a black window of its own
    // that stands and is guarded as the cover does: a locked display covers
    // them too. True for an event of one of theirs, taken in.
    struct OtherScreen {
        unsigned long root = 0;
        unsigned long window = 0;
        int width = 0;
        int height = 0;
    };
    void makeOtherWindow(OtherScreen& other);
    void putBack(OtherScreen& other);
    bool serveOtherScreen(const _XEvent& event);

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
    bool catching_ = false; // the passive grabs are wanted
    std::vector<OtherScreen> others_;
    std::string serverMark_;
    unsigned long serverAtom_ = 0;
};

}  // namespace win16::backend
