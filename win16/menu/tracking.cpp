// The menu loop: one nested message loop for a window's menu bar and for its
// system menu, driven by the mouse (the loop holds the capture, so every
// mouse message comes here wherever the pointer is) and by the keyboard
// (every key message while it runs). Timers and paint go on inside it. The
// chosen item's command is sent once the menu windows are gone and the loop
// has ended, so that its handler may open a dialog of its own.
#include <algorithm>
#include <cctype>
#include <functional>

#include "win16/menu/menu.h"
#include "win16/system.h"
#include "win16/window/focus.h"
#include "win16/window/message.h"
#include "win16/window/nonclient.h"
#include "win16/windows.h"

namespace win16::menu {
namespace {

// What the loop moves along: the bar's items, or the system-menu box alone.
struct Head {
    RECT screen;
    const Item* item;  // in the bar menu; for the system menu, a stand-in that opens it
};

struct Tracker {
    HWND owner = 0;
    const Window* ownerWindow = nullptr;  // to tell the owner from a window that took its handle
    bool system = false;
    HMENU menu = 0;                       // the bar, or the system menu
    const Menu* menuObject = nullptr;
    Item systemItem;                      // the system-menu box as a head
    std::vector<Head> heads;
    int head = -1;
    HWND popup = 0;
    HMENU popupMenu = 0;
    bool buttonDown = false;
    bool closeOnRelease = false;  // the press fell on the head whose popup was open already
    int lastX = 0;
    int lastY = 0;
    bool ended = false;
    bool cancelled = false;
    bool chosen = false;
    UINT choice = 0;
    HWND oldCapture = 0;
    bool finished = false;
};

Tracker* current = nullptr;

// The loop ends when its window goes, is disabled or hidden, or its menu is freed.
bool Gone(const Tracker& t) {
    const Window* w = FindWindow(t.owner);
    return w != t.ownerWindow || !w->enabled || !w->visible || FindMenu(t.menu) != t.menuObject;
}

Menu* OpenMenu(const Tracker& t) {
    return t.popup != 0 ? FindMenu(t.popupMenu) : nullptr;
}

void ClosePopup(Tracker& t) {
    if (t.popup != 0) {
        DestroyWindowInternal(t.popup);
        t.popup = 0;
        t.popupMenu = 0;
    }
}

// The first item that steps of `step` from `from` reach that is no
// separator, going round the end (from -1: the first or the last item);
// -1 when every item is one.
int Step(const Menu& m, int from, int step) {
    int n = static_cast<int>(m.items.size());
    int i = from >= 0 ? from : step > 0 ? -1 : n;
    for (int k = 0; k < n; ++k) {
        i = ((i + step) % n + n) % n;
        if (!m.items[static_cast<std::size_t>(i)].separator()) {
            return i;
        }
    }
    return -1;
}

void Choose(Tracker& t, const Item& item) {
    if (item.enabled() && !item.opens() && !item.separator()) {
        t.chosen = true;
        t.choice = item.id;
        t.ended = true;
    }
}

// Selects head `index`; opens its popup when `open` (its first item
// selected when `selectFirst`, as the keyboard opens it).
void Select(Tracker& t, int index, bool open, bool selectFirst) {
    bool isOpen = t.popup != 0;
    if (index == t.head && isOpen == open) {
        return;
    }
    ClosePopup(t);
    t.head = index;
    RepaintFrame(t.owner);
    const Head& head = t.heads[static_cast<std::size_t>(index)];
    Menu* popup = open && head.item->opens() ? FindMenu(head.item->popup) : nullptr;
    if (popup == nullptr) {
        return;
    }
    SendInternal(t.owner, WM_INITMENUPOPUP, head.item->popup, MAKELONG(static_cast<WORD>(index), t.system ? 1 : 0));
    if (Gone(t) || FindMenu(head.item->popup) != popup) {
        return;
    }
    int width = 0;
    int height = 0;
    PopupItemRects(*popup, width, height);
    t.popupMenu = head.item->popup;
    t.popup = OpenPopup(t.owner, head.item->popup, PopupPlace(head.screen, width, height));
    if (selectFirst && t.popup != 0) {
        SelectPopupItem(t.popup, Step(*popup, -1, 1));
    }
}

bool Inside(const RECT& r, int x, int y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// Where a screen point falls: a head, a popup row (`row` -1 on its frame or
// a separator), or nowhere.
struct Spot {
    int head = -1;
    bool inPopup = false;
    int row = -1;
};

Spot SpotAt(const Tracker& t, int x, int y) {
    Spot s;
    const Window* p = FindWindow(t.popup);
    if (p != nullptr && x >= p->x && y >= p->y && x < p->x + p->width && y < p->y + p->height) {
        s.inPopup = true;
        if (Menu* m = OpenMenu(t)) {
            int width = 0;
            int height = 0;
            std::vector<RECT> rows = PopupItemRects(*m, width, height);
            for (std::size_t i = 0; i < rows.size(); ++i) {
                if (Inside(rows[i], x - p->x, y - p->y) && !m->items[i].separator()) {
                    s.row = static_cast<int>(i);
                }
            }
        }
        return s;
    }
    for (std::size_t i = 0; i < t.heads.size(); ++i) {
        if (Inside(t.heads[i].screen, x, y)) {
            s.head = static_cast<int>(i);
        }
    }
    return s;
}

void OnMouse(Tracker& t, UINT message, int x, int y) {
    bool moved = x != t.lastX || y != t.lastY;
    t.lastX = x;
    t.lastY = y;
    Spot s = SpotAt(t, x, y);
    switch (message) {
        case WM_MOUSEMOVE:
            // A move where the pointer already was (a window appeared under
            // it) leaves a selection made by the keyboard alone.
            if (!moved) {
                return;
            }
            if (s.head >= 0 && (t.buttonDown || t.popup != 0)) {
                Select(t, s.head, true, false);
            } else if (s.inPopup || t.buttonDown) {
                SelectPopupItem(t.popup, s.row);
            }
            return;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            if (message == WM_LBUTTONDBLCLK && t.system && s.head == 0) {
                // A double click on the system-menu box closes the window.
                Choose(t, Item{"", static_cast<UINT>(SC_CLOSE), MF_STRING, 0});
                return;
            }
            t.buttonDown = true;
            if (s.head >= 0) {
                t.closeOnRelease = s.head == t.head && t.popup != 0;
                Select(t, s.head, true, false);
            } else if (s.inPopup) {
                SelectPopupItem(t.popup, s.row);
            } else {
                t.ended = true;  // a click outside the menu closes it
            }
            return;
        case WM_LBUTTONUP: {
            t.buttonDown = false;
            bool toggle = t.closeOnRelease;
            t.closeOnRelease = false;
            if (s.inPopup) {
                if (Menu* m = OpenMenu(t); m != nullptr && s.row >= 0) {
                    Choose(t, m->items[static_cast<std::size_t>(s.row)]);
                }
            } else if (s.head >= 0) {
                if (toggle) {
                    t.ended = true;
                } else if (!t.heads[static_cast<std::size_t>(s.head)].item->opens()) {
                    Choose(t, *t.heads[static_cast<std::size_t>(s.head)].item);
                }
            } else {
                t.ended = true;  // dragged off the menu and let go
            }
            return;
        }
        default:
            // Other buttons only close the menu, from outside it.
            if ((message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN) && s.head < 0 && !s.inPopup) {
                t.ended = true;
            }
            return;
    }
}

int HeadWithLetter(const Tracker& t, char letter) {
    for (std::size_t i = 0; i < t.heads.size(); ++i) {
        if (MnemonicOf(t.heads[i].item->text) == letter) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void OnKey(Tracker& t, UINT vk, char letter) {
    if (t.head < 0) {
        return;
    }
    Menu* open = OpenMenu(t);
    int count = static_cast<int>(t.heads.size());
    const Item& headItem = *t.heads[static_cast<std::size_t>(t.head)].item;
    switch (vk) {
        case VK_MENU:
        case VK_F10:
            t.ended = true;
            return;
        case VK_ESCAPE:
            if (t.popup != 0) {
                ClosePopup(t);
            } else {
                t.ended = true;
            }
            return;
        case VK_LEFT:
        case VK_RIGHT:
            if (count > 1) {
                Select(t, (t.head + (vk == VK_LEFT ? count - 1 : 1)) % count, t.popup != 0, true);
            }
            return;
        case VK_UP:
        case VK_DOWN:
            if (open != nullptr) {
                SelectPopupItem(t.popup, Step(*open, PopupSelection(t.popup), vk == VK_UP ? -1 : 1));
            } else if (vk == VK_DOWN) {
                Select(t, t.head, true, true);
            }
            return;
        case VK_RETURN:
            if (open != nullptr) {
                if (int row = PopupSelection(t.popup); row >= 0) {
                    Choose(t, open->items[static_cast<std::size_t>(row)]);
                }
            } else if (headItem.opens()) {
                Select(t, t.head, true, true);
            } else {
                Choose(t, headItem);
            }
            return;
        default:
            break;
    }
    if (letter == 0) {
        return;
    }
    if (open != nullptr) {
        for (std::size_t i = 0; i < open->items.size(); ++i) {
            if (!open->items[i].separator() && MnemonicOf(open->items[i].text) == letter) {
                SelectPopupItem(t.popup, static_cast<int>(i));
                Choose(t, open->items[i]);
                return;
            }
        }
        return;
    }
    if (int h = HeadWithLetter(t, letter); h >= 0) {
        Select(t, h, true, true);
        if (!t.heads[static_cast<std::size_t>(h)].item->opens()) {
            Choose(t, *t.heads[static_cast<std::size_t>(h)].item);
        }
    }
}

bool IsMouse(UINT m) {
    return (m >= WM_MOUSEMOVE && m <= WM_MBUTTONDBLCLK) || (m >= WM_NCMOUSEMOVE && m <= WM_NCMOUSEMOVE + 9);
}

bool IsKey(UINT m) {
    return m >= WM_KEYDOWN && m <= WM_SYSCHAR;
}

// Takes the input messages for the menu; the rest is dispatched as usual.
bool TakeInput(Tracker& t, MSG& m) {
    if (IsMouse(m.message)) {
        int x = static_cast<std::int16_t>(LOWORD(static_cast<DWORD>(m.lParam)));
        int y = static_cast<std::int16_t>(HIWORD(static_cast<DWORD>(m.lParam)));
        UINT message = m.message;
        if (message >= WM_NCMOUSEMOVE && message <= WM_NCMOUSEMOVE + 9) {
            // Non-client messages carry the screen point already.
            message = message - WM_NCMOUSEMOVE + WM_MOUSEMOVE;
        } else if (const Window* w = FindWindow(m.hwnd)) {
            int cx = 0;
            int cy = 0;
            ClientOriginOnScreen(*w, cx, cy);
            x += cx;
            y += cy;
        }
        OnMouse(t, message, x, y);
        return true;
    }
    if (IsKey(m.message)) {
        if (m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN) {
            BYTE ch = UnpackKeyParam(m.lParam).character;
            bool alnum = (m.wParam >= '0' && m.wParam <= '9') || (m.wParam >= 'A' && m.wParam <= 'Z');
            char letter = ch > ' ' ? static_cast<char>(std::toupper(ch)) : alnum ? static_cast<char>(m.wParam) : 0;
            OnKey(t, m.wParam, letter);
        }
        return true;  // key-ups and characters belong to the menu too
    }
    return false;
}

// Takes the owner and its menu for a new loop: the bar's items as heads,
// or the system-menu box. False when there is nothing to open.
bool Begin(Tracker& t, HWND hwnd, bool system) {
    Window* w = FindWindow(hwnd);
    if (current != nullptr || w == nullptr || w->isChild() || !w->visible || !w->enabled) {
        return false;
    }
    t.owner = hwnd;
    t.ownerWindow = w;
    t.system = system;
    if (system) {
        t.menu = SystemMenuOf(hwnd);
        t.systemItem.flags = MF_POPUP;
        t.systemItem.popup = t.menu;
        t.heads.push_back(Head{SystemBoxOnScreen(*w), &t.systemItem});
    } else {
        t.menu = w->menu;
        if (Menu* bar = FindMenu(t.menu)) {
            std::vector<RECT> rects = BarItemsOnScreen(*w);
            for (std::size_t i = 0; i < rects.size(); ++i) {
                t.heads.push_back(Head{rects[i], &bar->items[i]});
            }
        }
    }
    t.menuObject = FindMenu(t.menu);
    if (t.menuObject == nullptr || t.heads.empty()) {
        return false;
    }
    Backend().cursorPos(t.lastX, t.lastY);
    return true;
}

// Closes the popup, gives the capture back and repaints the bar; once,
// whether the loop ended or was cut short.
void Finish(Tracker& t) {
    if (t.finished) {
        return;
    }
    t.finished = true;
    ClosePopup(t);
    current = nullptr;
    SetCaptureInternal(FindWindow(t.oldCapture) != nullptr ? t.oldCapture : 0);
    if (FindWindow(t.owner) == t.ownerWindow) {
        RepaintFrame(t.owner);
    }
}

// Runs the loop: `start` selects the first head once WM_INITMENU has been
// sent; the choice, if any, goes to the owner after everything has closed.
void Run(Tracker& t, UINT commandMessage, const std::function<void()>& start) {
    struct Guard {
        Tracker& t;
        ~Guard() { Finish(t); }
    } guard{t};
    current = &t;
    t.oldCapture = SetCaptureInternal(t.owner);
    SendInternal(t.owner, WM_INITMENU, t.menu, 0);
    if (!Gone(t)) {
        start();
        RunModalLoop([&t] { return t.ended || t.cancelled || Gone(t); },
                     [&t](MSG& m) { return TakeInput(t, m); });
    }
    bool send = t.chosen && !t.cancelled && !Gone(t);
    Finish(t);
    if (send) {
        SendInternal(t.owner, commandMessage, static_cast<WPARAM>(t.choice), 0);
    }
}

}  // namespace

bool Tracking() {
    return current != nullptr;
}

void CancelTracking() {
    if (current != nullptr) {
        current->cancelled = true;
    }
}

int TrackedBarIndex(const Window& w) {
    return current != nullptr && !current->system && current->owner == w.handle ? current->head : -1;
}

bool SystemMenuOpen(const Window& w) {
    return current != nullptr && current->system && current->owner == w.handle;
}


bool TrackBarByKey(HWND hwnd, char letter) {
    Tracker t;
    if (!Begin(t, hwnd, false)) {
        return false;
    }
    int index = 0;
    if (letter != 0) {
        index = HeadWithLetter(t, static_cast<char>(std::toupper(static_cast<unsigned char>(letter))));
        if (index < 0) {
            return false;
        }
    }
    Run(t, WM_COMMAND, [&t, index, letter] {
        // F10 or Alt alone selects the first item; Alt+letter opens its item.
        Select(t, index, letter != 0, true);
        if (letter != 0 && !t.heads[static_cast<std::size_t>(index)].item->opens()) {
            Choose(t, *t.heads[static_cast<std::size_t>(index)].item);
        }
    });
    return true;
}

bool TrackBarByMouse(HWND hwnd, int x, int y) {
    Tracker t;
    if (!Begin(t, hwnd, false)) {
        return false;
    }
    int index = SpotAt(t, x, y).head;
    if (index < 0) {
        return false;
    }
    t.buttonDown = true;  // the press that lands here
    t.lastX = x;
    t.lastY = y;
    Run(t, WM_COMMAND, [&t, index] { Select(t, index, true, false); });
    return true;
}

void TrackSystemMenu(HWND hwnd, bool byKeyboard) {
    Tracker t;
    if (!Begin(t, hwnd, true)) {
        return;
    }
    t.buttonDown = !byKeyboard;
    Run(t, WM_SYSCOMMAND, [&t, byKeyboard] { Select(t, 0, true, byKeyboard); });
}

}  // namespace win16::menu
