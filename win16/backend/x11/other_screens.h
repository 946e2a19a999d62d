// Black covers over the display's other X screens. A display may have several
// screens, each with a root window of its own; the program draws on one of
// them. While its saver window covers that one, every other screen shows
// nothing of the desktop either, and its cover stands as the saver window
// does: mapped, on top, in place, with no window of others inside it.
#pragma once
#include <X11/Xlib.h>

#include <vector>

namespace win16::backend {

class OtherScreens {
public:
    void attach(Display* display, int ownScreen, Cursor blank);
    // Puts the covers up or takes them down.
    void cover(bool on);
    // Takes the events about the other screens' root windows and the covers
    // (true), whatever the covers make of them; false for every other event.
    bool handle(const XEvent& event);

private:
    struct Cover {
        int screen;
        Window root;
        Window window;
        int width;
        int height;
    };
    void make(Cover& cover);
    void onRootEvent(Cover& cover, const XEvent& event);
    void onCoverEvent(Cover& cover, const XEvent& event);

    Display* display_ = nullptr;
    Cursor blank_ = 0;
    bool shown_ = false;
    std::vector<Cover> covers_;
};

}  // namespace win16::backend
